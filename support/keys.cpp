// The keys of the public interface: the built-in set, and a keys file and a
// PEM private key read into a key set, with what is wrong with either said
// as the command line says it; and the same keys from memory.
#include "morvale/keys.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "builtin_keys.h"
#include "morvale/support/crypto.h"
#include "morvale/support/digest.h"
#include "morvale/support/files.h"
#include "morvale/support/key_text.h"
#include "morvale/support/pem_private_key.h"
#include "morvale/support/print.h"
#include "morvale/support/report.h"

namespace morvale {

namespace {

// What is wrong with a key whose numbers do not agree.
constexpr char kPartsDisagree[] =
    "holds an RSA key whose parts do not agree, so that what it signs does not verify under its "
    "public key";

// No key file comes near this size; a larger file is not read at all.
constexpr uint32_t kLargestKeyFile = 1 << 20;

std::string KeyTextReason(const KeyTextProblem& problem) {
  const unsigned long long count = problem.count;
  switch (problem.fault) {
    case KeyTextFault::kNone: break;
    case KeyTextFault::kSaltLength:
      return FormatNarrow("line 1 has %llu characters, not the 32 hex digits of the salt", count);
    case KeyTextFault::kSaltNotHex:
    case KeyTextFault::kModulusNotHex:
      return FormatNarrow("line %llu has a character that is no hex digit at column %llu",
                          static_cast<unsigned long long>(problem.line), count);
    case KeyTextFault::kModulusMissing:
      return "has no line 2, the 256 hex digits of the RSA modulus";
    case KeyTextFault::kModulusLength:
      return FormatNarrow(
          "line 2 has %llu characters, not the 256 hex digits of the RSA modulus", count);
    case KeyTextFault::kModulusTooSmall:
      return "line 2 gives a modulus of fewer than 1024 bits (its first digit is below 8)";
    case KeyTextFault::kModulusEven:
      return "line 2 gives an even modulus, which no RSA key has";
    case KeyTextFault::kTrailingText:
      return "has more than two lines";
  }
  return "";
}

std::string PemKeyReason(const PemPrivateKey& key) {
  switch (key.fault) {
    case PemKeyFault::kNone: break;
    case PemKeyFault::kNoPrivateKey:
      return "holds no private key in PEM form (\"-----BEGIN RSA PRIVATE KEY-----\" or "
             "\"-----BEGIN PRIVATE KEY-----\")";
    case PemKeyFault::kEncrypted:
      return "holds an encrypted private key; it must be unencrypted";
    case PemKeyFault::kNotRsa:
      return "holds a private key that is not an RSA key";
    case PemKeyFault::kUndecodable:
      break;
    case PemKeyFault::kWrongSize:
      return FormatNarrow("holds a %llu-bit RSA key, not a 1024-bit one",
                          static_cast<unsigned long long>(key.modulus_bits));
    case PemKeyFault::kWrongExponent:
      return "holds an RSA key whose public exponent is not 65537";
    case PemKeyFault::kEvenModulus:
      return "holds an RSA key whose modulus is even, which no RSA key's is";
    case PemKeyFault::kPartsDisagree:
      return kPartsDisagree;
  }
  return "holds a private key that cannot be decoded";
}

// Reads the key file `path` whole; `what` names it in the messages ("keys",
// "sign").
Error ReadKeyFile(const char* what, const WideString& path, FileImage* image) {
  // The failure is the result, message and all: nothing is reported here.
  const Reporter quiet;
  DataSource source;
  Error error = OpenDataSource(quiet, path, &source);
  if (!error.ok()) return error;
  if (source.size > kLargestKeyFile) {
    return {ErrorKind::kInvalidArgument, 0,
            FormatNarrow("Error: --%s file \"%ls\" is larger than 1 MiB, too large for a key "
                         "file.\n",
                         what, path.c_str())};
  }
  return ReadWholeSource(quiet, path, source, image);
}

}  // namespace

const KeySet& BuiltinKeys() {
  static const KeySet keys = [] {
    KeySet built_in;
    std::copy(std::begin(kBuiltinSalt), std::end(kBuiltinSalt), built_in.salt.begin());
    std::copy(std::begin(kBuiltinModulusBigEndian), std::end(kBuiltinModulusBigEndian),
              built_in.modulus.begin());
    return built_in;
  }();
  return keys;
}

Error LoadKeys(const std::filesystem::path& file, KeySet* keys) {
  const WideString path = PathToWide(file);
  FileImage text;
  Error error = ReadKeyFile("keys", path, &text);
  if (!error.ok()) return error;
  KeySet read = *keys;
  const KeyTextProblem problem = ParseKeyText(text.bytes.get(), text.length, &read);
  if (problem.fault != KeyTextFault::kNone) {
    return {ErrorKind::kInvalidArgument, 0,
            FormatNarrow("Error: --keys file \"%ls\" %s.\n", path.c_str(),
                         KeyTextReason(problem).c_str())};
  }
  *keys = read;
  return error;
}

namespace {

// The signing key of the PEM text, or null with what is wrong with it.
std::shared_ptr<const SigningKey> SigningKeyOf(const uint8_t* text, size_t length,
                                               std::string* reason) {
  PemPrivateKey key = ReadPemPrivateKey(text, length);
  std::shared_ptr<const SigningKey> imported;
  if (key.fault == PemKeyFault::kNone) {
    imported = ImportSigningKey(key.der.data(), key.der.size(), key.modulus.data());
    if (imported == nullptr) key.fault = PemKeyFault::kUndecodable;
  }
  if (key.fault != PemKeyFault::kNone) {
    *reason = PemKeyReason(key);
    return nullptr;
  }
  // A key whose numbers do not agree (its primes are not those of its
  // modulus, say) is refused now, before anything is read or written with
  // it, rather than sign a package that then fails the check.
  KeySet probe;
  probe.signing_key = imported;
  static const uint8_t kProbe[] = "Morvale-TOC-DATA-Tool signing key check";
  uint8_t signature[kSignatureSize];
  if (!SignEncryptionSignature(probe, kProbe, sizeof kProbe, signature)) {
    *reason = kPartsDisagree;
    return nullptr;
  }
  return imported;
}

}  // namespace

Error LoadSigningKey(const std::filesystem::path& file, KeySet* keys) {
  const WideString path = PathToWide(file);
  FileImage text;
  Error error = ReadKeyFile("sign", path, &text);
  if (!error.ok()) return error;
  std::string reason;
  std::shared_ptr<const SigningKey> imported = SigningKeyOf(text.bytes.get(), text.length, &reason);
  if (imported == nullptr) {
    return {ErrorKind::kInvalidArgument, 0,
            FormatNarrow("Error: --sign file \"%ls\" %s.\n", path.c_str(), reason.c_str())};
  }
  keys->signing_key = std::move(imported);
  return error;
}

Error LoadKeysFromMemory(const uint8_t* salt, size_t salt_size, const uint8_t* modulus,
                         size_t modulus_size, KeySet* keys) {
  const auto refused = [](std::string message) {
    return Error{ErrorKind::kInvalidArgument, 0, std::move(message)};
  };
  if (salt == nullptr || salt_size != kSaltSize) {
    return refused(FormatNarrow("Error: the salt has %llu bytes, not %llu.\n",
                                static_cast<unsigned long long>(salt == nullptr ? 0 : salt_size),
                                static_cast<unsigned long long>(kSaltSize)));
  }
  if (modulus == nullptr || modulus_size != kModulusSize) {
    return refused(FormatNarrow(
        "Error: the RSA modulus has %llu bytes, not %llu.\n",
        static_cast<unsigned long long>(modulus == nullptr ? 0 : modulus_size),
        static_cast<unsigned long long>(kModulusSize)));
  }
  switch (ModulusFault(modulus)) {
    case KeyTextFault::kModulusTooSmall:
      return refused("Error: the RSA modulus has fewer than 1024 bits (its first byte is below "
                     "0x80).\n");
    case KeyTextFault::kModulusEven:
      return refused("Error: the RSA modulus is even, which no RSA key's is.\n");
    default: break;
  }
  std::copy(salt, salt + kSaltSize, keys->salt.begin());
  std::copy(modulus, modulus + kModulusSize, keys->modulus.begin());
  return {};
}

Error LoadSigningKeyFromPem(std::string_view pem, KeySet* keys) {
  std::string reason;
  std::shared_ptr<const SigningKey> imported =
      SigningKeyOf(reinterpret_cast<const uint8_t*>(pem.data()), pem.size(), &reason);
  if (imported == nullptr) {
    return {ErrorKind::kInvalidArgument, 0,
            FormatNarrow("Error: the signing key %s.\n", reason.c_str())};
  }
  keys->signing_key = std::move(imported);
  return {};
}

}  // namespace morvale
