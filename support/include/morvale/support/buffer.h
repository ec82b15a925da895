// Byte buffers that start on a cache line. The system copies file data into
// such a buffer several times faster than into one that starts 8 or 16 bytes
// past a line, which is where the heap puts large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace morvale {

constexpr size_t kBufferAlignment = 64;

struct AlignedDelete {
  void operator()(uint8_t* bytes) const;
};
using AlignedBytes = std::unique_ptr<uint8_t[], AlignedDelete>;

// A new buffer of `size` bytes (never null, also for 0), released with
// AlignedDelete.
AlignedBytes NewAlignedBytes(size_t size);

}  // namespace morvale
