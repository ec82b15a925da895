// Cache-line aligned byte buffers.
#include "morvale/support/buffer.h"

#include <new>

namespace morvale {

void AlignedDelete::operator()(uint8_t* bytes) const {
  ::operator delete[](bytes, std::align_val_t{kBufferAlignment});
}

AlignedBytes NewAlignedBytes(size_t size) {
  return AlignedBytes(
      static_cast<uint8_t*>(::operator new[](size, std::align_val_t{kBufferAlignment})));
}

}  // namespace morvale
