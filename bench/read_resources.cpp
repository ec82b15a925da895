// Reads every resource of a package into memory, one at a time, as a tool
// built on the C++ interface does (Package::Open, then Read per entry): the
// baseline of the Python package's reads. Prints the count, the bytes and a
// checksum of their first and last bytes, which the Python reader must
// match, then the nanoseconds that opening and reading took.
// Usage: read_resources TOC DATA
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_resources TOC DATA\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  morvale::Error error;
  auto package = morvale::Package::Open(argv[1], argv[2], &error);
  if (!package) {
    std::fputs(error.message.c_str(), stderr);
    return 1;
  }
  uint64_t count = 0, bytes = 0, checksum = 0;
  for (const morvale::Entry& entry : package->entries()) {
    const std::vector<uint8_t> resource = package->Read(entry, &error);
    if (!error.ok()) {
      std::fputs(error.message.c_str(), stderr);
      return 1;
    }
    ++count;
    bytes += resource.size();
    if (!resource.empty()) checksum += resource.front() + resource.back();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("%llu resources, %llu bytes, checksum %llu\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(checksum));
  std::printf("%lld ns\n", static_cast<long long>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
  return 0;
}
