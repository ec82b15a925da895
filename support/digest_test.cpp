// The salted chunk digest and the signature check, against the platform's
// crypto library called directly and signatures made with the test key; the
// SHA-256 of DATA bytes against the standard's test vectors.
#include "morvale/support/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin_keys.h"
#include "tests/test_crypto.h"
#include "tests/test_support.h"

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

// The SHA-256 of `size` bytes of `source` from `offset`, as hex; the outcome
// in `outcome`.
std::string RangeHex(const DataSource& source, uint64_t offset, uint32_t size,
                      RangeDigest* outcome, uint32_t* read, const CancelToken* cancel = nullptr) {
  std::vector<uint8_t> buffer;
  uint8_t digest[kSha256Size] = {};
  *outcome = Sha256OfRange(source, offset, size, &buffer, digest, read, cancel);
  return Hex(digest, sizeof digest);
}

// The vectors of FIPS 180-2: none, "abc", and a million 'a', which spans
// several pieces of a file's reads; the same bytes in memory and in a file,
// and inside a larger run.
TEST(Sha256OfRange, StandardVectorsFromMemoryAndFile) {
  const std::string million(1000000, 'a');
  const std::string data = "xyz" + million + "abc";
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("data"), data));
  DataSource file;
  ASSERT_TRUE(OpenDataSource(Reporter(), Wide(dir.Join("data")), &file).ok());
  const DataSource memory =
      MemorySource(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
  struct Case {
    uint64_t offset;
    uint32_t size;
    const char* sha256;
  };
  const Case cases[] = {
      {0, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {data.size() - 3, 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {3, 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  const DataSource* const sources[] = {&memory, &file};
  for (const DataSource* source : sources) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sha256);
      RangeDigest outcome = RangeDigest::kCryptoFailed;
      uint32_t read = 7;
      EXPECT_EQ(c.sha256, RangeHex(*source, c.offset, c.size, &outcome, &read));
      EXPECT_EQ(RangeDigest::kDone, outcome);
      EXPECT_EQ(c.size, read);
    }
  }
}

// A DATA that ends inside the run (cut short since it was opened) says how
// far it could be read; a cancelled token stops before the next piece.
TEST(Sha256OfRange, ShortDataAndCancel) {
  const std::string data(600000, 'q');
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("data"), data));
  DataSource file;
  ASSERT_TRUE(OpenDataSource(Reporter(), Wide(dir.Join("data")), &file).ok());
  ASSERT_TRUE(ResizeFile(dir.Join("data"), 300000));
  const DataSource memory =
      MemorySource(reinterpret_cast<const uint8_t*>(data.data()), 300000);
  const DataSource* const sources[] = {&memory, &file};
  for (const DataSource* source : sources) {
    RangeDigest outcome = RangeDigest::kDone;
    uint32_t read = 0;
    RangeHex(*source, 100000, 400000, &outcome, &read);
    EXPECT_EQ(RangeDigest::kShortRead, outcome);
    EXPECT_EQ(200000u, read);
  }
  CancelToken cancel;
  cancel.Cancel();
  RangeDigest outcome = RangeDigest::kDone;
  uint32_t read = 1;
  RangeHex(memory, 0, 1000, &outcome, &read, &cancel);
  EXPECT_EQ(RangeDigest::kCancelled, outcome);
  EXPECT_EQ(0u, read);
}

}  // namespace

}  // namespace morvale
