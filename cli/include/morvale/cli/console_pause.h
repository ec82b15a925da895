// The pause before exit when the program runs in a console window of its
// own (started from Explorer, or by dropping a file on it), so that its
// messages stay readable until the user presses Enter.
#pragma once

#include <cstdint>
#include <vector>

#include "morvale/cli/console_reporter.h"

namespace morvale {

// What decides the pause.
struct ConsoleFacts {
  bool output_is_console = false;
  bool input_is_console = false;
  std::vector<uint32_t> console_process_ids;  // attached to the console
  uint32_t own_process_id = 0;
};

// True when the console is this process's alone: no shell or script shares
// it, so it closes as the program ends. Never when either standard handle is
// redirected: nobody would see the prompt, or the Enter could never come.
bool ShouldPauseBeforeExit(const ConsoleFacts& facts);

// The facts of this process, through the platform seam.
ConsoleFacts CurrentConsoleFacts();

// When ShouldPauseBeforeExit says so, prompts "Press Enter to close this
// window." through `console` and waits for Enter.
void PauseIfOwnConsole(ConsoleReporter* console);

}  // namespace morvale
