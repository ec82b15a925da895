/* Holds a build of the shared library to the struct layouts of the stored
 * ABI description, where abidw cannot read the library (morvale.dll): reads
 * the lines of `scripts/abi.sh layouts` on standard input ("morvale_entry
 * 72", "morvale_entry.name 8") and compares each with the size and offset
 * the library states it was compiled with. A struct may be larger than
 * described (fields appended later); everything else must match.
 * Prints one line per difference and exits with 1 when there was one. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "morvale/morvale_c.h"

int main(void) {
  char line[256];
  int differences = 0;
  int lines = 0;
  while (fgets(line, sizeof line, stdin) != NULL) {
    char name[200];
    unsigned long long described;
    char* dot;
    if (sscanf(line, "%199s %llu", name, &described) != 2) {
      printf("abi_layouts: cannot read the line: %s", line);
      return 2;
    }
    ++lines;
    dot = strchr(name, '.');
    if (dot == NULL) {
      size_t size = morvale_struct_size(name);
      if (size < described) {
        printf("%s: %llu bytes in the library, %llu described\n", name, (unsigned long long)size,
               described);
        ++differences;
      }
    } else {
      int64_t offset;
      *dot = '\0';
      offset = morvale_struct_field_offset(name, dot + 1);
      if (offset < 0 || (unsigned long long)offset != described) {
        printf("%s.%s: at %lld in the library, %llu described\n", name, dot + 1, (long long)offset,
               described);
        ++differences;
      }
    }
  }
  if (lines == 0) {
    printf("abi_layouts: no layouts were given\n");
    return 2;
  }
  printf("abi_layouts: %d of %d layouts differ from the description\n", differences, lines);
  return differences == 0 ? 0 : 1;
}
