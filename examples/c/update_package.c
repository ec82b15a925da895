/* Changes a package in place: checks it (its signatures aside, as an
 * unsigned package needs), gives one resource a file's bytes, removes those
 * below levels/, adds one from memory, and writes it back over itself.
 * Usage: update_package TOC DATA FILE */
#include <stdio.h>
#include <string.h>

#include "morvale/morvale_c.h"

/* MORVALE_OK when the package passes the check, its signatures aside. */
static morvale_status Check(const morvale_package* package) {
  morvale_verify_options options;
  morvale_verify_report* report;
  morvale_status status;
  morvale_verify_options_init(&options);
  options.check_signatures = 0;
  status = morvale_verify(package, &options, &report);
  if (status != MORVALE_OK) return status;
  if (morvale_verify_report_outcome(report) != MORVALE_VERIFY_VALID) status = MORVALE_ERROR_FORMAT;
  morvale_verify_report_free(report);
  return status;
}

int main(int argc, char** argv) {
  static const char kAdded[] = "Added.\n";
  const char* const kRemoved[] = {"levels/**"};
  morvale_package* package;
  morvale_entry menu;
  morvale_builder* builder;
  morvale_build_result result;
  morvale_status status;
  int64_t index;
  if (argc != 4) return 2;
  if (MORVALE_C_VERSION_CHECK() != MORVALE_OK ||
      morvale_package_open(argv[1], argv[2], &package) != MORVALE_OK) {
    fputs(morvale_last_error_message(), stderr);
    return 1;
  }
  index = morvale_package_find(package, "ui/menu.txt", 11);
  if (Check(package) != MORVALE_OK || index < 0 ||
      morvale_package_entry(package, (size_t)index, &menu) != MORVALE_OK ||
      morvale_builder_from_package(package, &builder) != MORVALE_OK) {
    fputs("not valid, or no resource named ui/menu.txt\n", stderr);
    morvale_package_free(package);
    return 1;
  }
  status = morvale_builder_replace_file(builder, "ui/menu.txt", argv[3], menu.node, menu.flag);
  if (status == MORVALE_OK) status = morvale_builder_remove_matching(builder, kRemoved, 1, NULL);
  if (status == MORVALE_OK) {
    status = morvale_builder_add(builder, "notes/added.txt", kAdded, strlen(kAdded), 0xA2, 1);
  }
  if (status == MORVALE_OK) {
    status = morvale_builder_write_result(builder, argv[1], argv[2], NULL, &result);
  }
  if (status != MORVALE_OK) {
    fputs(morvale_last_error_message(), stderr);
  } else {
    printf("replaced %u, added %u, removed %u: %u resources\n", (unsigned)result.resources_replaced,
           (unsigned)result.resources_added, (unsigned)result.resources_removed,
           (unsigned)result.resources_written);
  }
  morvale_builder_free(builder);
  morvale_package_free(package);
  return status == MORVALE_OK ? 0 : 1;
}
