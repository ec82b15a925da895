/* Lists a package's resources: name, size, ClassObjectTypeNode and Flag.
 * Usage: list_package TOC [DATA] */
#include <stdio.h>

#include "morvale/morvale_c.h"

int main(int argc, char** argv) {
  morvale_package* package;
  morvale_entry entry;
  size_t i;
  if (argc < 2) return 2;
  /* The library loaded must serve the header this program was built with. */
  if (MORVALE_C_VERSION_CHECK() != MORVALE_OK) {
    fputs(morvale_last_error_message(), stderr);
    return 1;
  }
  if (morvale_package_open(argv[1], argc > 2 ? argv[2] : NULL, &package) != MORVALE_OK) {
    fputs(morvale_last_error_message(), stderr);
    return 1;
  }
  for (i = 0; morvale_package_entry(package, i, &entry) == MORVALE_OK; ++i) {
    printf("%-24s %8u 0x%llx %u\n", entry.name, (unsigned)entry.size,
           (unsigned long long)entry.node, (unsigned)entry.flag);
  }
  morvale_package_free(package);
  return 0;
}
