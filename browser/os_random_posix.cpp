// Random bytes on POSIX systems: getrandom, which blocks only until the
// system's generator has been seeded at boot.
#include <sys/random.h>

#include <cerrno>

#include "os_random.h"

namespace morvale::browser {

bool FillRandom(uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = getrandom(bytes + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace morvale::browser
