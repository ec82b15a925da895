// Counts the resources of a package and their bytes, through the library
// built as a subproject. Usage: count_resources TOC
#include <cstdio>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  morvale::Error error;
  const auto package = morvale::Package::Open(argv[1], &error);
  if (!package) {
    std::fputs(error.message.c_str(), stderr);
    return 1;
  }
  unsigned long long bytes = 0;
  for (const morvale::Entry& entry : package->entries()) bytes += entry.size;
  std::printf("%zu resources, %llu bytes\n", package->entries().size(), bytes);
  return 0;
}
