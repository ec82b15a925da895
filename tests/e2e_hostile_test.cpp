// Hostile file names and sizes through the program: a TOC whose base name
// would lead extraction out of the extract path, and files of 4 GiB or more
// (sparse, so the test stays cheap), which cannot be read whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// "...toc" has the base name "..": extraction is refused before anything is
// written, and nothing appears beside the extract path.
TEST(HostileNamesTest, TocBaseNameDotDotIsRefused) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage({{"a.txt", "hello", 1, 0}}, false);
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("w")));
  ASSERT_TRUE(WriteBytes(dir.Join("w/...toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("w/p.data"), package.data));

  const ProgramResult result =
      RunProgram({"-E=out/", "-T=...toc", "-D=p.data"}, dir.Join("w"));
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("Error: the TOC file name \"...toc\" gives the resource directory \"..\", which "
            "lies outside the extract path.\n",
            result.out);
  EXPECT_EQ((std::vector<std::string>{"w/", "w/...toc", "w/p.data"}), ListTree(dir.path()));
}

// A 4 GiB file would wrap a 32-bit image length; it is refused by its size.
TEST(HostileSizesTest, FourGiBFileGetsTheReadWholeFileMessage) {
  ScopedTempDir dir;
  const int fd = open(dir.Join("huge.toc").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, off_t{1} << 32));
  close(fd);

  const ProgramResult result = RunProgram({"-I", "-T=huge.toc"}, dir.path());
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("ReadWholeFile error file is 4 GiB or larger (size 0x100000000) and cannot be "
            "read whole (file \"huge.toc\").\n",
            result.out);
}

// A record whose output file is the DATA file itself: opening it empties the
// file under the program's image of it. The run reports the writes that fall
// short and ends with 1; it does not fault, whether the image is a copy or a
// view of the file.
TEST(HostileNamesTest, ExtractingOverTheDataFileItselfFailsCleanly) {
  ScopedTempDir dir;
  const std::string big(300000, 'b');
  const TestPackage package = BuildTestPackage(
      {{"first.bin", "one", 1, 0}, {"self.data", big, 2, 0}, {"after.bin", big, 3, 0}}, false);
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("pack")));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack/self.data"), package.data));

  const ProgramResult result =
      RunProgram({"-E=./", "-T=pack.toc", "-D=pack/self.data"}, dir.path());
  EXPECT_EQ("one", ReadBytes(dir.Join("pack/first.bin")));
  if (TestingWindows()) {
    // Windows will not open a mapped file for writing: the record is passed
    // over with the open message, and the DATA file stays whole.
    EXPECT_EQ(0, result.exit_code) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("OpenWriteFile ")) << result.out;
    EXPECT_EQ(big, ReadBytes(dir.Join("pack/after.bin")));
    return;
  }
  EXPECT_EQ(1, result.exit_code) << result.out;
  EXPECT_NE(std::string::npos, result.out.find("WriteBufferToFile error did not write whole "
                                               "file (whole 0x000493e0)"))
      << result.out;
}

}  // namespace

}  // namespace morvale
