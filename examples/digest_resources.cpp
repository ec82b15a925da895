// Prints the SHA-256 of each resource of a package and its name, as
// sha256sum prints those of the files extraction writes.
// Usage: digest_resources FILE.toc FILE.data
#include <cstdio>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 3) return std::fputs("usage: digest_resources FILE.toc FILE.data\n", stderr), 2;
  morvale::Error error;
  const auto package = morvale::Package::Open(argv[1], argv[2], &error);
  if (!package) return std::fputs(error.message.c_str(), stderr), 1;
  for (const morvale::Entry& entry : package->entries()) {
    const morvale::Sha256Digest digest = package->Digest(entry, &error);
    if (!error.ok()) return std::fputs(error.message.c_str(), stderr), 1;
    std::printf("%s  %s\n", morvale::DigestHex(digest).c_str(), entry.name.c_str());
  }
  return 0;
}
