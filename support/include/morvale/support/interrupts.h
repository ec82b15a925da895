// Interrupts of the program (Ctrl+C, Ctrl+Break, closing its console window,
// SIGINT, SIGTERM, SIGHUP): caught as a request to stop, and the end of an
// interrupted program. Part of the platform seam (system_text.h).
#pragma once

#include "morvale/cancel.h"

namespace morvale {

// From the call on, an interrupt of the program cancels `token` and is
// remembered; nothing else happens where it is caught, so that the run stops
// at its next look at the token and cleans up after itself. A signal that
// the program was started to ignore stays ignored.
void CatchInterrupts(CancelToken* token);

// True once an interrupt was caught.
bool Interrupted();

// Ends the process as the interrupt it caught ends a program on the
// platform: on POSIX by that same signal (a shell shows 130 for Ctrl+C), on
// Windows with the exit code 0xC000013A. Write out standard output first.
[[noreturn]] void EndAsInterrupted();

}  // namespace morvale
