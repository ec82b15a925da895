// The tests' own SHA-1 and the test key pair of tests/data, through the
// platform's crypto library called directly (libcrypto on Linux, CryptoAPI on
// Windows) rather than through the program's digest functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvale {

// SHA-1 of `size` bytes.
std::vector<uint8_t> ReferenceSha1(const uint8_t* data, size_t size);

// The test key's signature over `data`, least significant byte first.
std::vector<uint8_t> SignWithTestKey(const uint8_t* data, size_t size);

// The modulus of the test public key, least significant byte first, as read
// from its PEM.
std::vector<uint8_t> TestPublicKeyModulus();

}  // namespace morvale
