// Private key files: both PEM forms of RSA keys taken, whatever surrounds
// them; every other key, and broken text, refused with its reason.
#include "morvale/support/pem_private_key.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace morvale {

namespace {

PemPrivateKey Read(const std::string& text) {
  return ReadPemPrivateKey(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(PemPrivateKey, Cases) {
  const std::string pkcs8 = TestData("test-signing-key.pem");  // "PRIVATE KEY"
  const std::string pkcs1 = TestData("other-signing-key.pem");  // "RSA PRIVATE KEY"
  const std::string public_key = TestData("test-signing-key.pub.pem");
  ASSERT_EQ(0u, pkcs8.find("-----BEGIN PRIVATE KEY-----\n"));
  ASSERT_EQ(0u, pkcs1.find("-----BEGIN RSA PRIVATE KEY-----\n"));
  const std::string last_line_of_pkcs1 =
      pkcs1.substr(pkcs1.rfind('\n', pkcs1.size() - 2) + 1);  // its END line
  const struct {
    const char* name;
    std::string text;
    PemKeyFault fault;
    size_t bits;
  } cases[] = {
      {"PKCS #8", pkcs8, PemKeyFault::kNone, 1024},
      {"PKCS #1", pkcs1, PemKeyFault::kNone, 1024},
      {"a byte order mark in front", "\xEF\xBB\xBF" + pkcs1, PemKeyFault::kNone, 1024},
      {"an even modulus", TestData("even-modulus-key.pem"), PemKeyFault::kEvenModulus, 1024},
      {"primes that are not the modulus's factors", TestData("inconsistent-key.pem"),
       PemKeyFault::kPartsDisagree, 1024},
      {"CR LF line ends", WithCrLf(pkcs1), PemKeyFault::kNone, 1024},
      {"no final line end", pkcs8.substr(0, pkcs8.size() - 1), PemKeyFault::kNone, 1024},
      {"text and a public key in front", "Bag Attributes\n" + public_key + pkcs8,
       PemKeyFault::kNone, 1024},
      {"a second key after", pkcs1 + TestData("rsa-2048-key.pem"), PemKeyFault::kNone, 1024},
      {"2048 bits", TestData("rsa-2048-key.pem"), PemKeyFault::kWrongSize, 2048},
      {"exponent 3", TestData("rsa-exponent-3-key.pem"), PemKeyFault::kWrongExponent, 1024},
      {"EC key", TestData("ec-key.pem"), PemKeyFault::kNotRsa, 0},
      {"EC key, traditional form", "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n",
       PemKeyFault::kNotRsa, 0},
      {"encrypted PKCS #8",
       "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n",
       PemKeyFault::kEncrypted, 0},
      {"encrypted PKCS #1",
       Replace(pkcs1, "KEY-----\n",
               "KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n"),
       PemKeyFault::kEncrypted, 0},
      {"public key only", public_key, PemKeyFault::kNoPrivateKey, 0},
      {"empty file", "", PemKeyFault::kNoPrivateKey, 0},
      {"DER, not PEM", "\x30\x82\x02\x5d\x02\x01\x00", PemKeyFault::kNoPrivateKey, 0},
      {"keys text", TestData("salt.hex") + TestData("modulus-big-endian.hex"),
       PemKeyFault::kNoPrivateKey, 0},
      {"no END line", pkcs1.substr(0, pkcs1.size() - last_line_of_pkcs1.size()),
       PemKeyFault::kUndecodable, 0},
      {"END of another label", Replace(pkcs1, "-----END RSA", "-----END EC"),
       PemKeyFault::kUndecodable, 0},
      {"not base64", Replace(pkcs8, "MII", "M*I"), PemKeyFault::kUndecodable, 0},
      {"a line left out", Replace(pkcs8, pkcs8.substr(28, 65), ""), PemKeyFault::kUndecodable, 0},
      {"PKCS #1 body under the PKCS #8 label",
       Replace(Replace(pkcs1, "BEGIN RSA", "BEGIN"), "END RSA", "END"),
       PemKeyFault::kUndecodable, 0},
      {"PKCS #8 body under the PKCS #1 label",
       Replace(Replace(pkcs8, "BEGIN PRIVATE", "BEGIN RSA PRIVATE"), "END PRIVATE",
               "END RSA PRIVATE"),
       PemKeyFault::kUndecodable, 0},
      {"a public key under the PKCS #1 label",
       Replace(Replace(public_key, "BEGIN PUBLIC", "BEGIN RSA PRIVATE"), "END PUBLIC",
               "END RSA PRIVATE"),
       PemKeyFault::kUndecodable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PemPrivateKey key = Read(c.text);
    EXPECT_EQ(c.fault, key.fault);
    EXPECT_EQ(c.bits, key.modulus_bits);
    // The RSAPrivateKey: a SEQUENCE of 600 bytes or so, whatever the form.
    EXPECT_EQ(c.fault == PemKeyFault::kNone, !key.der.empty());
    if (!key.der.empty()) {
      EXPECT_EQ(0x30, key.der[0]);
      EXPECT_GT(key.der.size(), 600u);
    }
  }
}

// Every cut of a key short of its END line's line end is refused.
TEST(PemPrivateKey, CutKeysAreRefused) {
  const std::string pkcs8 = TestData("test-signing-key.pem");
  for (size_t length = 0; length + 1 < pkcs8.size(); ++length) {
    EXPECT_NE(PemKeyFault::kNone, Read(pkcs8.substr(0, length)).fault) << length;
  }
}

}  // namespace

}  // namespace morvale
