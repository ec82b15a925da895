// JSON writing and the escapes of displayed names.
#include "json_text.h"

namespace morvale::browser {

namespace {

// Appends `prefix` and `value` as `digits` lowercase hex digits.
void AppendEscape(std::string* out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += prefix;
  // Goes from the highest digit down: 0x2028 with four digits is shifted by 12, 8, 4 and 0 and
  // gives "2028". Bits above the asked digits are dropped.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *out += kHex[value >> shift & 0xF];
}

// The code point of the well-formed sequence of `length` bytes at `p`.
uint32_t CodePoint(const unsigned char* p, size_t length) {
  // Relies on Utf8SequenceLength having accepted the bytes and given `length`; nothing is checked
  // again here. E2 80 A8 gives 0x2 << 12, 0 << 6 and 0x28, together 0x2028.
  switch (length) {
    case 1: return p[0];
    case 2: return (uint32_t{p[0]} & 0x1F) << 6 | (p[1] & 0x3F);
    case 3: return (uint32_t{p[0]} & 0x0F) << 12 | (uint32_t{p[1]} & 0x3F) << 6 | (p[2] & 0x3F);
    default:
      return (uint32_t{p[0]} & 0x07) << 18 | (uint32_t{p[1]} & 0x3F) << 12 |
             (uint32_t{p[2]} & 0x3F) << 6 | (p[3] & 0x3F);
  }
}

// The highest code accepted is 0x2069, so the four digits DisplayText writes are enough.
bool IsHiddenFormatting(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

size_t Utf8SequenceLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // Leads from 0x80 to 0xC1 fall through to 0: they are continuation bytes, or could only begin an
  // overlong two-byte form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first, so p[1] is never read past the end. E0 80 80 fails here, as its
  // second byte is below the 0xA0 set above.
  if (bytes.size() < length || p[1] < low || p[1] > high) return 0;
  // Starts at the third byte, because the second has already passed its own, sometimes narrower,
  // range.
  for (size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string DisplayText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t length = Utf8SequenceLength(bytes.substr(i));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
    if (length == 0) {
      AppendEscape(&out, "\\x", p[0], 2);
      // Moves on by a single byte, since the next may begin a good sequence: FF 41 becomes
      // "\xffA".
      ++i;
      continue;
    }
    const uint32_t code = CodePoint(p, length);
    if (code < 0x20 || code == 0x7F) {
      AppendEscape(&out, "\\x", code, 2);
    } else if (IsHiddenFormatting(code)) {
      AppendEscape(&out, "\\u", code, 4);
    } else {
      out.append(bytes.data() + i, length);
    }
    i += length;
  }
  return out;
}

// Called before each value is written. In an array, Number(1) finds false and sets it, Number(2)
// then adds the comma: [1,2]. A value after a key returns early, because the key has already
// placed the comma and marked the object as non-empty.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_value_.empty()) {
    if (has_value_.back()) text_ += ',';
    has_value_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  has_value_.push_back(false);
  return *this;
}

// Needs a matching BeginObject, as popping an empty has_value_ is undefined. The enclosing level
// was already marked when this object began.
JsonWriter& JsonWriter::EndObject() {
  text_ += '}';
  has_value_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  has_value_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  text_ += ']';
  has_value_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  String(key);
  text_ += ':';
  // Set only after String, whose own BeforeValue would otherwise use the flag up and leave the
  // real value with a comma in front.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  text_ += '"';
  size_t i = 0;
  while (i < value.size()) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    const size_t length = Utf8SequenceLength(value.substr(i));
    if (length == 0) {
      // Not UTF-8: the byte as visible text, the backslash itself escaped.
      AppendEscape(&text_, "\\\\x", c, 2);
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += static_cast<char>(c);
    } else if (c == '\n') {
      text_ += "\\n";
    } else if (c == '\r') {
      text_ += "\\r";
    } else if (c == '\t') {
      text_ += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      // JSON has no \x escape, so the four-digit form is used. A parser turns it back into the
      // control character itself, whereas a malformed byte above arrives as visible text.
      AppendEscape(&text_, "\\u", c, 4);
    } else {
      text_.append(value.data() + i, length);
    }
    i += length;
  }
  text_ += '"';
  return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

// Only the comma is taken care of; `json` isn't checked, so it must be exactly one complete value
// or the whole text is spoiled.
JsonWriter& JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  text_ += json;
  return *this;
}

}  // namespace morvale::browser
