// The built-in key set and the text of keys files: what is taken, what is
// refused and where the refusal points.
#include "morvale/support/key_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "morvale/keys.h"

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

namespace morvale {

namespace {

// Keys from memory: the salt and modulus as bytes, taken or refused with the
// message that says why; a refusal leaves the keys as they were.
TEST(KeysFromMemory, SaltAndModulus) {
  std::array<uint8_t, kModulusSize> modulus{};
  modulus[0] = 0xc5;
  modulus[kModulusSize - 1] = 0x01;
  const std::array<uint8_t, kSaltSize> salt{1, 2, 3};
  KeySet keys = BuiltinKeys();
  ASSERT_TRUE(LoadKeysFromMemory(salt.data(), salt.size(), modulus.data(), modulus.size(), &keys)
                  .ok());
  EXPECT_EQ(salt, keys.salt);
  EXPECT_EQ(modulus, keys.modulus);

  std::array<uint8_t, kModulusSize> small = modulus;
  small[0] = 0x7f;
  std::array<uint8_t, kModulusSize> even = modulus;
  even[kModulusSize - 1] = 0x02;
  struct Case {
    const uint8_t* salt;
    size_t salt_size;
    const uint8_t* modulus;
    size_t modulus_size;
    const char* message;
  };
  const Case cases[] = {
      {salt.data(), 15, modulus.data(), kModulusSize, "Error: the salt has 15 bytes, not 16.\n"},
      {nullptr, 16, modulus.data(), kModulusSize, "Error: the salt has 0 bytes, not 16.\n"},
      {salt.data(), 16, modulus.data(), 127, "Error: the RSA modulus has 127 bytes, not 128.\n"},
      {salt.data(), 16, nullptr, 128, "Error: the RSA modulus has 0 bytes, not 128.\n"},
      {salt.data(), 16, small.data(), kModulusSize,
       "Error: the RSA modulus has fewer than 1024 bits (its first byte is below 0x80).\n"},
      {salt.data(), 16, even.data(), kModulusSize,
       "Error: the RSA modulus is even, which no RSA key's is.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KeySet before = BuiltinKeys();
    const Error error =
        LoadKeysFromMemory(c.salt, c.salt_size, c.modulus, c.modulus_size, &before);
    EXPECT_EQ(ErrorKind::kInvalidArgument, error.kind);
    EXPECT_EQ(c.message, error.message);
    EXPECT_EQ(BuiltinKeys().salt, before.salt);
    EXPECT_EQ(BuiltinKeys().modulus, before.modulus);
  }
}

// A signing key from PEM text, as a --sign file's, and the reasons one is
// refused in the words of --sign without the file.
TEST(KeysFromMemory, SigningKeyFromPem) {
  KeySet keys;
  ASSERT_TRUE(LoadSigningKeyFromPem(TestData("test-signing-key.pem"), &keys).ok());
  EXPECT_NE(nullptr, keys.signing_key);
  // A byte order mark in front, as a keys file may have one.
  KeySet marked;
  ASSERT_TRUE(LoadSigningKeyFromPem("\xEF\xBB\xBF" + TestData("other-signing-key.pem"), &marked).ok());
  EXPECT_NE(nullptr, marked.signing_key);
  const std::pair<std::string, std::string> refused[] = {
      {TestData("rsa-2048-key.pem"),
       "Error: the signing key holds a 2048-bit RSA key, not a 1024-bit one.\n"},
      {TestData("ec-key.pem"), "Error: the signing key holds a private key that is not an RSA key.\n"},
      {"", "Error: the signing key holds no private key in PEM form (\"-----BEGIN RSA PRIVATE "
           "KEY-----\" or \"-----BEGIN PRIVATE KEY-----\").\n"},
      // Keys that cannot sign, refused when they are read rather than once a
      // package was written with them: an even modulus, primes that are not
      // the modulus's factors (p = q = 1), and exponents for the primes that
      // do not agree with the private exponent, which only a signature shows.
      {TestData("even-modulus-key.pem"),
       "Error: the signing key holds an RSA key whose modulus is even, which no RSA key's is.\n"},
      {TestData("inconsistent-key.pem"),
       "Error: the signing key holds an RSA key whose parts do not agree, so that what it signs "
       "does not verify under its public key.\n"},
      {TestData("wrong-exponents-key.pem"),
       "Error: the signing key holds an RSA key whose parts do not agree, so that what it signs "
       "does not verify under its public key.\n"},
  };
  for (const auto& [pem, message] : refused) {
    KeySet other;
    const Error error = LoadSigningKeyFromPem(pem, &other);
    EXPECT_EQ(ErrorKind::kInvalidArgument, error.kind);
    EXPECT_EQ(message, error.message);
    EXPECT_EQ(nullptr, other.signing_key);
  }
}

}  // namespace

}  // namespace morvale
