// Guarded copies: whole pages of memory for the bytes, followed by one page
// without access; the bytes end where that page begins.
#include "tests/guarded_bytes.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <stdexcept>

namespace morvale {

namespace {

#ifdef _WIN32
uint8_t* MapPages(size_t size) {
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT,
                                            PAGE_READWRITE));
}
// MEM_RELEASE takes a size of 0 and frees the whole reservation, so the mapped size goes unused
// here.
void UnmapPages(uint8_t* base, size_t /*size*/) { VirtualFree(base, 0, MEM_RELEASE); }
bool ProtectPages(uint8_t* start, size_t size, bool readable) {
  // VirtualProtect fails without a place to store the old protection, even though nobody reads it.
  DWORD old = 0;
  return VirtualProtect(start, size, readable ? PAGE_READONLY : PAGE_NOACCESS, &old) != FALSE;
}
#else
uint8_t* MapPages(size_t size) {
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null; turning it into null lets the constructor make
  // one test on either platform.
  return base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
}
void UnmapPages(uint8_t* base, size_t size) { munmap(base, size); }
bool ProtectPages(uint8_t* start, size_t size, bool readable) {
  return mprotect(start, size, readable ? PROT_READ : PROT_NONE) == 0;
}
#endif

}  // namespace

size_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

GuardedBytes::GuardedBytes(const uint8_t* data, size_t size, Access access) : size_(size) {
  const size_t page = PageSize();
  // Rounds up to whole pages: with 4096-byte pages, 5 gives 4096 and 4097 gives 8192. A size of 0
  // gives 0, leaving the guard page alone.
  const size_t data_pages = (size + page - 1) / page * page;
  mapped_ = data_pages + page;
  base_ = MapPages(mapped_);
  if (base_ == nullptr) throw std::runtime_error("cannot map pages");
  bytes_ = base_ + data_pages - size;
  if (size != 0) std::memcpy(bytes_, data, size);
  // Protection comes after the copy, since memcpy could not write into read-only pages. An empty
  // copy has no data pages to protect.
  if (!ProtectPages(base_ + data_pages, page, false) ||
      (access == Access::kReadOnly && data_pages != 0 &&
       !ProtectPages(base_, data_pages, true))) {
    // The destructor does not run when a constructor throws, so the mapping must be released here.
    UnmapPages(base_, mapped_);
    throw std::runtime_error("cannot protect pages");
  }
}

GuardedBytes::~GuardedBytes() { UnmapPages(base_, mapped_); }

}  // namespace morvale
