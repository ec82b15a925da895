// The processes that share the program's console, so that a console window
// of the program's own can be told from one it was started in. Part of the
// platform seam (system_text.h).
#pragma once

#include <cstdint>
#include <vector>

namespace morvale {

// The ids of the processes attached to this process's console, this one
// included; empty when there is no console (always on POSIX).
std::vector<uint32_t> ConsoleProcessIds();
uint32_t CurrentProcessId();

}  // namespace morvale
