// The program's entry point: split the command line, parse and validate it,
// run the requested actions, and decide the exit code. On a terminal the
// messages go through the console reporter, which ends a run that succeeded
// with a line that sums it up, and a console window of the program's own
// waits for Enter before it closes. An exception that escapes
// a run, and standard output that could not be written, fail it.
#include <cstdio>
#include <vector>

#include "morvale/cli/console_pause.h"
#include "morvale/cli/console_reporter.h"
#include "morvale/cli/dispatch.h"
#include "morvale/cli/options.h"
#include "morvale/support/command_arguments.h"
#include "morvale/support/interrupts.h"
#include "morvale/support/report.h"
#include "morvale/support/terminal.h"

namespace {

// Stops the run under way when the program is interrupted.
morvale::CancelToken interrupt;

int Run(const morvale::Reporter& reporter, int argc, char** argv,
        const morvale::ActionSink& done = nullptr) {
  return morvale::ExitCodeOf(reporter, [&] {
    std::vector<morvale::WideString> args;
    uint32_t error = 0;
    if (!morvale::GetCommandArguments(argc, argv, &args, &error)) {
      morvale::Report(reporter, "%s CommandLineToArgvW(...) failed with error 0x%08x.\n", "main",
                      error);
      return 1;
    }
    const morvale::ParseState state = morvale::ParseCommandLine(reporter, args);
    if (state.failed) return 1;
    if (state.stop) return 0;
    return morvale::RunActions(reporter, state, &interrupt, done);
  });
}

// Writes out standard output. When it could not take the messages, none of
// them can say so: standard error does, and the run fails whatever it did.
int Flushed(int exit_code) {
  if (morvale::FlushStandardOutput()) return exit_code;
  std::fputs("Error: standard output could not be written.\n", stderr);
  return 1;
}

}  // namespace

// Ends the program: as an interrupted one when an interrupt stopped the run,
// once the run has cleaned up after itself and said what it left. A run that
// did all it was asked for before the interrupt could stop it (a package
// whose TOC has its name) ends as it would have without it.
int Ended(int exit_code) {
  if (exit_code != 0 && morvale::Interrupted()) {
    morvale::FlushStandardOutput();
    morvale::EndAsInterrupted();
  }
  return exit_code;
}

int main(int argc, char** argv) {
  morvale::CatchInterrupts(&interrupt);
  if (!morvale::StandardOutputIsTerminal()) {
    // A pipe or a file: every byte exactly as the messages give it, in
    // pieces of 64 KiB, so that a listing of a million lines takes a few
    // thousand writes rather than tens of thousands.
    static char buffer[64 * 1024];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    return Ended(Flushed(Run(morvale::StandardOutputReporter(), argc, argv)));
  }
  // A terminal: its reporter decides what it shows, a line that sums up a
  // run that succeeded among it.
  morvale::ConsoleReporter console(morvale::StandardOutputTerminal(), morvale::ProgressTiming{});
  int exit_code = Run(console.reporter(), argc, argv, console.actions());
  console.Finish(exit_code == 0);
  exit_code = Ended(Flushed(exit_code));
  morvale::PauseIfOwnConsole(&console);
  return exit_code;
}
