// UTF-8: the bytes that show wide text, the well-formed sequences among
// bytes, and the UTF-16 text that UTF-8 bytes spell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvale {

// Appends one code point (below 0x110000) as UTF-8. A lone surrogate takes
// the three-byte form of its value, so no wide text is lost or refused.
void AppendUtf8(uint32_t code, std::string* out);

// The length of the well-formed UTF-8 sequence (shortest form, no
// surrogate, nothing above U+10FFFF) that starts at `bytes[at]`, or 0 when
// none does there. `at` must lie inside `bytes`.
size_t Utf8SequenceLength(std::string_view bytes, size_t at);

// The code point of the well-formed sequence of `length` bytes (from
// Utf8SequenceLength, not 0) at `bytes[at]`.
uint32_t Utf8CodePoint(std::string_view bytes, size_t at, size_t length);

// When `bytes` is well-formed UTF-8 (shortest forms only, no surrogates,
// nothing above U+10FFFF), stores the text as UTF-16 code units, one per
// wchar_t, and returns true. Otherwise returns false and leaves `out` alone.
bool DecodeUtf8ToUtf16(std::string_view bytes, std::wstring* out);

}  // namespace morvale
