/* Extracts the resources matching the patterns (all without one) into DIR,
 * with a progress line on standard error; stops after MAX files when the
 * environment variable EXTRACT_MAX is set.
 * Usage: extract_package TOC DATA DIR [PATTERN...] */
#include <stdio.h>
#include <stdlib.h>

#include "morvale/morvale_c.h"

static int Progress(const morvale_progress* progress, void* user) {
  const unsigned long long* max = (const unsigned long long*)user;
  fprintf(stderr, "\r%llu/%llu files", (unsigned long long)progress->records_done,
          (unsigned long long)progress->records_total);
  return progress->records_done < *max; /* 0 stops the run */
}

int main(int argc, char** argv) {
  morvale_package* package;
  morvale_extract_options options;
  morvale_status status;
  uint64_t written = 0;
  unsigned long long max = getenv("EXTRACT_MAX") ? strtoull(getenv("EXTRACT_MAX"), NULL, 10)
                                                 : (unsigned long long)-1;
  if (argc < 4) return 2;
  if (morvale_package_open(argv[1], argv[2], &package) != MORVALE_OK) {
    fputs(morvale_last_error_message(), stderr);
    return 1;
  }
  morvale_extract_options_init(&options);
  options.directory = argv[3];
  options.only = (const char* const*)(argv + 4);
  options.only_count = (size_t)(argc - 4);
  options.progress = Progress;
  options.progress_user = &max;
  status = morvale_extract(package, &options, &written, NULL);
  fputs("\n", stderr);
  if (status != MORVALE_OK) fputs(morvale_last_error_message(), stderr);
  else printf("extracted %llu files\n", (unsigned long long)written);
  morvale_package_free(package);
  return status == MORVALE_OK ? 0 : 1;
}
