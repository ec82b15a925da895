// The threads a run may use on Windows: the processors of the process's
// affinity mask; handles are no limit.
#include <windows.h>

#include <climits>

#include "morvale/support/thread_limits.h"

namespace morvale {

unsigned ThreadsForFileHandles(unsigned /*handles*/) {
  return UINT_MAX;  // a process may hold millions of handles
}

unsigned ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace morvale
