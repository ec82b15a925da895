// Helpers shared by the fuzz targets: exact-sized copies of input pieces (so
// that a read past a piece's end is caught, not absorbed by its neighbour), a
// small reader that cuts an input into pieces, and quiet output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "morvale/support/report.h"

// A heap copy of exactly `size` bytes (a one-byte allocation when empty, so
// that a read of even one byte of an empty piece is caught).
struct ExactCopy {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
};
ExactCopy CopyExact(const uint8_t* data, size_t size);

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

// Collects what is reported to reporter(), as one text.
class QuietOutput {
 public:
  QuietOutput();
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;
  const morvale::Reporter& reporter() const { return reporter_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  morvale::Reporter reporter_;
};
