// Random bytes on Windows: the system's preferred generator (BCrypt).
#include <windows.h>
#include <bcrypt.h>

#include "os_random.h"

namespace morvale::browser {

bool FillRandom(uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ULONG piece = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    if (BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

}  // namespace morvale::browser
