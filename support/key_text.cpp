// The text of a keys file: two lines of hex digits, the salt and the RSA
// modulus.
#include "morvale/support/key_text.h"

#include <algorithm>
#include <cstring>

namespace morvale {

namespace {

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line of the text, without its line end.
struct Line {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
};

// Takes the next line off `*rest`; false when nothing is left. A line ends
// at an LF, which goes with it, as does one CR right before it; a CR alone
// is part of the line.
bool NextLine(const uint8_t** rest, const uint8_t* end, Line* line) {
  if (*rest == end) return false;
  const uint8_t* start = *rest;
  const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(start, '\n', end - start));
  const uint8_t* stop = lf != nullptr ? lf : end;
  *rest = lf != nullptr ? lf + 1 : end;
  if (lf != nullptr && stop != start && stop[-1] == '\r') --stop;
  line->bytes = start;
  line->length = static_cast<size_t>(stop - start);
  return true;
}

// Reads `line` as exactly `size` bytes of hex digits into `out`.
KeyTextProblem ReadHexLine(const Line& line, size_t line_number, uint8_t* out, size_t size,
                           KeyTextFault length_fault, KeyTextFault hex_fault) {
  if (line.length != 2 * size) return {length_fault, line_number, line.length};
  for (size_t i = 0; i < line.length; ++i) {
    if (HexValue(line.bytes[i]) < 0) return {hex_fault, line_number, i + 1};
  }
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(HexValue(line.bytes[2 * i]) << 4 |
                                  HexValue(line.bytes[2 * i + 1]));
  }
  return {};
}

}  // namespace

KeyTextFault ModulusFault(const uint8_t* modulus) {
  if (modulus[0] < 0x80) return KeyTextFault::kModulusTooSmall;
  if ((modulus[kModulusSize - 1] & 1) == 0) return KeyTextFault::kModulusEven;
  return KeyTextFault::kNone;
}

KeyTextProblem ParseKeyText(const uint8_t* text, size_t length, KeySet* keys) {
  const uint8_t* rest = text;
  const uint8_t* const end = text + length;
  static const uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  if (length >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0) rest += 3;

  std::array<uint8_t, kSaltSize> salt{};
  std::array<uint8_t, kModulusSize> modulus{};
  Line line;
  if (!NextLine(&rest, end, &line)) return {KeyTextFault::kSaltLength, 1, 0};
  KeyTextProblem problem = ReadHexLine(line, 1, salt.data(), salt.size(),
                                       KeyTextFault::kSaltLength, KeyTextFault::kSaltNotHex);
  if (problem.fault != KeyTextFault::kNone) return problem;
  if (!NextLine(&rest, end, &line)) return {KeyTextFault::kModulusMissing, 2, 0};
  problem = ReadHexLine(line, 2, modulus.data(), modulus.size(), KeyTextFault::kModulusLength,
                        KeyTextFault::kModulusNotHex);
  if (problem.fault != KeyTextFault::kNone) return problem;
  const KeyTextFault fault = ModulusFault(modulus.data());
  if (fault != KeyTextFault::kNone) return {fault, 2, 0};
  if (rest != end) return {KeyTextFault::kTrailingText, 3, 0};
  keys->salt = salt;
  keys->modulus = modulus;
  return {};
}

}  // namespace morvale
