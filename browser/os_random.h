// Random bytes from the operating system's generator, for secrets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvale::browser {

// Fills `size` bytes at `bytes`; false when the system could not.
bool FillRandom(uint8_t* bytes, size_t size);

}  // namespace morvale::browser
