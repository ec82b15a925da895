// The tests' SHA-1 and test key through CryptoAPI: crypt32 turns the PEM
// text into key blobs, and an ephemeral provider context hashes and signs.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <wincrypt.h>

#include <stdexcept>
#include <string>

#include "morvale/support/digest.h"
#include "tests/test_crypto.h"
#include "test_keys.h"

namespace morvale {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct Provider {
  HCRYPTPROV handle = 0;
  Provider() {
    if (!CryptAcquireContextW(&handle, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
      throw std::runtime_error("CryptAcquireContext failed: " + std::to_string(GetLastError()));
    }
  }
  ~Provider() { CryptReleaseContext(handle, 0); }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
};

struct Hash {
  HCRYPTHASH handle = 0;
  Hash(const Provider& provider, const uint8_t* data, size_t size) {
    if (!CryptCreateHash(provider.handle, CALG_SHA1, 0, 0, &handle)) {
      throw std::runtime_error("CryptCreateHash failed: " + std::to_string(GetLastError()));
    }
    do {
      const DWORD piece = size < 0x40000000 ? static_cast<DWORD>(size) : 0x40000000;
      if (!CryptHashData(handle, data, piece, 0)) {
        CryptDestroyHash(handle);
        throw std::runtime_error("CryptHashData failed: " + std::to_string(GetLastError()));
      }
      data += piece;
      size -= piece;
    } while (size > 0);
  }
  ~Hash() { CryptDestroyHash(handle); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
};

struct Key {
  HCRYPTKEY handle = 0;
  Key(const Provider& provider, const std::vector<BYTE>& blob) {
    if (!CryptImportKey(provider.handle, blob.data(), static_cast<DWORD>(blob.size()), 0, 0,
                        &handle)) {
      throw std::runtime_error("CryptImportKey failed: " + std::to_string(GetLastError()));
    }
  }
  ~Key() { CryptDestroyKey(handle); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
};

// The DER bytes of a PEM text.
std::vector<BYTE> DerOfPem(const char* pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr)) {
    throw std::runtime_error("the test key's PEM does not decode");
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                            nullptr)) {
    throw std::runtime_error("the test key's PEM does not decode");
  }
  der.resize(size);
  return der;
}

// DER bytes decoded as `type`: a structure of CryptoAPI's, followed in the
// same buffer by whatever its pointers point at, or a key blob.
std::vector<BYTE> Decode(LPCSTR type, const BYTE* der, DWORD size) {
  DWORD length = 0;
  if (!CryptDecodeObjectEx(kEncoding, type, der, size, 0, nullptr, nullptr, &length)) {
    throw std::runtime_error("CryptDecodeObjectEx failed: " + std::to_string(GetLastError()));
  }
  std::vector<BYTE> decoded(length);
  if (!CryptDecodeObjectEx(kEncoding, type, der, size, 0, nullptr, decoded.data(), &length)) {
    throw std::runtime_error("CryptDecodeObjectEx failed: " + std::to_string(GetLastError()));
  }
  decoded.resize(length);
  return decoded;
}

// One DER element at `*at` (below `end`): checks its tag, returns where its
// contents start and moves `*at` past it.
const BYTE* TakeElement(const BYTE** at, const BYTE* end, BYTE tag, size_t* length) {
  const BYTE* p = *at;
  if (end - p < 2 || p[0] != tag) throw std::runtime_error("the test key's DER is not PKCS #8");
  size_t size = p[1];
  p += 2;
  if (size >= 0x80) {
    const size_t digits = size - 0x80;
    if (digits == 0 || digits > 4 || static_cast<size_t>(end - p) < digits) {
      throw std::runtime_error("the test key's DER is not PKCS #8");
    }
    size = 0;
    for (size_t i = 0; i < digits; ++i) size = size << 8 | *p++;
  }
  if (static_cast<size_t>(end - p) < size) throw std::runtime_error("the test key's DER is cut");
  *at = p + size;
  *length = size;
  return p;
}

// The test private key as a PRIVATEKEYBLOB. Its PEM holds a PKCS #8 key info
// (a version, the algorithm, the PKCS #1 RSA key as an octet string), taken
// apart here: Wine's crypt32 cannot decode PKCS_PRIVATE_KEY_INFO.
const std::vector<BYTE>& TestKeyBlob() {
  static const std::vector<BYTE> blob = [] {
    const std::vector<BYTE> der = DerOfPem(kTestSigningKeyPem);
    const BYTE* at = der.data();
    size_t length = 0;
    const BYTE* info = TakeElement(&at, der.data() + der.size(), 0x30, &length);
    const BYTE* const info_end = info + length;
    TakeElement(&info, info_end, 0x02, &length);  // version
    TakeElement(&info, info_end, 0x30, &length);  // algorithm
    const BYTE* key = TakeElement(&info, info_end, 0x04, &length);
    return Decode(PKCS_RSA_PRIVATE_KEY, key, static_cast<DWORD>(length));
  }();
  return blob;
}

}  // namespace

std::vector<uint8_t> ReferenceSha1(const uint8_t* data, size_t size) {
  const Provider provider;
  const Hash hash(provider, data, size);
  std::vector<uint8_t> digest(20);
  DWORD length = static_cast<DWORD>(digest.size());
  if (!CryptGetHashParam(hash.handle, HP_HASHVAL, digest.data(), &length, 0) || length != 20) {
    throw std::runtime_error("CryptGetHashParam failed");
  }
  return digest;
}

std::vector<uint8_t> SignWithTestKey(const uint8_t* data, size_t size) {
  const Provider provider;
  // The imported pair becomes the context's exchange key pair, which signs.
  const Key key(provider, TestKeyBlob());
  const Hash hash(provider, data, size);
  std::vector<uint8_t> signature(kSignatureSize);
  DWORD length = static_cast<DWORD>(signature.size());
  if (!CryptSignHashW(hash.handle, AT_KEYEXCHANGE, nullptr, 0, signature.data(), &length) ||
      length != kSignatureSize) {
    throw std::runtime_error("CryptSignHash failed: " + std::to_string(GetLastError()));
  }
  return signature;  // CryptoAPI gives it least significant byte first
}

std::vector<uint8_t> TestPublicKeyModulus() {
  const std::vector<BYTE> der = DerOfPem(kTestPublicKeyPem);
  const std::vector<BYTE> info_bytes =
      Decode(X509_PUBLIC_KEY_INFO, der.data(), static_cast<DWORD>(der.size()));
  const auto* info = reinterpret_cast<const CERT_PUBLIC_KEY_INFO*>(info_bytes.data());
  // A PUBLICKEYBLOB: BLOBHEADER, RSAPUBKEY, then the modulus LSB first.
  const std::vector<BYTE> blob = Decode(RSA_CSP_PUBLICKEYBLOB, info->PublicKey.pbData,
                                        info->PublicKey.cbData);
  const size_t head = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  if (blob.size() != head + 128) throw std::runtime_error("the test public key is not 1024 bits long");
  return std::vector<uint8_t>(blob.begin() + head, blob.end());
}

}  // namespace morvale
