// The platform's cryptography: SHA-1, SHA-256, and RSA signatures over SHA-1
// checked with a public key and made with a private one. On POSIX OpenSSL's
// libcrypto, on Windows CryptoAPI. Part of the platform seam
// (system_text.h); digest.h builds the package's digests and signatures on
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "morvale/keys.h"

namespace morvale {

// SHA-1 over the concatenation of `count` byte runs into `digest`.
// False when the platform's crypto fails.
struct ByteRun {
  const uint8_t* data;
  size_t size;
};
bool ComputeSha1(const ByteRun* runs, size_t count, uint8_t digest[20]);

// SHA-256 of bytes handed over in pieces: Update as often as they come,
// then Finish once. Either is false when the platform's crypto fails, and
// the digest is then not to be used. One thread uses a hasher, the one that
// made it.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  bool Update(const uint8_t* data, size_t size);
  bool Finish(uint8_t digest[32]);

 private:
  struct State;  // the platform's: only its source knows what it holds
  std::unique_ptr<State> state_;
};

// True only when `signature` (128 bytes, least significant byte first) is a
// PKCS #1 v1.5 RSA signature over SHA-1(`data`) under the key of the 148-byte
// PUBLICKEYBLOB `key_blob`. False for a bad signature or a platform failure.
bool VerifyRsaSha1Signature(const uint8_t* data, size_t size,
                            const uint8_t* signature, const uint8_t* key_blob);

// SigningKey (keys.h), an RSA private key held by the platform's crypto, for
// signing: only the platform's source knows what it holds. One thread at a
// time signs with it.

// Imports the PKCS #1 RSAPrivateKey `der` (as ReadPemPrivateKey gives it: two
// primes, a 1024-bit modulus), whose modulus is `modulus` (most significant
// byte first). Null when the platform's crypto refuses it.
std::shared_ptr<const SigningKey> ImportSigningKey(const uint8_t* der, size_t size,
                                                   const uint8_t modulus[kModulusSize]);

// The modulus of the key's public half, most significant byte first.
const uint8_t* PublicModulusOf(const SigningKey& key);

// Writes the PKCS #1 v1.5 RSA signature over SHA-1(`data`) with `key` to
// `signature`, 128 bytes least significant byte first. False when the
// platform's crypto fails.
bool SignRsaSha1(const SigningKey& key, const uint8_t* data, size_t size,
                 uint8_t signature[128]);

}  // namespace morvale
