// The program's entry point: split the command line, parse and validate it,
// run the requested actions, and decide the exit code.
#include <cstdio>
#include <vector>

#include "cli/dispatch.h"
#include "cli/options.h"
#include "support/platform.h"
#include "support/print.h"

namespace {

int Finish(int exit_code) {
  std::fflush(stdout);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<WideString> args;
  uint32_t error = 0;
  if (!GetCommandArguments(argc, argv, &args, &error)) {
    Print("%s CommandLineToArgvW(...) failed with error 0x%08x.", "main", error);
    return Finish(1);
  }
  const ParseState state = ParseCommandLine(args);
  if (state.failed) return Finish(1);
  if (state.stop) return Finish(0);
  return Finish(RunActions(state));
}
