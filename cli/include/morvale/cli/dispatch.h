// The actions of a validated command line, run in their fixed order.
#pragma once

#include "morvale/cli/options.h"

namespace morvale {

// Reads the TOC and DATA files, verifies, extracts and packages as `state`
// asks, stopping at the first failure. Returns the exit code, 0 or 1.
int RunActions(const Reporter& reporter, const ParseState& state);

// The TOC base name of a TOC path: its file-name part without a final ".toc"
// in any case ('C:\res\level1.TOC' gives 'level1').
WideString TocBaseName(const wchar_t* toc_path);

}  // namespace morvale
