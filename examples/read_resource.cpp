// Writes one resource of a package, found by its name, to standard output.
// Usage: read_resource FILE.toc FILE.data NAME
#include <cstdio>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 4) return std::fputs("usage: read_resource FILE.toc FILE.data NAME\n", stderr), 2;
  morvale::Error error;
  const auto package = morvale::Package::Open(argv[1], argv[2], &error);
  if (!package) return std::fputs(error.message.c_str(), stderr), 1;
  const morvale::Entry* entry = package->Find(argv[3]);
  if (entry == nullptr) return std::fprintf(stderr, "no resource named %s\n", argv[3]), 1;
  const std::vector<uint8_t> bytes = package->Read(*entry, &error);
  if (!error.ok()) return std::fputs(error.message.c_str(), stderr), 1;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return 0;
}
