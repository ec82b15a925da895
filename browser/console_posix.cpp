// The console on POSIX systems: the arguments as they are, and signal
// handlers that only cancel the token.
#include <signal.h>

#include "console.h"

namespace morvale::browser {

namespace {

CancelToken* stop_token = nullptr;

extern "C" void OnStopSignal(int) {
  if (stop_token != nullptr) stop_token->Cancel();
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void CatchStopRequests(CancelToken* token) {
  stop_token = token;
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the program was started to ignore (a background job's
    // SIGINT) stays ignored.
    struct sigaction previous = {};
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  // A browser that goes away mid-answer must not end the program.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace morvale::browser
