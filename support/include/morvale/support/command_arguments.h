// The process's arguments as wide strings: on Windows from the wide command
// line, on POSIX from argv byte for byte. Part of the platform seam
// (system_text.h).
#pragma once

#include <cstdint>
#include <vector>

#include "morvale/support/system_text.h"

namespace morvale {

// Fills `args` with the process's arguments, the program's path first. On
// failure returns false and the Windows error code in `error`.
bool GetCommandArguments(int argc, char** argv, std::vector<WideString>* args,
                         uint32_t* error);

}  // namespace morvale
