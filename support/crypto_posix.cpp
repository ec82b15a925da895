// The platform's cryptography on POSIX: OpenSSL's libcrypto for SHA-1,
// SHA-256 and RSA.
#include "morvale/support/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "morvale/support/digest.h"

namespace morvale {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};

// The RSA public key of a PUBLICKEYBLOB: exponent at 16, modulus at 20,
// both least significant byte first.
std::unique_ptr<EVP_PKEY, PkeyFree> ImportPublicKeyBlob(const uint8_t* blob) {
  uint8_t modulus[128];
  for (size_t i = 0; i < sizeof modulus; ++i) modulus[i] = blob[20 + 127 - i];
  const uint32_t exponent = uint32_t{blob[16]} | uint32_t{blob[17]} << 8 |
                            uint32_t{blob[18]} << 16 | uint32_t{blob[19]} << 24;

  std::unique_ptr<BIGNUM, BnFree> n(BN_bin2bn(modulus, sizeof modulus, nullptr));
  std::unique_ptr<BIGNUM, BnFree> e(BN_new());
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!n || !e || !bld || !BN_set_word(e.get(), exponent) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

}  // namespace

bool ComputeSha1(const ByteRun* runs, size_t count, uint8_t digest[20]) {
  // Fetched once for the whole run: EVP_sha1() would be looked up again at
  // every init, under a lock that every digesting thread then waits for.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (sha1 == nullptr || !ctx || EVP_DigestInit_ex(ctx.get(), sha1, nullptr) != 1) return false;
  for (size_t i = 0; i < count; ++i) {
    if (EVP_DigestUpdate(ctx.get(), runs[i].data, runs[i].size) != 1) return false;
  }
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return false;
  return length == 20;
}

struct Sha256Hasher::State {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx;
  bool ok = false;  // every step so far succeeded
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  // Fetched once, as SHA-1 is above.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  state_->ctx.reset(EVP_MD_CTX_new());
  state_->ok = sha256 != nullptr && state_->ctx &&
               EVP_DigestInit_ex(state_->ctx.get(), sha256, nullptr) == 1;
}

Sha256Hasher::~Sha256Hasher() = default;

bool Sha256Hasher::Update(const uint8_t* data, size_t size) {
  state_->ok = state_->ok && (size == 0 || EVP_DigestUpdate(state_->ctx.get(), data, size) == 1);
  return state_->ok;
}

bool Sha256Hasher::Finish(uint8_t digest[32]) {
  unsigned int length = 0;
  state_->ok = state_->ok && EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) == 1 &&
               length == 32;
  return state_->ok;
}

bool VerifyRsaSha1Signature(const uint8_t* data, size_t size,
                            const uint8_t* signature, const uint8_t* key_blob) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key = ImportPublicKeyBlob(key_blob);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) {
    return false;
  }
  uint8_t big_endian[kSignatureSize];
  for (size_t i = 0; i < sizeof big_endian; ++i) big_endian[i] = signature[127 - i];
  return EVP_DigestVerify(ctx.get(), big_endian, sizeof big_endian, data, size) == 1;
}

struct SigningKey {
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
  uint8_t modulus[kModulusSize];
};

const uint8_t* PublicModulusOf(const SigningKey& key) { return key.modulus; }

std::shared_ptr<const SigningKey> ImportSigningKey(const uint8_t* der, size_t size,
                                                   const uint8_t modulus[kModulusSize]) {
  const unsigned char* next = der;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &next, static_cast<long>(size)));
  if (!key || next != der + size) return nullptr;
  auto signing = std::make_shared<SigningKey>();
  signing->key = std::move(key);
  std::copy(modulus, modulus + kModulusSize, signing->modulus);
  return signing;
}

bool SignRsaSha1(const SigningKey& key, const uint8_t* data, size_t size,
                 uint8_t signature[128]) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  uint8_t big_endian[kSignatureSize];
  size_t length = sizeof big_endian;
  if (!ctx ||
      EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), big_endian, &length, data, size) != 1 ||
      length != sizeof big_endian) {
    return false;
  }
  for (size_t i = 0; i < sizeof big_endian; ++i) signature[i] = big_endian[127 - i];
  return true;
}

}  // namespace morvale
