// The text of a keys file, read into a key set (the public record is in
// morvale/keys.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "morvale/keys.h"

namespace morvale {

// What is wrong with the text of a keys file.
enum class KeyTextFault {
  kNone,
  kSaltLength,       // line 1 is not 32 characters long
  kSaltNotHex,       // line 1 holds a character that is no hex digit
  kModulusMissing,   // there is no line 2
  kModulusLength,    // line 2 is not 256 characters long
  kModulusNotHex,    // line 2 holds a character that is no hex digit
  kModulusTooSmall,  // its first digit is 0 to 7: fewer than 1024 bits
  kModulusEven,      // no product of two odd primes
  kTrailingText,     // something follows line 2
};

// Where a keys file's text went wrong: the fault, the line (1 or 2) and, for
// a line's length, how many characters it has, for a character that is no
// hex digit, its column (from 1).
struct KeyTextProblem {
  KeyTextFault fault = KeyTextFault::kNone;
  size_t line = 0;
  size_t count = 0;
};

// Reads the text of a keys file into `keys` (salt and modulus; the signing
// key is left as it is): the salt as 32 hex digits on line 1, the modulus as
// 256 hex digits, most significant first, on line 2. Hex digits may be of
// either case; lines end in LF or CR LF, and the last line end may be left
// out; a UTF-8 byte order mark in front is passed over. Nothing else is
// allowed, not even a space or an empty line. On a fault `keys` is left as
// it is.
KeyTextProblem ParseKeyText(const uint8_t* text, size_t length, KeySet* keys);

// What is wrong with a modulus of kModulusSize bytes, most significant
// first, as an RSA-1024 key's: kModulusTooSmall, kModulusEven, or kNone.
KeyTextFault ModulusFault(const uint8_t* modulus);

}  // namespace morvale
