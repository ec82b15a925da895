// Lists the resources of a package: size, offset and name of each.
// Usage: list_package FILE.toc
#include <cstdio>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 2) return std::fputs("usage: list_package FILE.toc\n", stderr), 2;
  morvale::Error error;
  const auto package = morvale::Package::Open(argv[1], &error);
  if (!package) return std::fputs(error.message.c_str(), stderr), 1;
  for (const morvale::Entry& entry : package->entries()) {
    std::printf("%10u  0x%08x  %s\n", entry.size, entry.offset, entry.name.c_str());
  }
  return 0;
}
