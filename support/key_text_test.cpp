// The built-in key set and the text of keys files: what is taken, what is
// refused and where the refusal points.
#include "morvale/support/key_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace morvale {

namespace {

KeyTextProblem Parse(const std::string& text, KeySet* keys) {
  return ParseKeyText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), keys);
}

// The two test files, one after the other, make a keys file of the built-in
// keys (the default build settings).
TEST(KeyText, TestDataFilesGiveTheBuiltInKeys) {
  KeySet keys;
  const KeyTextProblem problem =
      Parse(TestData("salt.hex") + TestData("modulus-big-endian.hex"), &keys);
  ASSERT_EQ(KeyTextFault::kNone, problem.fault);
  EXPECT_EQ(BuiltinKeys().salt, keys.salt);
  EXPECT_EQ(BuiltinKeys().modulus, keys.modulus);
  EXPECT_EQ(nullptr, BuiltinKeys().signing_key);
}

TEST(KeyText, Cases) {
  const std::string salt = "000102030405060708090a0b0c0d0eff";
  const std::string modulus = "c5" + std::string(252, '0') + "01";
  const std::string upper_salt = "000102030405060708090A0B0C0D0EFF";
  const std::string lf = salt + "\n" + modulus;
  const struct {
    const char* name;
    std::string text;
    KeyTextFault fault;
    size_t line;
    size_t count;
  } cases[] = {
      {"LF line ends", lf + "\n", KeyTextFault::kNone, 0, 0},
      {"no final line end", lf, KeyTextFault::kNone, 0, 0},
      {"CR LF line ends", salt + "\r\n" + modulus + "\r\n", KeyTextFault::kNone, 0, 0},
      {"CR LF, no final line end", salt + "\r\n" + modulus, KeyTextFault::kNone, 0, 0},
      {"upper case digits", upper_salt + "\n" + "C5" + std::string(252, '0') + "01\n",
       KeyTextFault::kNone, 0, 0},
      {"byte order mark", "\xEF\xBB\xBF" + lf + "\n", KeyTextFault::kNone, 0, 0},
      {"empty file", "", KeyTextFault::kSaltLength, 1, 0},
      {"salt of 31 digits", salt.substr(1) + "\n" + modulus, KeyTextFault::kSaltLength, 1, 31},
      {"salt of 33 digits", salt + "0\n" + modulus, KeyTextFault::kSaltLength, 1, 33},
      {"space after the salt", salt + " \n" + modulus, KeyTextFault::kSaltLength, 1, 33},
      {"0x in front", "0x" + salt + "\n" + modulus, KeyTextFault::kSaltLength, 1, 34},
      {"CR alone ends no line", salt + "\r" + modulus, KeyTextFault::kSaltLength, 1, 289},
      {"CR without its LF at the end", salt + "\r\n" + modulus + "\r",
       KeyTextFault::kModulusLength, 2, 257},
      {"salt not hex", "0001g2030405060708090a0b0c0d0eff\n" + modulus,
       KeyTextFault::kSaltNotHex, 1, 5},
      {"salt alone", salt, KeyTextFault::kModulusMissing, 2, 0},
      {"salt alone with its line end", salt + "\n", KeyTextFault::kModulusMissing, 2, 0},
      {"empty line between", salt + "\n\n" + modulus, KeyTextFault::kModulusLength, 2, 0},
      {"modulus of 254 digits", salt + "\n" + modulus.substr(2), KeyTextFault::kModulusLength,
       2, 254},
      {"modulus of 512 digits", salt + "\n" + modulus + modulus, KeyTextFault::kModulusLength, 2,
       512},
      {"modulus not hex", salt + "\n" + modulus.substr(0, 255) + "z",
       KeyTextFault::kModulusNotHex, 2, 256},
      {"modulus of 1023 bits", salt + "\n7" + modulus.substr(1), KeyTextFault::kModulusTooSmall,
       2, 0},
      {"even modulus", salt + "\n" + modulus.substr(0, 255) + "2", KeyTextFault::kModulusEven, 2,
       0},
      {"empty line after", lf + "\n\n", KeyTextFault::kTrailingText, 3, 0},
      {"third line", lf + "\n" + salt, KeyTextFault::kTrailingText, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeySet keys = BuiltinKeys();
    const KeyTextProblem problem = Parse(c.text, &keys);
    EXPECT_EQ(c.fault, problem.fault);
    EXPECT_EQ(c.line, problem.line);
    EXPECT_EQ(c.count, problem.count);
    if (c.fault == KeyTextFault::kNone) {
      EXPECT_EQ(salt, Hex(keys.salt.data(), keys.salt.size()));
      EXPECT_EQ("c5" + std::string(252, '0') + "01", Hex(keys.modulus.data(), keys.modulus.size()));
    } else {
      // A refused file changes nothing.
      EXPECT_EQ(BuiltinKeys().salt, keys.salt);
      EXPECT_EQ(BuiltinKeys().modulus, keys.modulus);
    }
  }
}

}  // namespace

}  // namespace morvale
