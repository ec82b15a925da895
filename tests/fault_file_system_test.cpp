// The failing file system fails the calls its faults name and no others,
// counts every call, and otherwise does what the system does.
#include "tests/fault_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvale/support/files.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

TEST(FaultFileSystem, FailsTheNthMatchingCallOnly) {
  ScopedTempDir dir;
  FaultFileSystem files({FailWithError(FileOp::kCreateNewFile, "/x", 28).Nth(2),
                         Fail(FileOp::kWrite, "/w").Nth(2).AndAfter(),
                         Fail(FileOp::kReadAt, "/w").At(2)});
  DirectoryFailure code;
  const std::unique_ptr<Directory> directory = files.OpenDirectory(Wide(dir.path()), &code);
  ASSERT_NE(nullptr, directory);
  struct Creation {
    const char* name;
    int error_number;  // 0: created
  };
  for (const Creation& c : {Creation{"x1", 0}, Creation{"y", 0}, Creation{"x2", 28},
                            Creation{"x3", 0}}) {
    SCOPED_TRACE(c.name);
    int error_number = 0;
    const std::unique_ptr<File> file = directory->CreateNewFile(Wide(c.name), &error_number);
    EXPECT_EQ(c.error_number == 0, file != nullptr);
    EXPECT_EQ(c.error_number, error_number);
  }
  EXPECT_EQ((std::vector<std::string>{"x1", "x3", "y"}), ListTree(dir.path()));

  // The second write and those after it move half of what they are given;
  // reads at position 2 too.
  int error_number = 0;
  const std::unique_ptr<File> file = directory->CreateNewFile(L"w", &error_number);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(4u, file->Write("abcd", 4));
  EXPECT_EQ(3u, file->Write("efghij", 6));
  EXPECT_EQ(1u, file->Write("kl", 2));
  char read[8] = {};
  EXPECT_EQ(8u, file->ReadAt(0, read, 8));
  EXPECT_EQ(3u, file->ReadAt(2, read, 6));
  EXPECT_EQ("cde", std::string(read, 3));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ("abcdefgk", ReadBytes(dir.Join("w")));

  EXPECT_EQ(5u, files.Calls(FileOp::kCreateNewFile));
  EXPECT_EQ(3u, files.Calls(FileOp::kWrite));
  EXPECT_EQ(2u, files.Calls(FileOp::kReadAt));
  EXPECT_EQ(4u, files.Failed());
}

// Copies between wrapped files go through the system where it can; left to
// the caller's buffer, they meet the faults of reads and writes.
TEST(FaultFileSystem, CopiesBetweenWrappedFiles) {
  ScopedTempDir dir;
  std::string bytes(3 * kCopyBufferSize + 5, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 1000);
  ASSERT_TRUE(WriteBytes(dir.Join("source"), bytes));
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    uint64_t copied;
  };
  const Case cases[] = {
      {"no fault", {}, bytes.size()},
      {"through the buffer", {NoSystemCopies()}, bytes.size()},
      {"a short read", {NoSystemCopies(), Fail(FileOp::kReadAt, "source").At(kCopyBufferSize)},
       kCopyBufferSize + kCopyBufferSize / 2},
      {"a short write", {NoSystemCopies(), Fail(FileOp::kWrite, "target").Nth(2)},
       kCopyBufferSize + kCopyBufferSize / 2},
      {"a short copy, then the buffer", {Fail(FileOp::kCopyFrom, "target")}, bytes.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFileSystem files(c.faults);
    DataSource source;
    ASSERT_TRUE(OpenDataSource(files, Reporter{}, Wide(dir.Join("source")), &source).ok());
    DirectoryFailure code;
    const std::unique_ptr<Directory> directory = files.OpenDirectory(Wide(dir.path()), &code);
    ASSERT_NE(nullptr, directory);
    ASSERT_EQ(0, directory->Remove(L"target"));
    int error_number = 0;
    const std::unique_ptr<File> target = directory->CreateNewFile(L"target", &error_number);
    ASSERT_NE(nullptr, target);
    std::vector<uint8_t> buffer;
    EXPECT_EQ(c.copied, CopyToFile(source, 0, bytes.size(), *target, &buffer));
    EXPECT_TRUE(target->Close());
    EXPECT_TRUE(ReadBytes(dir.Join("target")) == bytes.substr(0, c.copied));
  }
}

}  // namespace

}  // namespace morvale
