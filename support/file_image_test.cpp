// Whole-file images as ReadWholeFile makes them.
#include <gtest/gtest.h>

#include "morvale/support/files.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Whole-file images: exact bytes, exact length, and private.
TEST(ReadWholeFile, ImagesHoldTheFileAndStayPrivate) {
  ScopedTempDir dir;
  const std::vector<std::string> contents = {"", "x", std::string(4096, 'p'),
                                             std::string(3 * 4096 + 7, '\xB1')};
  for (const std::string& bytes : contents) {
    SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
    const std::string path = dir.Join("f.bin");
    ASSERT_TRUE(WriteBytes(path, bytes));
    FileImage image;
    ASSERT_TRUE(ReadWholeFile(Reporter{}, Wide(path), &image).ok());
    ASSERT_NE(nullptr, image.bytes.get());
    ASSERT_EQ(bytes.size(), image.length);
    EXPECT_EQ(bytes, std::string(image.bytes.get(), image.bytes.get() + image.length));
    if (image.length != 0) {
      image.bytes[0] ^= 1;  // a change to the image never reaches the file
      EXPECT_EQ(bytes, ReadBytes(path));
    }
  }
}

TEST(ReadWholeFile, HeapBuffersMoveIn) {
  FileImage image;
  image.bytes = std::unique_ptr<uint8_t[]>(new uint8_t[3]{1, 2, 3});
  image.length = 3;
  EXPECT_EQ(2, image.bytes[1]);
}

}  // namespace

}  // namespace morvale
