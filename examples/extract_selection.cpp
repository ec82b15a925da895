// Extracts the resources whose names match a pattern, printing progress;
// Ctrl+C stops the run cleanly. Usage: extract_selection FILE.toc FILE.data
// DIRECTORY PATTERN
#include <csignal>
#include <cstdio>

#include "morvale/morvale.h"

namespace {
morvale::CancelToken cancel;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return std::fputs("usage: extract_selection TOC DATA DIR PATTERN\n", stderr), 2;
  std::signal(SIGINT, [](int) { cancel.Cancel(); });
  morvale::Error error;
  const auto package = morvale::Package::Open(argv[1], argv[2], &error);
  if (!package) return std::fputs(error.message.c_str(), stderr), 1;
  morvale::ExtractOptions options;
  options.directory = argv[3];
  options.only = {argv[4]};
  options.cancel = &cancel;
  options.progress = [](const morvale::Progress& progress) {
    std::printf("%llu of %llu\n", static_cast<unsigned long long>(progress.records_done),
                static_cast<unsigned long long>(progress.records_total));
    return true;
  };
  const morvale::ExtractResult result = morvale::Extract(*package, options);
  if (!result.ok()) return std::fputs(result.error.message.c_str(), stderr), 1;
  std::printf("%llu files written\n", static_cast<unsigned long long>(result.files_written));
  return 0;
}
