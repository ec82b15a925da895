// The actions of a validated command line, run in their fixed order, and the
// exit code of a run that an exception ended.
#pragma once

#include <functional>

#include "morvale/cancel.h"
#include "morvale/cli/options.h"
#include "morvale/cli/run_summary.h"

namespace morvale {

// Reads the TOC and DATA files, verifies, lists, extracts and packages as
// `state` asks, stopping at the first failure. Returns the exit code, 0 or 1.
// Once `cancel` is cancelled (an interrupt), no further action starts, and
// the one under way stops, cleans up and is reported as interrupted. Each
// action that succeeds is told to `done`, when given, with what it did.
int RunActions(const Reporter& reporter, const ParseState& state, const CancelToken* cancel,
               const ActionSink& done = nullptr);

// Runs `run` and returns its exit code. An exception that escapes it does not
// end the process: memory running out (std::bad_alloc) or any other
// std::exception becomes one message to `reporter` ("Error: the program ran
// out of memory.") and the exit code 1.
int ExitCodeOf(const Reporter& reporter, const std::function<int()>& run);

}  // namespace morvale
