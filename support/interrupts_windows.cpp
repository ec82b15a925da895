// Interrupts on Windows: a console control handler that only cancels a
// token (and, for a closing console, waits until the run has cleaned up),
// and the end with STATUS_CONTROL_C_EXIT.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "morvale/support/interrupts.h"

namespace morvale {

namespace {

CancelToken* interrupt_token = nullptr;
std::atomic<bool> interrupted{false};
HANDLE cleaned_up = nullptr;  // set once the run has cleaned up after an interrupt

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interrupted = true;
      if (interrupt_token != nullptr) interrupt_token->Cancel();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: it waits (the system allows a
      // few seconds) until the run has cleaned up and EndAsInterrupted ends it.
      interrupted = true;
      if (interrupt_token != nullptr) interrupt_token->Cancel();
      if (cleaned_up != nullptr) WaitForSingleObject(cleaned_up, 4500);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterrupts(CancelToken* token) {
  interrupt_token = token;
  cleaned_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted() { return interrupted.load(); }

void EndAsInterrupted() {
  std::fflush(stdout);
  if (cleaned_up != nullptr) SetEvent(cleaned_up);
  ExitProcess(0xC000013Au);  // STATUS_CONTROL_C_EXIT, as Windows ends such a program
}

}  // namespace morvale
