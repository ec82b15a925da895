// Helpers shared by the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <algorithm>

using namespace morvale;

uint8_t InputReader::TakeByte() {
  if (size == 0) return 0;
  const uint8_t value = data[0];
  ++data;
  --size;
  return value;
}

uint32_t InputReader::TakeU32() {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{TakeByte()} << (8 * i);
  return value;
}

std::pair<const uint8_t*, size_t> InputReader::Take(size_t length) {
  const size_t taken = std::min(length, size);
  const uint8_t* start = data;
  data += taken;
  size -= taken;
  return {start, taken};
}

std::pair<const uint8_t*, size_t> InputReader::TakeRest() { return Take(size); }

