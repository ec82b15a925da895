// The salted chunk digest and the signatures over the platform's crypto.
#include "morvale/support/digest.h"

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

}  // namespace morvale
