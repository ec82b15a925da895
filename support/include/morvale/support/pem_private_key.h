// The RSA private key of a PEM file, as the platforms' crypto imports it: the
// PKCS #1 RSAPrivateKey, taken from either PEM form that holds one. Read here
// rather than by the platform, so that a key file is taken or refused alike
// on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvale {

// What is wrong with the text of a private key file.
enum class PemKeyFault {
  kNone,
  kNoPrivateKey,  // no "-----BEGIN ... PRIVATE KEY-----" block
  kEncrypted,     // "ENCRYPTED PRIVATE KEY", or a block with "Proc-Type: 4,ENCRYPTED"
  kNotRsa,        // the private key of another algorithm (EC, DSA, RSA-PSS, ...)
  kUndecodable,   // broken base64 or DER, no END line, a key of more than two primes
  kWrongSize,     // an RSA key whose modulus is not of 1024 bits
  kWrongExponent,  // an RSA key whose public exponent is not 65537
  kEvenModulus,    // an RSA key whose modulus is even, which no RSA key's is
  kPartsDisagree   // an RSA key whose primes are not the factors of its modulus
};

struct PemPrivateKey {
  PemKeyFault fault = PemKeyFault::kNone;
  size_t modulus_bits = 0;   // when the modulus could be read
  std::vector<uint8_t> der;  // the RSAPrivateKey, when there is no fault
  std::vector<uint8_t> modulus;  // its modulus, most significant byte first (128 bytes)
};

// Reads the first private key block of `text` (a UTF-8 byte order mark in
// front passed over), whatever stands around it (other blocks, such as a
// certificate or a public key, are passed over):
// "RSA PRIVATE KEY" (PKCS #1) or "PRIVATE KEY" (PKCS #8, of the algorithm
// rsaEncryption), unencrypted, of an odd 1024-bit modulus and the exponent
// 65537.
PemPrivateKey ReadPemPrivateKey(const uint8_t* text, size_t length);

}  // namespace morvale
