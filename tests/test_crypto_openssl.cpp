// The tests' SHA-1 and test key through libcrypto.
#include "tests/test_crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

#include "morvale/support/digest.h"
#include "test_keys.h"

namespace morvale {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Reads one key from its PEM text with `read` (a PEM_read_bio_* function).
Key ReadKey(const char* pem, EVP_PKEY* (*read)(BIO*, EVP_PKEY**, pem_password_cb*, void*)) {
  // The length -1 makes the BIO read up to the terminating NUL. It reads `pem` in place, so the
  // text has to outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem, -1), BIO_free);
  Key key(bio ? read(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  if (!key) throw std::runtime_error("cannot read the test key");
  return key;
}

EVP_PKEY* TestKey() {
  // Parsed on the first call and kept for the rest of the run. Callers borrow the pointer and must
  // not free it; if reading throws, the next call tries again.
  static const Key key = ReadKey(kTestSigningKeyPem, PEM_read_bio_PrivateKey);
  return key.get();
}

}  // namespace

std::vector<uint8_t> ReferenceSha1(const uint8_t* data, size_t size) {
  std::vector<uint8_t> digest(SHA_DIGEST_LENGTH);
  SHA1(data, size, digest.data());
  return digest;
}

std::vector<uint8_t> SignWithTestKey(const uint8_t* data, size_t size) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                              EVP_MD_CTX_free);
  std::vector<uint8_t> signature(256);
  // Goes in as the buffer's capacity and comes out as the number of bytes written, which is then
  // checked against kSignatureSize.
  size_t length = signature.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, TestKey()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, data, size) != 1 ||
      length != kSignatureSize) {
    throw std::runtime_error("signing failed");
  }
  signature.resize(length);
  // libcrypto writes an RSA signature most significant byte first, so it is reversed into the
  // order the header promises.
  return std::vector<uint8_t>(signature.rbegin(), signature.rend());
}

std::vector<uint8_t> TestPublicKeyModulus() {
  const Key key = ReadKey(kTestPublicKeyPem, PEM_read_bio_PUBKEY);
  // Starting from null makes libcrypto allocate the number, which then belongs to this function.
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n) != 1) {
    throw std::runtime_error("the test public key has no modulus");
  }
  std::vector<uint8_t> modulus(128);
  // Writes least significant byte first, filling up with zeros to 128 bytes, and returns -1 when
  // the number needs more. The result is checked only after BN_free, so that the throw leaks
  // nothing.
  const int written = BN_bn2lebinpad(n, modulus.data(), static_cast<int>(modulus.size()));
  BN_free(n);
  if (written != 128) throw std::runtime_error("the test public key is not 1024 bits long");
  return modulus;
}

}  // namespace morvale
