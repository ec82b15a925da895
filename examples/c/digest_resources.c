/* Prints the SHA-256 of each resource and its name, as sha256sum prints
 * those of the files extraction writes.
 * Usage: digest_resources TOC DATA */
#include <stdio.h>

#include "morvale/morvale_c.h"

int main(int argc, char** argv) {
  morvale_package* package;
  morvale_entry entry;
  uint8_t sha256[32];
  size_t i;
  int byte;
  if (argc != 3) return 2;
  if (MORVALE_C_VERSION_CHECK() != MORVALE_OK ||
      morvale_package_open(argv[1], argv[2], &package) != MORVALE_OK) {
    fputs(morvale_last_error_message(), stderr);
    return 1;
  }
  for (i = 0; morvale_package_entry(package, i, &entry) == MORVALE_OK; ++i) {
    if (morvale_package_digest(package, i, sha256) != MORVALE_OK) {
      fputs(morvale_last_error_message(), stderr);
      morvale_package_free(package);
      return 1;
    }
    for (byte = 0; byte < 32; ++byte) printf("%02x", sha256[byte]);
    printf("  %s\n", entry.name);
  }
  morvale_package_free(package);
  return 0;
}
