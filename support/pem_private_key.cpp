// PEM armour, base64 and the few DER elements of the two private key forms:
// PKCS #8 PrivateKeyInfo is unwrapped here (Wine's crypt32, which the Windows
// build is tested on, has no decoder for it), and PKCS #1 RSAPrivateKey is
// walked far enough to check its modulus and exponent. Every element's
// length is checked against what is left of its parent before it is read.
#include "morvale/support/pem_private_key.h"

#include <cstring>
#include <string_view>

namespace morvale {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagObjectId = 0x06;
constexpr uint8_t kTagSequence = 0x30;
// 1.2.840.113549.1.1.1, rsaEncryption.
constexpr uint8_t kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The lines of a text, each without its line end (LF or CR LF) and without
// the spaces and tabs that end it.
struct Lines {
  std::string_view rest;
  bool Next(std::string_view* line) {
    if (rest.empty()) return false;
    const size_t lf = rest.find('\n');
    *line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    while (!line->empty() && (line->back() == '\r' || line->back() == ' ' ||
                              line->back() == '\t')) {
      line->remove_suffix(1);
    }
    return true;
  }
};

// The label of a "-----BEGIN LABEL-----" line; false for any other line.
bool BeginLabel(std::string_view line, std::string_view* label) {
  if (!StartsWith(line, kBegin) || !EndsWith(line, kDashes) ||
      line.size() < kBegin.size() + kDashes.size()) {
    return false;
  }
  *label = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
  return true;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends the bytes of one line of base64 to `out`, padding ('=') only at
// the end of the whole text; spaces and tabs are passed over. False for any
// other character, or for text after the padding.
struct Base64Decoder {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int bit_count = 0;
  size_t padding = 0;
  size_t digits = 0;

  bool Line(std::string_view line) {
    for (char c : line) {
      if (c == ' ' || c == '\t') continue;
      if (c == '=') {
        ++padding;
        ++digits;
        continue;
      }
      const int value = Base64Value(c);
      if (value < 0 || padding != 0) return false;
      ++digits;
      bits = bits << 6 | static_cast<uint32_t>(value);
      bit_count += 6;
      if (bit_count >= 8) {
        bit_count -= 8;
        out.push_back(static_cast<uint8_t>(bits >> bit_count));
        bits &= (1u << bit_count) - 1;
      }
    }
    return true;
  }
  // True when the text was whole groups of four with at most two padding.
  bool Finish() const { return digits % 4 == 0 && padding <= 2 && bits == 0; }
};

// A stretch of DER bytes.
struct Der {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// Takes the next element off the front of `*rest`: its tag and contents.
// False when the element does not fit in what is left, or is of a form these
// keys never use (a tag number above 30, an indefinite or 5-byte length).
bool TakeElement(Der* rest, uint8_t* tag, Der* contents) {
  if (rest->size < 2) return false;
  *tag = rest->bytes[0];
  if ((*tag & 0x1F) == 0x1F) return false;
  size_t head = 2;
  size_t length = rest->bytes[1];
  if (length & 0x80) {
    const size_t digits = length & 0x7F;
    if (digits == 0 || digits > 4 || rest->size - head < digits) return false;
    length = 0;
    for (size_t i = 0; i < digits; ++i) length = length << 8 | rest->bytes[head + i];
    head += digits;
  }
  if (length > rest->size - head) return false;
  contents->bytes = rest->bytes + head;
  contents->size = length;
  rest->bytes += head + length;
  rest->size -= head + length;
  return true;
}

// Takes an element of tag `expected` off `*rest`.
bool Take(Der* rest, uint8_t expected, Der* contents) {
  uint8_t tag = 0;
  return TakeElement(rest, &tag, contents) && tag == expected;
}

// The magnitude of a non-negative INTEGER's contents, without leading zero
// bytes; false for an empty or a negative one.
bool Magnitude(Der integer, Der* magnitude) {
  if (integer.size == 0 || (integer.bytes[0] & 0x80) != 0) return false;
  while (integer.size > 0 && integer.bytes[0] == 0) {
    ++integer.bytes;
    --integer.size;
  }
  *magnitude = integer;
  return true;
}

size_t BitLength(Der magnitude) {
  if (magnitude.size == 0) return 0;
  size_t bits = 8 * (magnitude.size - 1);
  for (uint8_t top = magnitude.bytes[0]; top != 0; top >>= 1) ++bits;
  return bits;
}

// True when the product of the magnitudes `a` and `b` is `product`.
bool IsProduct(Der a, Der b, Der product) {
  if (a.size + b.size < product.size) return false;
  // Schoolbook, least significant byte first, in 32-bit sums.
  std::vector<uint32_t> sums(a.size + b.size, 0);
  for (size_t i = 0; i < a.size; ++i) {
    uint32_t carry = 0;
    const uint32_t digit = a.bytes[a.size - 1 - i];
    for (size_t j = 0; j < b.size; ++j) {
      const uint32_t sum = sums[i + j] + digit * b.bytes[b.size - 1 - j] + carry;
      sums[i + j] = sum & 0xFF;
      carry = sum >> 8;
    }
    for (size_t k = i + b.size; carry != 0; ++k) {
      const uint32_t sum = sums[k] + carry;
      sums[k] = sum & 0xFF;
      carry = sum >> 8;
    }
  }
  for (size_t k = 0; k < sums.size(); ++k) {
    const uint32_t expected = k < product.size ? product.bytes[product.size - 1 - k] : 0;
    if (sums[k] != expected) return false;
  }
  return true;
}

// Checks an RSAPrivateKey: version 0 (two primes), then the modulus, the
// public exponent and the six private integers, and nothing after them; the
// modulus odd and the product of the two primes.
PemKeyFault CheckRsaPrivateKey(Der der, size_t* modulus_bits, std::vector<uint8_t>* modulus) {
  Der key;
  if (!Take(&der, kTagSequence, &key) || der.size != 0) return PemKeyFault::kUndecodable;
  Der version;
  if (!Take(&key, kTagInteger, &version) || version.size != 1 || version.bytes[0] != 0) {
    return PemKeyFault::kUndecodable;
  }
  Der integers[8];
  for (Der& integer : integers) {
    Der contents;
    if (!Take(&key, kTagInteger, &contents) || !Magnitude(contents, &integer)) {
      return PemKeyFault::kUndecodable;
    }
  }
  if (key.size != 0) return PemKeyFault::kUndecodable;
  *modulus_bits = BitLength(integers[0]);
  if (*modulus_bits != 1024) return PemKeyFault::kWrongSize;
  static const uint8_t kExponent[] = {0x01, 0x00, 0x01};
  if (integers[1].size != sizeof kExponent ||
      std::memcmp(integers[1].bytes, kExponent, sizeof kExponent) != 0) {
    return PemKeyFault::kWrongExponent;
  }
  modulus->assign(integers[0].bytes, integers[0].bytes + integers[0].size);
  if ((modulus->back() & 1) == 0) return PemKeyFault::kEvenModulus;
  if (!IsProduct(integers[3], integers[4], integers[0])) return PemKeyFault::kPartsDisagree;
  return PemKeyFault::kNone;
}

// The RSAPrivateKey inside a PrivateKeyInfo (or its successor,
// OneAsymmetricKey, version 1): version, algorithm, the key as an OCTET
// STRING, then attributes and a public key that are passed over.
PemKeyFault UnwrapPrivateKeyInfo(Der der, Der* rsa_key) {
  Der info;
  if (!Take(&der, kTagSequence, &info) || der.size != 0) return PemKeyFault::kUndecodable;
  Der version;
  Der algorithm;
  Der oid;
  if (!Take(&info, kTagInteger, &version) || version.size != 1 || version.bytes[0] > 1 ||
      !Take(&info, kTagSequence, &algorithm) || !Take(&algorithm, kTagObjectId, &oid)) {
    return PemKeyFault::kUndecodable;
  }
  if (oid.size != sizeof kRsaEncryption ||
      std::memcmp(oid.bytes, kRsaEncryption, sizeof kRsaEncryption) != 0) {
    return PemKeyFault::kNotRsa;
  }
  if (!Take(&info, kTagOctetString, rsa_key)) return PemKeyFault::kUndecodable;
  return PemKeyFault::kNone;
}

// What the BEGIN line's label makes of a block.
enum class BlockKind { kOther, kPkcs1, kPkcs8, kEncrypted, kNotRsa };

BlockKind KindOfLabel(std::string_view label) {
  if (label == "RSA PRIVATE KEY") return BlockKind::kPkcs1;
  if (label == "PRIVATE KEY") return BlockKind::kPkcs8;
  if (label == "ENCRYPTED PRIVATE KEY") return BlockKind::kEncrypted;
  if (EndsWith(label, " PRIVATE KEY")) return BlockKind::kNotRsa;  // "EC PRIVATE KEY", ...
  return BlockKind::kOther;
}

}  // namespace

PemPrivateKey ReadPemPrivateKey(const uint8_t* text, size_t length) {
  PemPrivateKey result;
  // As in a keys file, a byte order mark in front, which some editors write.
  static const uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  if (length >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0) {
    text += 3;
    length -= 3;
  }
  Lines lines{std::string_view(reinterpret_cast<const char*>(text), length)};
  std::string_view line;
  std::string_view label;
  BlockKind kind = BlockKind::kOther;
  // The BEGIN line of the first private key block; others are passed over
  // (a line that looks like a BEGIN line inside one, too).
  while (kind == BlockKind::kOther) {
    if (!lines.Next(&line)) {
      result.fault = PemKeyFault::kNoPrivateKey;
      return result;
    }
    if (BeginLabel(line, &label)) kind = KindOfLabel(label);
  }
  if (kind == BlockKind::kEncrypted) result.fault = PemKeyFault::kEncrypted;
  if (kind == BlockKind::kNotRsa) result.fault = PemKeyFault::kNotRsa;
  if (result.fault != PemKeyFault::kNone) return result;

  // Header lines ("Name: value") come before the base64 lines.
  Base64Decoder base64;
  bool ended = false;
  while (!ended && lines.Next(&line)) {
    if (StartsWith(line, "-----END ")) {
      const std::string_view end_label = line.substr(9);
      if (!StartsWith(end_label, label) || end_label.substr(label.size()) != kDashes) break;
      ended = true;
    } else if (line.find(':') != std::string_view::npos) {
      if (StartsWith(line, "Proc-Type:") && line.find("ENCRYPTED") != std::string_view::npos) {
        result.fault = PemKeyFault::kEncrypted;
        return result;
      }
    } else if (!base64.Line(line)) {
      break;
    }
  }
  if (!ended || !base64.Finish()) {
    result.fault = PemKeyFault::kUndecodable;
    return result;
  }

  Der rsa_key{base64.out.data(), base64.out.size()};
  if (kind == BlockKind::kPkcs8) {
    result.fault = UnwrapPrivateKeyInfo(rsa_key, &rsa_key);
    if (result.fault != PemKeyFault::kNone) return result;
  }
  result.fault = CheckRsaPrivateKey(rsa_key, &result.modulus_bits, &result.modulus);
  if (result.fault == PemKeyFault::kNone) {
    result.der.assign(rsa_key.bytes, rsa_key.bytes + rsa_key.size);
  }
  return result;
}

}  // namespace morvale
