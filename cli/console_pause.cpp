// The pause before exit in a console window of the program's own.
#include "morvale/cli/console_pause.h"

#include "morvale/support/console_processes.h"
#include "morvale/support/terminal.h"

namespace morvale {

bool ShouldPauseBeforeExit(const ConsoleFacts& facts) {
  return facts.output_is_console && facts.input_is_console &&
         facts.console_process_ids.size() == 1 &&
         facts.console_process_ids[0] == facts.own_process_id;
}

ConsoleFacts CurrentConsoleFacts() {
  ConsoleFacts facts;
  facts.output_is_console = StandardOutputIsTerminal();
  facts.input_is_console = StandardInputIsTerminal();
  facts.console_process_ids = ConsoleProcessIds();
  facts.own_process_id = CurrentProcessId();
  return facts;
}

void PauseIfOwnConsole(ConsoleReporter* console) {
  if (!ShouldPauseBeforeExit(CurrentConsoleFacts())) return;
  console->Prompt("Press Enter to close this window.");
  WaitForEnter();
}

}  // namespace morvale
