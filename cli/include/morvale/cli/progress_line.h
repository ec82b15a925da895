// The text of the progress line that a terminal shows during a long
// operation.
#pragma once

#include <cstdint>
#include <string>

#include "morvale/support/report.h"

namespace morvale {

// One line of ASCII: the activity, records done of the total, bytes done of
// the total (only the bytes done when the total is 0, nothing when both are
// 0), the rate, and the time left, estimated from the share of the bytes done
// (of the records, without a byte total) in `elapsed_ms`.
// 'Extracting resources 1234/20000, 41.2/414.0 MiB, 85.3 MiB/s, 0:04 left'
std::string FormatProgressLine(const Progress& progress, uint64_t elapsed_ms);

}  // namespace morvale
