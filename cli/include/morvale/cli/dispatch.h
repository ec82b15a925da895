// The actions of a validated command line, run in their fixed order (or the
// diff of two packages), and the exit code of a run that an exception ended.
#pragma once

#include <functional>
#include <string>

#include "morvale/cancel.h"
#include "morvale/cli/options.h"
#include "morvale/cli/run_summary.h"
#include "morvale/morvale.h"

namespace morvale {

// What the actions of a run found and did, record by record, for output
// that gives it as data (--json). Each is optional; one that is set takes
// the place of the text form where it says so.
struct RunEvents {
  // Makes the lines of a listing (-L), in place of the text's, on any
  // thread (ListOptions::format).
  std::function<void(const ListedRecord& record, std::string* line)> listed;
  // Each defect of a check, in place of its message.
  std::function<void(const Defect& defect)> defect;
  // What became of each record extraction took, after its record's
  // messages (ExtractOptions::on_entry).
  ExtractedCallback extracted;
  // Each record of a package that packaging wrote.
  std::function<void(const PackagedRecord& record)> packaged;
  // Each change a diff found, in place of its line.
  std::function<void(const Change& change)> change;
  // Each action that succeeded, with what it did.
  ActionSink done;
};

// Reads the TOC and DATA files, verifies, lists, extracts and packages, or
// compares two packages, as `state` asks, stopping at the first failure.
// Returns the exit code: 0 or 1; for a diff 0 (the same), 1 (different) or
// 2 (could not compare). Once `cancel` is cancelled (an interrupt), no
// further action starts, and the one under way stops, cleans up and is
// reported as interrupted.
int RunActions(const Reporter& reporter, const ParseState& state, const CancelToken* cancel,
               const RunEvents& events = {});

// Runs `run` and returns its exit code. An exception that escapes it does not
// end the process: memory running out (std::bad_alloc) or any other
// std::exception becomes one message to `reporter` ("Error: the program ran
// out of memory.") and the exit code `failure`.
int ExitCodeOf(const Reporter& reporter, const std::function<int()>& run, int failure = 1);

}  // namespace morvale
