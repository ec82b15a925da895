// The program's entry point: split the command line, parse and validate it,
// run the requested actions, and decide the exit code.
#include <cstdio>
#include <vector>

#include "morvale/cli/dispatch.h"
#include "morvale/cli/options.h"
#include "morvale/support/platform.h"
#include "morvale/support/report.h"

namespace {

int Finish(int exit_code) {
  std::fflush(stdout);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const morvale::Reporter& reporter = morvale::StandardOutputReporter();
  std::vector<morvale::WideString> args;
  uint32_t error = 0;
  if (!morvale::GetCommandArguments(argc, argv, &args, &error)) {
    morvale::Report(reporter, "%s CommandLineToArgvW(...) failed with error 0x%08x.", "main",
                    error);
    return Finish(1);
  }
  const morvale::ParseState state = morvale::ParseCommandLine(reporter, args);
  if (state.failed) return Finish(1);
  if (state.stop) return Finish(0);
  return Finish(morvale::RunActions(reporter, state));
}
