// The salted SHA-1 of a DATA chunk and the RSA check of a TOC signature, with
// the built-in salt and public key (build settings, see builtin_keys.h.in).
#pragma once

#include <cstdint>

namespace morvale {

constexpr uint32_t kDigestSize = 20;
constexpr uint32_t kSignatureSize = 128;
constexpr uint32_t kPublicKeyBlobSize = 148;

// SHA-1 over the built-in 16-byte salt followed by `data`. False when the
// platform's crypto failed; `digest` is then not to be used.
bool SaltedSha1(const uint8_t* data, uint32_t length, uint8_t digest[kDigestSize]);

// True only when `signature` (128 bytes, least significant byte first) is a
// valid PKCS #1 v1.5 SHA-1 signature of `data` under the built-in public key.
bool VerifyEncryptionSignature(const uint8_t* data, uint32_t length,
                               const uint8_t signature[kSignatureSize]);

// The built-in public key as a 148-byte PUBLICKEYBLOB: type 6, version 2,
// CALG_RSA_SIGN, "RSA1", 1024 bits, exponent 65537, modulus LSB first.
void BuildPublicKeyBlob(uint8_t blob[kPublicKeyBlobSize]);

}  // namespace morvale
