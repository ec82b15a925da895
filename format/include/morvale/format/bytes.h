// Little-endian loads and stores on byte buffers. Callers check the range
// before each load (see HasRange).
#pragma once

#include <cstdint>

namespace morvale {

// True when [offset, offset + length) lies inside a buffer of `size` bytes;
// cannot wrap.
inline bool HasRange(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

inline uint16_t LoadU16Le(const uint8_t* p) {
  return static_cast<uint16_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8);
}

inline uint32_t LoadU32Le(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

inline uint64_t LoadU64Le(const uint8_t* p) {
  return uint64_t{LoadU32Le(p)} | uint64_t{LoadU32Le(p + 4)} << 32;
}

inline void StoreU16Le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreU32Le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void StoreU64Le(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace morvale
