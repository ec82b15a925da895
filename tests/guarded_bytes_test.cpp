// Guarded copies hold the bytes given, and the byte past the end (the first,
// for an empty copy) faults when touched.
#include "tests/guarded_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace morvale {

namespace {

uint8_t Touch(const uint8_t* p) { return *static_cast<const volatile uint8_t*>(p); }

TEST(GuardedBytesDeathTest, ThePageAfterTheLastByteFaults) {
  const size_t page = PageSize();
  for (const size_t size : {size_t{0}, size_t{1}, size_t{5}, page - 1, page, page + 1}) {
    SCOPED_TRACE(size);
    const std::string bytes(size, 'x');
    const GuardedBytes copy(reinterpret_cast<const uint8_t*>(bytes.data()), size,
                            GuardedBytes::Access::kReadWrite);
    ASSERT_EQ(size, copy.size());
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(copy.data()), size));
    if (size != 0) copy.data()[size - 1] = 'y';  // writable up to its end
    EXPECT_DEATH(Touch(copy.data() + size), "");
  }
}

TEST(GuardedBytesDeathTest, ReadOnlyCopiesFaultOnWrite) {
  const uint8_t bytes[] = {1, 2, 3};
  const GuardedBytes copy(bytes, sizeof bytes, GuardedBytes::Access::kReadOnly);
  EXPECT_EQ(3, Touch(copy.data() + 2));
  EXPECT_DEATH(*static_cast<volatile uint8_t*>(copy.data()) = 9, "");
}

}  // namespace

}  // namespace morvale
