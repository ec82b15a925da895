// The program's entry point: split the command line, parse and validate it,
// run the requested actions, and decide the exit code. On a terminal the
// messages go through the console reporter, which ends a run that succeeded
// with a line that sums it up, and a console window of the program's own
// waits for Enter before it closes. With --json standard output takes JSON
// Lines instead, on a terminal too, without progress, summary or pause. An
// exception that escapes a run, and standard output that could not be
// written, fail it: with 1, or for a diff with 2.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "morvale/cli/console_pause.h"
#include "morvale/cli/console_reporter.h"
#include "morvale/cli/dispatch.h"
#include "morvale/cli/json_output.h"
#include "morvale/cli/options.h"
#include "morvale/support/command_arguments.h"
#include "morvale/support/interrupts.h"
#include "morvale/support/report.h"
#include "morvale/support/terminal.h"

namespace {

// Stops the run under way when the program is interrupted.
morvale::CancelToken interrupt;

// The command line as the system gave it.
struct CommandLine {
  std::vector<morvale::WideString> args;
  bool split = false;
  uint32_t split_error = 0;  // the system's code when it could not be split
  morvale::CommandLineTraits traits;
  int failure = 1;  // the exit code of a run that fails
};

// Reports that the command line could not be split.
int SplitFailed(const morvale::Reporter& reporter, const CommandLine& command) {
  morvale::Report(reporter, "%s CommandLineToArgvW(...) failed with error 0x%08x.\n", "main",
                  command.split_error);
  return 1;
}

int Run(const morvale::Reporter& reporter, const CommandLine& command,
        const morvale::RunEvents& events = {}) {
  return morvale::ExitCodeOf(
      reporter,
      [&] {
        if (!command.split) return SplitFailed(reporter, command);
        const morvale::ParseState state = morvale::ParseCommandLine(reporter, command.args);
        if (state.failed) return command.failure;
        if (state.stop) return 0;
        return morvale::RunActions(reporter, state, &interrupt, events);
      },
      command.failure);
}

// The run with --json: the command line is parsed first, so that the start
// object can name its actions; what the parse said follows it.
int RunWithJson(morvale::JsonOutput* json, const CommandLine& command) {
  std::vector<std::pair<bool, std::string>> said;  // (the version or usage text, the message)
  const morvale::Reporter collect{
      [&said](std::string_view message) { said.emplace_back(false, std::string(message)); },
      nullptr};
  const morvale::Reporter collect_info{
      [&said](std::string_view message) { said.emplace_back(true, std::string(message)); },
      nullptr};
  return morvale::ExitCodeOf(
      json->reporter(),
      [&] {
        const morvale::ParseState state =
            morvale::ParseCommandLine(collect, command.args, &collect_info);
        json->Start(state);
        for (const auto& [info, message] : said) {
          (info ? json->info() : json->reporter()).message(message);
        }
        if (state.failed) return command.failure;
        if (state.stop) return 0;
        return morvale::RunActions(json->reporter(), state, &interrupt, json->events());
      },
      command.failure);
}

// Writes out standard output. When it could not take the messages, none of
// them can say so: standard error does, and the run fails whatever it did.
int Flushed(int exit_code, int failure) {
  if (morvale::FlushStandardOutput()) return exit_code;
  std::fputs("Error: standard output could not be written.\n", stderr);
  return failure;
}

}  // namespace

// Whether an interrupt stopped the run, which then ended with the exit code
// of a failure, `failure`. A run that did all it was asked for before the
// interrupt could stop it (a package whose TOC has its name, a diff that
// found what differs) ends as it would have without it.
bool StoppedByInterrupt(int exit_code, int failure) {
  return exit_code == failure && morvale::Interrupted();
}

// Ends the program: as an interrupted one when an interrupt stopped the run,
// once the run has cleaned up after itself and said what it left.
int Ended(int exit_code, int failure) {
  if (StoppedByInterrupt(exit_code, failure)) {
    morvale::FlushStandardOutput();
    morvale::EndAsInterrupted();
  }
  return exit_code;
}

int main(int argc, char** argv) {
  morvale::CatchInterrupts(&interrupt);
  const bool terminal = morvale::StandardOutputIsTerminal();
  if (!terminal) {
    // A pipe or a file: every byte exactly as the messages give it, in
    // pieces of 64 KiB, so that a listing of a million lines takes a few
    // thousand writes rather than tens of thousands.
    static char buffer[64 * 1024];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
  CommandLine command;
  const int split_code = morvale::ExitCodeOf(morvale::StandardOutputReporter(), [&command, argc,
                                                                                 argv] {
    command.split =
        morvale::GetCommandArguments(argc, argv, &command.args, &command.split_error);
    command.traits = morvale::TraitsOf(command.args);
    return 0;
  });
  if (split_code != 0) return Ended(Flushed(split_code, 1), 1);
  command.failure = command.traits.compares ? 2 : 1;

  if (command.traits.json) {
    // Whole lines, ending in a line feed alone on every platform.
    morvale::JsonOutput json(
        [](std::string_view lines) { morvale::WriteStandardOutputLines(lines.data(), lines.size()); },
        terminal);
    const int exit_code = RunWithJson(&json, command);
    json.End(exit_code, command.traits.compares, StoppedByInterrupt(exit_code, command.failure));
    return Ended(Flushed(exit_code, command.failure), command.failure);
  }
  if (!terminal) {
    return Ended(Flushed(Run(morvale::StandardOutputReporter(), command), command.failure),
                 command.failure);
  }
  // A terminal: its reporter decides what it shows, a line that sums up a
  // run that succeeded among it.
  morvale::ConsoleReporter console(morvale::StandardOutputTerminal(), morvale::ProgressTiming{});
  morvale::RunEvents events;
  events.done = console.actions();
  int exit_code = Run(console.reporter(), command, events);
  console.Finish(exit_code == 0);
  exit_code = Ended(Flushed(exit_code, command.failure), command.failure);
  morvale::PauseIfOwnConsole(&console);
  return exit_code;
}
