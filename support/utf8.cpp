// UTF-8 encoding of single code points, the length and code point of one
// well-formed sequence, and strict decoding into UTF-16.
#include "morvale/support/utf8.h"

#include <utility>

namespace morvale {

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
    return;
  }
  if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | ((code >> 18) & 0x07)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  }
  out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

size_t Utf8SequenceLength(std::string_view bytes, size_t at) {
  const uint8_t lead = static_cast<uint8_t>(bytes[at]);
  if (lead < 0x80) return 1;
  // The length of the sequence and the range of its second byte, which
  // rules out overlong forms, surrogates and code points past U+10FFFF.
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const uint8_t next = static_cast<uint8_t>(bytes[at + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

uint32_t Utf8CodePoint(std::string_view bytes, size_t at, size_t length) {
  const uint8_t lead = static_cast<uint8_t>(bytes[at]);
  uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    code = code << 6 | (static_cast<uint8_t>(bytes[at + k]) & 0x3F);
  }
  return code;
}

bool DecodeUtf8ToUtf16(std::string_view bytes, std::wstring* out) {
  std::wstring units;
  units.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) return false;
    const uint32_t code = Utf8CodePoint(bytes, i, length);
    if (code < 0x10000) {
      units.push_back(static_cast<wchar_t>(code));
    } else {
      units.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
    i += length;
  }
  *out = std::move(units);
  return true;
}

}  // namespace morvale
