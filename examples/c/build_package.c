/* Builds a package of two resources from memory and one from a file.
 * Usage: build_package TOC DATA FILE */
#include <stdio.h>
#include <string.h>

#include "morvale/morvale_c.h"

int main(int argc, char** argv) {
  static const char kHello[] = "Hello.\n";
  static const char kSettings[] = "volume=7\n";
  morvale_builder* builder;
  morvale_status status;
  if (argc != 4) return 2;
  if (morvale_builder_create(&builder) != MORVALE_OK) return 1;
  status = morvale_builder_add(builder, "hello.txt", kHello, strlen(kHello), 0x1, 0);
  if (status == MORVALE_OK) {
    status = morvale_builder_add(builder, "config/settings.ini", kSettings, strlen(kSettings),
                                 0x10002, 1);
  }
  if (status == MORVALE_OK) status = morvale_builder_add_file(builder, "extra.bin", argv[3], 0x3, 2);
  if (status == MORVALE_OK) status = morvale_builder_write(builder, argv[1], argv[2], NULL);
  if (status != MORVALE_OK) fputs(morvale_last_error_message(), stderr);
  else printf("wrote %u resources\n", (unsigned)morvale_builder_size(builder));
  morvale_builder_free(builder);
  return status == MORVALE_OK ? 0 : 1;
}
