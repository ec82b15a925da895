// The keys of a package: the salt of its chunk digests, the RSA public key
// that checks its two signatures and, for packaging, the private key that
// makes them. The built-in set comes from the build; a keys file (two lines
// of hex digits) and a PEM private key give others at run time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "morvale/error.h"

namespace morvale {

constexpr size_t kSaltSize = 16;
constexpr size_t kModulusSize = 128;  // RSA-1024; the public exponent is 65537

// An RSA private key, held by the platform's crypto.
struct SigningKey;

// A plain record: copy it freely; copies share the signing key.
struct KeySet {
  std::array<uint8_t, kSaltSize> salt{};
  std::array<uint8_t, kModulusSize> modulus{};  // most significant byte first
  // When set, packaging signs both signature fields with it; otherwise they
  // hold fill bytes. The key is used from one thread at a time.
  std::shared_ptr<const SigningKey> signing_key;
};

// The salt and public key of the build settings MORVALE_SALT_HEX and
// MORVALE_RSA_MODULUS_HEX, without a signing key.
const KeySet& BuiltinKeys();

// Reads the keys file `file` into `keys` (its salt and modulus; the signing
// key stays as it is): the salt as 32 hex digits on line 1, then the modulus
// as 256 hex digits, most significant first, on line 2; either case of hex
// digits, LF or CR LF line ends, the last one optional, a UTF-8 byte order
// mark in front passed over, nothing else. A file that cannot be read gives
// the kind kIo and the message of reading it; one that is not a keys file
// the kind kInvalidArgument and the message of the command line's --keys:
//   Error: --keys file "k.txt" line 2 has 255 characters, not the 256 hex digits of the RSA modulus.
// `keys` is left as it was on an error.
Error LoadKeys(const std::filesystem::path& file, KeySet* keys);

// Reads the RSA private key in PEM (PKCS #1 "RSA PRIVATE KEY" or PKCS #8
// "PRIVATE KEY", unencrypted, 1024 bits, exponent 65537) of `file` into
// `keys->signing_key`. Errors as LoadKeys gives them, "Error: --sign file
// ..." for one that is not such a key.
Error LoadSigningKey(const std::filesystem::path& file, KeySet* keys);

// The same from memory, for keys that a program holds rather than files.
// The salt (kSaltSize bytes) and the modulus (kModulusSize bytes, most
// significant first, odd and of 1024 bits, as a keys file's line 2) into
// `keys`; kInvalidArgument, with `keys` as it was, for other sizes or a
// modulus that is no RSA-1024 key's:
//   Error: the RSA modulus has 127 bytes, not 128.
Error LoadKeysFromMemory(const uint8_t* salt, size_t salt_size, const uint8_t* modulus,
                         size_t modulus_size, KeySet* keys);
// The RSA private key of the PEM text `pem`, as LoadSigningKey reads a
// file's, into `keys->signing_key`; kInvalidArgument for text that holds no
// such key:
//   Error: the signing key holds a 2048-bit RSA key, not a 1024-bit one.
Error LoadSigningKeyFromPem(std::string_view pem, KeySet* keys);

}  // namespace morvale
