// Copies of test and fuzz inputs that sit right against an inaccessible page,
// so that a read or write of even one byte past the end faults at once,
// empty copies included.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvale {

// The size of a page of memory.
size_t PageSize();

class GuardedBytes {
 public:
  enum class Access { kReadOnly, kReadWrite };

  // A copy of `size` bytes from `data` whose last byte is the last one before
  // an inaccessible page; when `size` is 0, data() is the start of that page.
  // With kReadOnly a write into the copy faults too. Throws when the pages
  // cannot be had.
  GuardedBytes(const uint8_t* data, size_t size, Access access);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;  // the mapping: the copy's pages, then the guard
  size_t mapped_ = 0;
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace morvale
