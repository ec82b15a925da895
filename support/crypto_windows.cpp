// The platform's cryptography on Windows: CryptoAPI for SHA-1, SHA-256 and
// RSA, a context kept by each thread for hashing.
#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <memory>

#include "morvale/support/crypto.h"

#include "morvale/support/digest.h"

namespace morvale {

namespace {

// Handles that are released when they go out of scope.
struct ScopedProvider {
  HCRYPTPROV handle = 0;
  ~ScopedProvider() {
    if (handle != 0) CryptReleaseContext(handle, 0);
  }
};
struct ScopedHash {
  HCRYPTHASH handle = 0;
  ~ScopedHash() {
    if (handle != 0) CryptDestroyHash(handle);
  }
};
struct ScopedKey {
  HCRYPTKEY handle = 0;
  ~ScopedKey() {
    if (handle != 0) CryptDestroyKey(handle);
  }
};

// A context of its own, of the provider type `type`. CRYPT_VERIFYCONTEXT
// needs no key container, so it works where no container was ever created;
// keys imported into it go with it.
bool AcquireProvider(ScopedProvider* provider, DWORD type = PROV_RSA_FULL) {
  if (CryptAcquireContextA(&provider->handle, nullptr, nullptr, type, CRYPT_VERIFYCONTEXT)) {
    return true;
  }
  provider->handle = 0;
  return false;
}

// This thread's context for hashing and public-key checks, acquired at its
// first use and released when the thread ends: acquiring one costs far more
// than hashing a chunk, and a run digests thousands. 0 when none can be had;
// the next call tries again.
HCRYPTPROV ThreadProvider() {
  thread_local ScopedProvider provider;
  if (provider.handle == 0) AcquireProvider(&provider);
  return provider.handle;
}

// The same for SHA-256, which the RSA-and-AES provider has and the full RSA
// provider of SHA-1 and the signatures does not.
HCRYPTPROV ThreadSha256Provider() {
  thread_local ScopedProvider provider;
  if (provider.handle == 0) AcquireProvider(&provider, PROV_RSA_AES);
  return provider.handle;
}

// Feeds `size` bytes to the hash, in pieces that a DWORD can count.
bool HashBytes(HCRYPTHASH hash, const uint8_t* data, size_t size) {
  do {
    const DWORD piece = size < 0x40000000 ? static_cast<DWORD>(size) : 0x40000000;
    if (!CryptHashData(hash, data, piece, 0)) return false;
    data += piece;
    size -= piece;
  } while (size > 0);
  return true;
}

// Finishes the hash into `digest`; true when the value is 20 bytes long.
bool FinishSha1(HCRYPTHASH hash, uint8_t digest[20]) {
  DWORD length = 20;
  return CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == 20;
}
}  // namespace

struct Sha256Hasher::State {
  ScopedHash hash;
  bool ok = false;  // every step so far succeeded
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  const HCRYPTPROV provider = ThreadSha256Provider();
  state_->ok = provider != 0 && CryptCreateHash(provider, CALG_SHA_256, 0, 0, &state_->hash.handle);
  if (!state_->ok) state_->hash.handle = 0;
}

Sha256Hasher::~Sha256Hasher() = default;

bool Sha256Hasher::Update(const uint8_t* data, size_t size) {
  state_->ok = state_->ok && (size == 0 || HashBytes(state_->hash.handle, data, size));
  return state_->ok;
}

bool Sha256Hasher::Finish(uint8_t digest[32]) {
  DWORD length = 32;
  state_->ok = state_->ok &&
               CryptGetHashParam(state_->hash.handle, HP_HASHVAL, digest, &length, 0) &&
               length == 32;
  return state_->ok;
}

bool ComputeSha1(const ByteRun* runs, size_t count, uint8_t digest[20]) {
  const HCRYPTPROV provider = ThreadProvider();
  ScopedHash hash;
  if (provider == 0 || !CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash.handle)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!HashBytes(hash.handle, runs[i].data, runs[i].size)) return false;
  }
  return FinishSha1(hash.handle, digest);
}

bool VerifyRsaSha1Signature(const uint8_t* data, size_t size,
                            const uint8_t* signature, const uint8_t* key_blob) {
  const HCRYPTPROV provider = ThreadProvider();
  ScopedKey key;
  ScopedHash hash;
  uint8_t digest[20];
  if (provider == 0 ||
      !CryptImportKey(provider, key_blob, kPublicKeyBlobSize, 0, 0, &key.handle) ||
      !CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash.handle) ||
      !HashBytes(hash.handle, data, size) || !FinishSha1(hash.handle, digest)) {
    return false;
  }
  // The description is a legacy parameter and must be null.
  return CryptVerifySignatureA(hash.handle, signature, kSignatureSize, key.handle,
                               nullptr, 0) != FALSE;
}

// The key lives in an ephemeral context of its own, which is released after
// the key (members go in reverse order).
struct SigningKey {
  ScopedProvider provider;
  ScopedKey key;
  uint8_t modulus[kModulusSize];
};

const uint8_t* PublicModulusOf(const SigningKey& key) { return key.modulus; }

std::shared_ptr<const SigningKey> ImportSigningKey(const uint8_t* der, size_t size,
                                                   const uint8_t modulus[kModulusSize]) {
  BYTE* blob = nullptr;
  DWORD blob_size = 0;
  if (size > MAXDWORD ||
      !CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, der,
                           static_cast<DWORD>(size), CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob,
                           &blob_size)) {
    return nullptr;
  }
  auto signing = std::make_shared<SigningKey>();
  std::copy(modulus, modulus + kModulusSize, signing->modulus);
  bool imported = false;
  if (blob_size >= sizeof(BLOBHEADER)) {
    // A PRIVATEKEYBLOB of an exchange key as decoded; this one only signs.
    reinterpret_cast<BLOBHEADER*>(blob)->aiKeyAlg = CALG_RSA_SIGN;
    imported = AcquireProvider(&signing->provider) &&
               CryptImportKey(signing->provider.handle, blob, blob_size, 0, 0,
                              &signing->key.handle);
  }
  SecureZeroMemory(blob, blob_size);
  LocalFree(blob);
  if (!imported) return nullptr;
  return signing;
}

bool SignRsaSha1(const SigningKey& key, const uint8_t* data, size_t size,
                 uint8_t signature[128]) {
  ScopedHash hash;
  DWORD length = kSignatureSize;
  // The signature comes out least significant byte first, as the TOC keeps it.
  return CryptCreateHash(key.provider.handle, CALG_SHA1, 0, 0, &hash.handle) &&
         HashBytes(hash.handle, data, size) &&
         CryptSignHashA(hash.handle, AT_SIGNATURE, nullptr, 0, signature, &length) &&
         length == kSignatureSize;
}

}  // namespace morvale
