// Guarded copies: an anonymous mapping of whole pages for the bytes, followed
// by one page without access; the bytes end where that page begins.
#include "tests/guarded_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace morvale {

GuardedBytes::GuardedBytes(const uint8_t* data, size_t size, Access access) : size_(size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t data_pages = (size + page - 1) / page * page;
  mapped_ = data_pages + page;
  void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
  base_ = static_cast<uint8_t*>(base);
  bytes_ = base_ + data_pages - size;
  if (size != 0) std::memcpy(bytes_, data, size);
  if (mprotect(base_ + data_pages, page, PROT_NONE) != 0 ||
      (access == Access::kReadOnly && data_pages != 0 &&
       mprotect(base_, data_pages, PROT_READ) != 0)) {
    munmap(base_, mapped_);
    throw std::runtime_error("mprotect failed");
  }
}

GuardedBytes::~GuardedBytes() { munmap(base_, mapped_); }

}  // namespace morvale
