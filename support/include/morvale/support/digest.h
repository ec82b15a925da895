// The salted SHA-1 of a DATA chunk, and the RSA signatures of a TOC: their
// check and, with a signing key, their making. Each takes the key set of the
// package (BuiltinKeys() unless a keys file gave another). And the SHA-256
// of a resource's bytes, read from its DATA.
#pragma once

#include <cstdint>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/support/files.h"
#include "morvale/support/key_text.h"

namespace morvale {

constexpr uint32_t kDigestSize = 20;
constexpr uint32_t kSignatureSize = 128;
constexpr uint32_t kPublicKeyBlobSize = 148;
constexpr uint32_t kSha256Size = 32;

// SHA-1 over the 16-byte salt of `keys` followed by `data`. False when the
// platform's crypto failed; `digest` is then not to be used.
bool SaltedSha1(const KeySet& keys, const uint8_t* data, uint32_t length,
                uint8_t digest[kDigestSize]);

// True only when `signature` (128 bytes, least significant byte first) is a
// valid PKCS #1 v1.5 SHA-1 signature of `data` under the public key of `keys`.
bool VerifyEncryptionSignature(const KeySet& keys, const uint8_t* data, uint32_t length,
                               const uint8_t signature[kSignatureSize]);

// The PKCS #1 v1.5 SHA-1 signature of `data` with the signing key of `keys`,
// least significant byte first, as the TOC stores it. False when `keys` has
// no signing key, the platform's crypto failed, or the signature does not
// verify under the signing key's public half.
bool SignEncryptionSignature(const KeySet& keys, const uint8_t* data, uint32_t length,
                             uint8_t signature[kSignatureSize]);

// The public key of `keys` as a 148-byte PUBLICKEYBLOB: type 6, version 2,
// CALG_RSA_SIGN, "RSA1", 1024 bits, exponent 65537, modulus LSB first.
void BuildPublicKeyBlob(const KeySet& keys, uint8_t blob[kPublicKeyBlobSize]);

// What became of the SHA-256 of a run of DATA bytes.
enum class RangeDigest {
  kDone,          // `digest` holds it
  kShortRead,     // the DATA ended early: `*read` bytes could be read
  kCryptoFailed,  // the platform's crypto failed
  kCancelled,     // `cancel` was cancelled between two pieces
};

// The SHA-256 of the `size` bytes of `source` from `offset`. A file is read
// by position in pieces through `buffer` (grown to at most a piece), memory
// digested where it lies; `cancel` (may be null) is asked between pieces,
// so that a resource of gigabytes stops within a fraction of a second.
RangeDigest Sha256OfRange(const DataSource& source, uint64_t offset, uint32_t size,
                          std::vector<uint8_t>* buffer, uint8_t digest[kSha256Size],
                          uint32_t* read, const CancelToken* cancel = nullptr);

}  // namespace morvale
