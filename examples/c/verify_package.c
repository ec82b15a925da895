/* Checks a package and prints each defect with its chunk and record, then
 * the outcome. Usage: verify_package TOC [DATA]; exits 0 when valid. */
#include <stdio.h>

#include "morvale/morvale_c.h"

static void PrintNumber(const char* label, int64_t value) {
  if (value < 0) printf(" %s=-", label);
  else printf(" %s=%lld", label, (long long)value);
}

int main(int argc, char** argv) {
  static const char* const kOutcomes[] = {"valid", "invalid", "could not check"};
  morvale_package* package;
  morvale_verify_report* report;
  morvale_defect defect;
  size_t i;
  int outcome;
  if (argc < 2) return 2;
  if (morvale_package_open(argv[1], argc > 2 ? argv[2] : NULL, &package) != MORVALE_OK ||
      morvale_verify(package, NULL, &report) != MORVALE_OK) {
    fputs(morvale_last_error_message(), stderr);
    return 1;
  }
  for (i = 0; morvale_verify_report_defect(report, i, &defect) == MORVALE_OK; ++i) {
    printf("%s", defect.check_name);
    PrintNumber("chunk", defect.chunk);
    PrintNumber("record", defect.record);
    printf(": %s", defect.message);
  }
  outcome = morvale_verify_report_outcome(report);
  printf("%s\n", kOutcomes[outcome]);
  morvale_verify_report_free(report);
  morvale_package_free(package);
  return outcome == MORVALE_VERIFY_VALID ? 0 : 1;
}
