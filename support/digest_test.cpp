// The salted chunk digest and the signature check, against the platform's
// crypto library called directly and signatures made with the test key.
#include "morvale/support/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin_keys.h"
#include "tests/test_crypto.h"

namespace morvale {

namespace {

std::vector<uint8_t> Sha1Of(const std::vector<uint8_t>& bytes) {
  return ReferenceSha1(bytes.data(), bytes.size());
}

std::vector<uint8_t> Concat(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size) {
  std::vector<uint8_t> out(a, a + a_size);
  out.insert(out.end(), b, b + b_size);
  return out;
}

std::vector<uint8_t> Salted(const uint8_t* data, uint32_t length) {
  std::vector<uint8_t> digest(kDigestSize);
  EXPECT_TRUE(SaltedSha1(BuiltinKeys(), data, length, digest.data()));
  return digest;
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 0x12345678;
  for (uint8_t& b : bytes) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

TEST(SaltedSha1, SaltComesFirst) {
  const std::vector<uint8_t> chunk = Pattern(1000);
  const std::vector<uint8_t> got = Salted(chunk.data(), 1000);
  EXPECT_EQ(Sha1Of(Concat(kBuiltinSalt, 16, chunk.data(), chunk.size())), got);
  EXPECT_NE(Sha1Of(Concat(chunk.data(), chunk.size(), kBuiltinSalt, 16)), got);
  EXPECT_NE(Sha1Of(chunk), got);
  // The empty chunk is the salt alone.
  EXPECT_EQ(Sha1Of(std::vector<uint8_t>(kBuiltinSalt, kBuiltinSalt + 16)),
            Salted(chunk.data(), 0));
}

TEST(SaltedSha1, ShortLastChunkCoversOnlyItsBytes) {
  const std::vector<uint8_t> data = Pattern(0x50000 + 7);
  const uint8_t* last = data.data() + 0x50000;
  const std::vector<uint8_t> got = Salted(last, 7);
  EXPECT_EQ(Sha1Of(Concat(kBuiltinSalt, 16, last, 7)), got);
  std::vector<uint8_t> padded(last, last + 7);
  padded.resize(0x50000, 0);
  EXPECT_NE(Sha1Of(Concat(kBuiltinSalt, 16, padded.data(), padded.size())), got);
  // A full chunk goes in whole.
  EXPECT_EQ(Sha1Of(Concat(kBuiltinSalt, 16, data.data(), 0x50000)),
            Salted(data.data(), 0x50000));
}

// The blob carries the public key of tests/data/test-signing-key.pub.pem
// (the default build setting), modulus least significant byte first.
TEST(PublicKeyBlob, LayoutAndTestKey) {
  uint8_t blob[kPublicKeyBlobSize];
  BuildPublicKeyBlob(BuiltinKeys(), blob);
  const uint8_t head[20] = {0x06, 0x02, 0, 0, 0x00, 0x24, 0, 0, 'R', 'S',
                            'A',  '1',  0, 4, 0,    0,    1, 0, 1, 0};
  EXPECT_EQ(0, std::memcmp(head, blob, sizeof head));

  EXPECT_EQ(TestPublicKeyModulus(), std::vector<uint8_t>(blob + 20, blob + 20 + 128))
      << "the built-in key is not the test key; signature tests need the default build";
}

TEST(VerifyEncryptionSignature, TestKeySignatures) {
  const std::vector<uint8_t> data = Pattern(300);
  const std::vector<uint8_t> signature = SignWithTestKey(data.data(), data.size());
  ASSERT_EQ(kSignatureSize, signature.size());
  EXPECT_TRUE(VerifyEncryptionSignature(BuiltinKeys(), data.data(), 300, signature.data()));

  const std::vector<uint8_t> big_endian(signature.rbegin(), signature.rend());
  EXPECT_FALSE(VerifyEncryptionSignature(BuiltinKeys(), data.data(), 300, big_endian.data()));

  std::vector<uint8_t> other = data;
  other[299] ^= 1;
  EXPECT_FALSE(VerifyEncryptionSignature(BuiltinKeys(), other.data(), 300, signature.data()));
  EXPECT_FALSE(VerifyEncryptionSignature(BuiltinKeys(), data.data(), 299, signature.data()));

  std::vector<uint8_t> flipped = signature;
  flipped[0] ^= 1;
  EXPECT_FALSE(VerifyEncryptionSignature(BuiltinKeys(), data.data(), 300, flipped.data()));

  // A signature with no salt involved: over the empty range as well.
  const std::vector<uint8_t> empty_signature = SignWithTestKey(data.data(), 0);
  EXPECT_TRUE(VerifyEncryptionSignature(BuiltinKeys(), data.data(), 0, empty_signature.data()));
}

TEST(VerifyEncryptionSignature, FillDoesNotVerify) {
  const std::vector<uint8_t> data = Pattern(64);
  for (int fill : {0x00, 0xEC, 0xB1, 0xFF}) {
    SCOPED_TRACE(fill);
    const std::vector<uint8_t> signature(kSignatureSize, static_cast<uint8_t>(fill));
    EXPECT_FALSE(VerifyEncryptionSignature(BuiltinKeys(), data.data(), 64, signature.data()));
  }
}

}  // namespace

}  // namespace morvale
