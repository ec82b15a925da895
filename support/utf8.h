// UTF-8 for the platform sources: the bytes that show wide text.
#pragma once

#include <cstdint>
#include <string>

namespace morvale {

// Appends one code point (below 0x110000) as UTF-8. A lone surrogate takes
// the three-byte form of its value, so no wide text is lost or refused.
void AppendUtf8(uint32_t code, std::string* out);

}  // namespace morvale
