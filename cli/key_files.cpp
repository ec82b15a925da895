// Reading the key files that a command line names, and their refusals.
#include "morvale/cli/key_files.h"

#include <string>

#include "morvale/support/files.h"
#include "morvale/support/pem_private_key.h"
#include "morvale/support/print.h"
#include "morvale/support/report.h"

namespace morvale {

namespace {

// No key file comes near this size; a larger file is not read at all.
constexpr uint32_t kLargestKeyFile = 1 << 20;

// Reads the key file `path` that `option` names whole.
bool ReadKeyFile(const Reporter& reporter, const char* option, const wchar_t* path,
                 FileImage* image) {
  DataSource source;
  if (!OpenDataSource(reporter, path, &source)) return false;
  if (source.size > kLargestKeyFile) {
    Report(reporter, "Error: %s file \"%ls\" is larger than 1 MiB, too large for a key file.\n",
           option, path);
    return false;
  }
  return ReadWholeSource(reporter, path, source, image);
}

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
  }
  return "holds a private key that cannot be decoded";
}

}  // namespace

bool LoadKeyFiles(const Reporter& reporter, const ParseState& state, KeySet* keys) {
  *keys = BuiltinKeys();
  if (state.keys_path != nullptr) {
    FileImage text;
    if (!ReadKeyFile(reporter, "--keys", state.keys_path, &text)) return false;
    const KeyTextProblem problem = ParseKeyText(text.bytes.get(), text.length, keys);
    if (problem.fault != KeyTextFault::kNone) {
      Report(reporter, "Error: --keys file \"%ls\" %s.\n", state.keys_path,
             KeyTextReason(problem).c_str());
      return false;
    }
  }
  if (state.sign_path != nullptr) {
    FileImage text;
    if (!ReadKeyFile(reporter, "--sign", state.sign_path, &text)) return false;
    PemPrivateKey key = ReadPemPrivateKey(text.bytes.get(), text.length);
    if (key.fault == PemKeyFault::kNone) {
      keys->signing_key = ImportSigningKey(key.der.data(), key.der.size());
      if (keys->signing_key == nullptr) key.fault = PemKeyFault::kUndecodable;
    }
    if (key.fault != PemKeyFault::kNone) {
      Report(reporter, "Error: --sign file \"%ls\" %s.\n", state.sign_path,
             PemKeyReason(key).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace morvale
