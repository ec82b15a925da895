// Console processes on POSIX, where a terminal is never the program's own.
#include "morvale/support/console_processes.h"

#include <unistd.h>

namespace morvale {

std::vector<uint32_t> ConsoleProcessIds() { return {}; }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace morvale
