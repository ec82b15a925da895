// The threads a run may use on POSIX: the processors of the process's
// affinity, and the limit on open files (RLIMIT_NOFILE).
#include "morvale/support/thread_limits.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>

namespace morvale {

unsigned ThreadsForFileHandles(unsigned handles) {
  // What the program holds besides: standard streams, the TOC, DATA and
  // listing, directories, the lock, with room to spare.
  constexpr rlim_t kMargin = 32;
  struct rlimit limit;
  if (handles == 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return UINT_MAX;
  }
  if (limit.rlim_cur <= kMargin + handles) return 1;
  const rlim_t threads = (limit.rlim_cur - kMargin) / handles;
  return threads > UINT_MAX ? UINT_MAX : static_cast<unsigned>(threads);
}

unsigned ProcessorCount() {
#ifdef __linux__
  // The processors this process may use, which taskset or a container may
  // make fewer than the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace morvale
