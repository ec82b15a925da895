// The salted chunk digest, the signatures and the SHA-256 of DATA bytes over
// the platform's crypto.
#include "morvale/support/digest.h"

#include <algorithm>
#include <cstring>

#include "morvale/support/crypto.h"

namespace morvale {

bool SaltedSha1(const KeySet& keys, const uint8_t* data, uint32_t length,
                uint8_t digest[kDigestSize]) {
  const ByteRun runs[] = {{keys.salt.data(), keys.salt.size()}, {data, length}};
  return ComputeSha1(runs, 2, digest);
}

namespace {

// The PUBLICKEYBLOB of the modulus `modulus` (most significant byte first).
void BuildBlob(const uint8_t* modulus, uint8_t blob[kPublicKeyBlobSize]) {
  static const uint8_t kHead[20] = {
      0x06, 0x02, 0x00, 0x00,  // PUBLICKEYBLOB, version 2, reserved
      0x00, 0x24, 0x00, 0x00,  // CALG_RSA_SIGN
      'R',  'S',  'A',  '1',   // magic
      0x00, 0x04, 0x00, 0x00,  // 1024 bits
      0x01, 0x00, 0x01, 0x00,  // exponent 65537
  };
  std::memcpy(blob, kHead, sizeof kHead);
  for (size_t i = 0; i < kModulusSize; ++i) blob[20 + i] = modulus[kModulusSize - 1 - i];
}

}  // namespace

void BuildPublicKeyBlob(const KeySet& keys, uint8_t blob[kPublicKeyBlobSize]) {
  BuildBlob(keys.modulus.data(), blob);
}

bool VerifyEncryptionSignature(const KeySet& keys, const uint8_t* data, uint32_t length,
                               const uint8_t signature[kSignatureSize]) {
  uint8_t blob[kPublicKeyBlobSize];
  BuildPublicKeyBlob(keys, blob);
  return VerifyRsaSha1Signature(data, length, signature, blob);
}

bool SignEncryptionSignature(const KeySet& keys, const uint8_t* data, uint32_t length,
                             uint8_t signature[kSignatureSize]) {
  if (keys.signing_key == nullptr || !SignRsaSha1(*keys.signing_key, data, length, signature)) {
    return false;
  }
  // A key whose numbers do not agree signs all the same, with signatures
  // that fail: each is checked under the key's own public half.
  uint8_t blob[kPublicKeyBlobSize];
  BuildBlob(PublicModulusOf(*keys.signing_key), blob);
  return VerifyRsaSha1Signature(data, length, signature, blob);
}

// A piece of a file read at a time: small enough to be digested from the
// cache it was just copied into, large enough that the reads cost little.
constexpr uint32_t kDigestPiece = 256 * 1024;

RangeDigest Sha256OfRange(const DataSource& source, uint64_t offset, uint32_t size,
                          std::vector<uint8_t>* buffer, uint8_t digest[kSha256Size],
                          uint32_t* read, const CancelToken* cancel) {
  *read = 0;
  Sha256Hasher hasher;
  uint32_t done = 0;
  while (done < size) {
    if (cancel != nullptr && cancel->cancelled()) return RangeDigest::kCancelled;
    const uint32_t piece = std::min(size - done, kDigestPiece);
    const uint8_t* bytes = nullptr;
    size_t got = 0;
    if (source.file == nullptr) {
      // In memory: digested where it lies, within the bytes there are.
      const uint64_t at = offset + done;
      got = at >= source.size ? 0 : static_cast<size_t>(std::min<uint64_t>(piece, source.size - at));
      bytes = source.bytes + (got != 0 ? at : 0);
    } else {
      if (buffer->size() < piece) buffer->resize(piece);
      got = ReadAt(source, offset + done, buffer->data(), piece);
      bytes = buffer->data();
    }
    if (got != 0 && !hasher.Update(bytes, got)) return RangeDigest::kCryptoFailed;
    done += static_cast<uint32_t>(got);
    *read = done;
    if (got < piece) return RangeDigest::kShortRead;
  }
  return hasher.Finish(digest) ? RangeDigest::kDone : RangeDigest::kCryptoFailed;
}

}  // namespace morvale
