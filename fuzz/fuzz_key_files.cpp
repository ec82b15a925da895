// Fuzzes the two key file readers, ParseKeyText and ReadPemPrivateKey, on
// arbitrary bytes. A keys file that is taken must be its salt and modulus in
// hex, line by line, as the keys set now holds them (case aside), with a
// modulus of 1024 bits that is odd; one that is refused leaves the keys as
// they were. A private key that is taken is a 1024-bit RSA key in DER, which
// the platform's crypto then imports and, when it can, signs with.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "morvale/support/crypto.h"
#include "morvale/support/digest.h"
#include "morvale/support/pem_private_key.h"
#include "fuzz/fuzz_support.h"

using namespace morvale;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_key_files: %s\n", what);
  std::abort();
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// The text with a byte order mark in front dropped, CR LF as LF, a final LF
// dropped and upper-case letters in lower case.
std::string Plain(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]);
  }
  if (!plain.empty() && plain.back() == '\n') plain.pop_back();
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GuardedBytes text(data, size, GuardedBytes::Access::kReadOnly);

  KeySet keys = BuiltinKeys();
  const KeyTextProblem problem = ParseKeyText(text.data(), text.size(), &keys);
  if (problem.fault == KeyTextFault::kNone) {
    if (Plain(data, size) != Hex(keys.salt.data(), keys.salt.size()) + "\n" +
                                 Hex(keys.modulus.data(), keys.modulus.size())) {
      Fail("a keys file taken is not its salt and modulus in hex");
    }
    if (keys.modulus[0] < 0x80 || (keys.modulus[kModulusSize - 1] & 1) == 0) {
      Fail("a modulus taken is not odd and of 1024 bits");
    }
  } else if (keys.salt != BuiltinKeys().salt || keys.modulus != BuiltinKeys().modulus) {
    Fail("a refused keys file changed the keys");
  }

  const PemPrivateKey key = ReadPemPrivateKey(text.data(), text.size());
  if ((key.fault == PemKeyFault::kNone) == key.der.empty()) {
    Fail("a key is taken without its DER, or refused with it");
  }
  if (key.fault == PemKeyFault::kNone) {
    if (key.modulus_bits != 1024) Fail("a key taken is not of 1024 bits");
    const GuardedBytes der(key.der.data(), key.der.size(), GuardedBytes::Access::kReadOnly);
    if (key.modulus.size() != kModulusSize || (key.modulus.back() & 1) == 0) {
      Fail("a key taken has no odd modulus of 128 bytes");
    }
    keys.signing_key = ImportSigningKey(der.data(), der.size(), key.modulus.data());
    uint8_t signature[kSignatureSize];
    if (keys.signing_key != nullptr) SignEncryptionSignature(keys, data, 0, signature);
  }
  return 0;
}
