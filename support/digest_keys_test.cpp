// The digest and the signatures under key sets other than the built-in one,
// signing among them, and digests on many threads at once. Known answers
// come from OpenSSL's command line; the tests use the program's own crypto
// only, so that they build and run on Windows as they do here.
#include "morvale/support/crypto.h"
#include "morvale/support/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "morvale/support/pem_private_key.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// `keys` with the signing key of the PEM file `name` in tests/data.
KeySet WithSigningKey(KeySet keys, const std::string& name) {
  const std::string text = TestData(name);
  const PemPrivateKey key = ReadPemPrivateKey(Bytes(text), text.size());
  EXPECT_EQ(PemKeyFault::kNone, key.fault) << name;
  keys.signing_key = ImportSigningKey(key.der.data(), key.der.size(), key.modulus.data());
  EXPECT_NE(nullptr, keys.signing_key) << name;
  return keys;
}

// The keys of tests/data/other-keys.txt: another salt and modulus.
KeySet OtherKeys() {
  const std::string text = TestData("other-keys.txt");
  KeySet keys;
  EXPECT_EQ(KeyTextFault::kNone, ParseKeyText(Bytes(text), text.size(), &keys).fault);
  return keys;
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// `openssl dgst -sha1` of each key set's salt followed by "abc".
TEST(KeySetDigest, SaltOfTheKeySet) {
  const std::string abc = "abc";
  uint8_t digest[kDigestSize];
  ASSERT_TRUE(SaltedSha1(BuiltinKeys(), Bytes(abc), 3, digest));
  EXPECT_EQ("3f9d7dd74112fe4d0f4cfcdc36bd02f0eb6d14af", Hex(digest, sizeof digest));
  ASSERT_TRUE(SaltedSha1(OtherKeys(), Bytes(abc), 3, digest));
  EXPECT_EQ("972645b170e62fafca72e067fdf1fee043a8bba6", Hex(digest, sizeof digest));
}

// PKCS #1 v1.5 signatures are deterministic: `openssl dgst -sha1 -sign` of
// "abc" with the test key, stored least significant byte first.
TEST(KeySetSignature, KnownSignatureLeastSignificantByteFirst) {
  const KeySet keys = WithSigningKey(BuiltinKeys(), "test-signing-key.pem");
  const std::string big_endian =
      "10f25cffc59914422744f09031672ede31d7b0b84b3a0986549beccd81bb2d21"
      "c1c0317614fc6136e23ad356bb5ac22a7a732251a590a37e56e3435f224e5ea4"
      "ae99068196d03e2d904ec4e83b3ed97141c59baf99cfe18cd2a1262e9e64e2d2"
      "c7ce6064701922412eedb82b203fe1594db8a17cf8d4437fa882f013cc567baf";
  uint8_t signature[kSignatureSize];
  ASSERT_TRUE(SignEncryptionSignature(keys, Bytes(std::string("abc")), 3, signature));
  const std::vector<uint8_t> reversed(std::rbegin(signature), std::rend(signature));
  EXPECT_EQ(big_endian, Hex(reversed.data(), reversed.size()));
}

// Each signature is checked under the key's own public half once it is
// made: a key whose private numbers do not agree with its public ones, which
// the platform signs with all the same, makes none.
TEST(KeySetSignature, ASignatureThatDoesNotVerifyIsNoneMade) {
  const std::string text = TestData("wrong-exponents-key.pem");
  const PemPrivateKey key = ReadPemPrivateKey(Bytes(text), text.size());
  ASSERT_EQ(PemKeyFault::kNone, key.fault);
  KeySet keys;
  keys.signing_key = ImportSigningKey(key.der.data(), key.der.size(), key.modulus.data());
  if (keys.signing_key == nullptr) GTEST_SKIP() << "this platform's crypto refuses the key";
  uint8_t signature[kSignatureSize];
  EXPECT_FALSE(SignEncryptionSignature(keys, Bytes(std::string("abc")), 3, signature));
}

TEST(KeySetSignature, RoundTrip) {
  const std::vector<uint8_t> data = Pattern(300, 7);
  const struct {
    const char* name;
    KeySet keys;   // with the signing key
    KeySet other;  // whose public key is another
  } cases[] = {
      {"test key, PKCS #8", WithSigningKey(BuiltinKeys(), "test-signing-key.pem"), OtherKeys()},
      {"other key, PKCS #1", WithSigningKey(OtherKeys(), "other-signing-key.pem"), BuiltinKeys()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t signature[kSignatureSize];
    ASSERT_TRUE(SignEncryptionSignature(c.keys, data.data(), 300, signature));
    EXPECT_TRUE(VerifyEncryptionSignature(c.keys, data.data(), 300, signature));
    EXPECT_FALSE(VerifyEncryptionSignature(c.other, data.data(), 300, signature));
    EXPECT_FALSE(VerifyEncryptionSignature(c.keys, data.data(), 299, signature));
    std::vector<uint8_t> tampered = data;
    tampered[123] ^= 0x10;
    EXPECT_FALSE(VerifyEncryptionSignature(c.keys, tampered.data(), 300, signature));
    signature[64] ^= 1;
    EXPECT_FALSE(VerifyEncryptionSignature(c.keys, data.data(), 300, signature));

    uint8_t empty[kSignatureSize];
    ASSERT_TRUE(SignEncryptionSignature(c.keys, data.data(), 0, empty));
    EXPECT_TRUE(VerifyEncryptionSignature(c.keys, data.data(), 0, empty));
  }
  uint8_t signature[kSignatureSize];
  EXPECT_FALSE(SignEncryptionSignature(BuiltinKeys(), data.data(), 300, signature))
      << "no signing key";
}

// Many chunks digested on many threads at once, each thread reusing what it
// set up for its first, give what one thread gives.
TEST(KeySetDigest, ManyThreadsDigestAsOne) {
  constexpr size_t kChunks = 96;
  constexpr size_t kThreads = 16;
  std::vector<std::vector<uint8_t>> chunks;
  for (size_t i = 0; i < kChunks; ++i) {
    chunks.push_back(Pattern(i % 8 == 0 ? 0x50000 : i * 977, static_cast<uint32_t>(i)));
  }
  const KeySet keys[] = {BuiltinKeys(), OtherKeys()};
  auto digest_all = [&](size_t first, size_t step, std::vector<std::string>* digests) {
    for (size_t i = first; i < kChunks; i += step) {
      uint8_t digest[kDigestSize];
      const std::vector<uint8_t>& chunk = chunks[i];
      const bool ok = SaltedSha1(keys[i % 2], chunk.data(), static_cast<uint32_t>(chunk.size()),
                                 digest);
      (*digests)[i] = ok ? Hex(digest, sizeof digest) : "failed";
    }
  };
  std::vector<std::string> one(kChunks);
  digest_all(0, 1, &one);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> many(kChunks);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) threads.emplace_back(digest_all, t, kThreads, &many);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(one, many);
  }
  for (const std::string& digest : one) EXPECT_NE("failed", digest);
}

}  // namespace

}  // namespace morvale
