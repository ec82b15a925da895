// How far a long operation has got, and the callbacks that follow it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace morvale {

enum class Activity {
  kVerifying,   // the check digests the DATA's chunks
  kExtracting,  // extraction writes resource files
  kMeasuring,   // packaging measures the resource files
  kPackaging,   // packaging writes the DATA
};

// A literal naming `activity` for people ("Verifying chunks", ...).
const char* ActivityName(Activity activity);

// An operation reports once with its totals before its first record (or
// chunk), once after each that has finished, counting finished ones whatever
// their order, and last with records_done == records_total. Within one
// activity the figures only grow; a bytes total of 0 means it is not known.
struct Progress {
  Activity activity = Activity::kVerifying;
  uint64_t records_done = 0;
  uint64_t records_total = 0;
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
};

// Called on the thread that called the operation; returning false asks the
// operation to stop, as a cancel token does.
using ProgressCallback = std::function<bool(const Progress& progress)>;

// Receives each message of an operation, whole and with its line end, in the
// order the command line prints them; on the thread that called it.
using MessageCallback = std::function<void(std::string_view message)>;

}  // namespace morvale
