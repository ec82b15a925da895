// Interrupts on POSIX: SIGINT, SIGTERM and SIGHUP caught by a handler that
// only cancels a token, and the end by the same signal.
#include "morvale/support/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace morvale {

namespace {

CancelToken* interrupt_token = nullptr;
volatile std::sig_atomic_t interrupt_signal = 0;

extern "C" void OnInterrupt(int signal_number) {
  if (interrupt_signal == 0) interrupt_signal = signal_number;
  if (interrupt_token != nullptr) interrupt_token->Cancel();  // a lock-free store
}

}  // namespace

void CatchInterrupts(CancelToken* token) {
  interrupt_token = token;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now;
    if (sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

bool Interrupted() { return interrupt_signal != 0; }

void EndAsInterrupted() {
  const int signal_number = interrupt_signal != 0 ? interrupt_signal : SIGINT;
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal_number);
  _exit(128 + signal_number);  // should the signal not end the process
}

}  // namespace morvale
