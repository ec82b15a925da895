// The selection patterns' rule stated on its own, for tests and fuzzing to
// hold the compiled matcher (NameSelection) to: a set of pattern positions
// carried through the name one character at a time, each pattern on its
// own. Its time is the pattern's length times the name's.
#pragma once

#include <string_view>

namespace morvale {

// True when `pattern` matches all of `name` (name_pattern.h).
bool ReferenceMatchesNamePattern(std::string_view pattern, std::string_view name);

}  // namespace morvale
