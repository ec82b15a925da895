// Helpers shared by the fuzz targets: a small reader that cuts an input into
// pieces, and quiet output. Each piece goes to the code under test as a
// GuardedBytes copy (tests/guarded_bytes.h), so that a read past its end,
// even of an empty piece, faults rather than reading its neighbour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "morvale/support/report.h"
#include "tests/guarded_bytes.h"

// Takes pieces off the front of a fuzz input.
struct InputReader {
  const uint8_t* data;
  size_t size;

  uint8_t TakeByte();
  uint32_t TakeU32();
  // Up to `length` bytes (fewer when the input runs out).
  std::pair<const uint8_t*, size_t> Take(size_t length);
  std::pair<const uint8_t*, size_t> TakeRest();
};

