/* Writes one resource, found by its name, to standard output.
 * Usage: read_resource TOC DATA NAME */
#include <stdio.h>
#include <string.h>

#include "morvale/morvale_c.h"

int main(int argc, char** argv) {
  morvale_package* package;
  void* bytes;
  size_t size;
  int64_t index;
  if (argc != 4) return 2;
  if (morvale_package_open(argv[1], argv[2], &package) != MORVALE_OK) {
    fputs(morvale_last_error_message(), stderr);
    return 1;
  }
  index = morvale_package_find(package, argv[3], strlen(argv[3]));
  if (index < 0 || morvale_package_read(package, (size_t)index, &bytes, &size) != MORVALE_OK) {
    fputs(index < 0 ? "no such resource\n" : morvale_last_error_message(), stderr);
    morvale_package_free(package);
    return 1;
  }
  fwrite(bytes, 1, size, stdout);
  morvale_free(bytes);
  morvale_package_free(package);
  return 0;
}
