/* Prints what changed from one package to another: the kind of change and
 * the name of each resource that changed, with its sizes. Exits with 0
 * when the packages hold the same resources, 1 when they differ, 2 on
 * trouble.
 * Usage: diff_packages OLD_TOC OLD_DATA NEW_TOC NEW_DATA */
#include <stdio.h>

#include "morvale/morvale_c.h"

/* The size of the entry at `index` of `package`, when there is one. */
static void PrintSize(const morvale_package* package, int64_t index) {
  morvale_entry entry;
  if (index >= 0 && morvale_package_entry(package, (size_t)index, &entry) == MORVALE_OK) {
    printf(" %u bytes", (unsigned)entry.size);
  }
}

int main(int argc, char** argv) {
  morvale_package* first = NULL;
  morvale_package* second = NULL;
  morvale_diff_report* report = NULL;
  morvale_change change;
  size_t i, count = 0;
  int code = 2;
  if (argc != 5) return 2;
  if (MORVALE_C_VERSION_CHECK() == MORVALE_OK &&
      morvale_package_open(argv[1], argv[2], &first) == MORVALE_OK &&
      morvale_package_open(argv[3], argv[4], &second) == MORVALE_OK &&
      morvale_diff(first, second, NULL, NULL, &report) == MORVALE_OK) {
    count = morvale_diff_report_change_count(report);
    for (i = 0; i < count && morvale_diff_report_change(report, i, &change) == MORVALE_OK; ++i) {
      printf("%-10s %s", change.kind_name, change.name);
      PrintSize(first, change.first);
      if (change.first >= 0 && change.second >= 0) printf(" ->");
      PrintSize(second, change.second);
      printf("\n");
    }
    code = count != 0 ? 1 : 0;
  } else {
    fputs(morvale_last_error_message(), stderr);
  }
  morvale_diff_report_free(report);
  morvale_package_free(second);
  morvale_package_free(first);
  return code;
}
