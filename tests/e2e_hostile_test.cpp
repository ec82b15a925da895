// Hostile file names and sizes through the program: a TOC whose base name
// would lead extraction out of the extract path, resource names that lead to
// the package's own files or would forge listing lines, and files of 4 GiB
// or more (sparse, so the test stays cheap), which cannot be read whole.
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

// Resources named like the package's own files: extraction never removes or
// writes the TOC or DATA being read, whichever name leads to them (the same
// spelling, a second name of the file, a symbolic link). Each such record is
// refused with a message, the others are extracted, and the run fails.
TEST(HostileNamesTest, ExtractionNeverReplacesItsOwnInput) {
  struct Case {
    const char* name;
    const char* toc_name;   // below level1/; the TOC is level1/level1.toc
    const char* data_name;  // the DATA is level1/level1.data
    void (*prepare)(const ScopedTempDir& dir);
  };
  const Case cases[] = {
      {"the same names", "level1.toc", "level1.data", [](const ScopedTempDir&) {}},
      {"second names and links", "toc-link", "data-name",
       [](const ScopedTempDir& dir) {
         ASSERT_EQ(0, symlink("level1.toc", dir.Join("level1/toc-link").c_str()));
         ASSERT_EQ(0, link(dir.Join("level1/level1.data").c_str(),
                           dir.Join("level1/data-name").c_str()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const TestPackage package = BuildTestPackage(
        {{c.toc_name, "toc bytes", 1, 0}, {"other.bin", "other", 2, 0}, {c.data_name, "x", 3, 0}},
        false);
    ASSERT_EQ(0, system(("mkdir '" + dir.Join("level1") + "'").c_str()));
    ASSERT_TRUE(WriteBytes(dir.Join("level1/level1.toc"), package.toc));
    ASSERT_TRUE(WriteBytes(dir.Join("level1/level1.data"), package.data));
    c.prepare(dir);

    const ProgramResult result =
        RunProgram({"-E=./", "-T=level1/level1.toc", "-D=level1/level1.data"}, dir.path());
    const std::string root = std::filesystem::canonical(dir.path()).string() + "/level1/";
    EXPECT_EQ("ExtractResourcePackage error TOC resource package file element 0x1 cannot be "
              "extracted as its file \"" + OpenPathAsShown(root + c.toc_name) +
                  "\" is the TOC file being read.\n"
                  "ExtractResourcePackage error TOC resource package file element 0x3 cannot be "
                  "extracted as its file \"" + OpenPathAsShown(root + c.data_name) +
                  "\" is the DATA file being read.\n",
              result.out);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(std::string(package.toc.begin(), package.toc.end()),
              ReadBytes(dir.Join("level1/level1.toc")));
    EXPECT_EQ(std::string(package.data.begin(), package.data.end()),
              ReadBytes(dir.Join("level1/level1.data")));
    EXPECT_EQ("other", ReadBytes(dir.Join("level1/other.bin")));
    EXPECT_EQ("0x0000000000000002,0x00,other.bin\n", ReadBytes(dir.Join("level1.toc.data.csv")));
  }
}

// The listing itself would be the DATA file: nothing is extracted.
TEST(HostileNamesTest, ListingThatWouldReplaceTheDataIsRefused) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage({{"a.txt", "a", 1, 0}}, false);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"), package.data));

  const ProgramResult result =
      RunProgram({"-E=./", "-T=pack.toc", "-D=pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("ExtractResourcePackage error listing file \"./pack.toc.data.csv\" cannot be written "
            "as it is the DATA file being read.\n",
            result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(std::string(package.data.begin(), package.data.end()),
            ReadBytes(dir.Join("pack.toc.data.csv")));
  EXPECT_EQ((std::vector<std::string>{"pack.toc", "pack.toc.data.csv"}), ListTree(dir.path()));
}

// A line end in a cleaned name would split its listing line and forge one
// of the attacker's choosing; such a record is not extracted.
TEST(HostileNamesTest, NameWithALineEndIsRefused) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage({{"ui/a.dds\n0x0,0x0,../../victim.txt", "forged", 1, 0},
                                                {"ok.txt", "ok", 2, 0},
                                                {"cr\rname", "cr", 3, 0}},
                                               false);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));

  const ProgramResult result = RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  const std::string refusal =
      " cannot be extracted as its path holds a line feed or carriage return, which the listing "
      "file cannot hold.\n";
  EXPECT_EQ("ExtractResourcePackage error TOC resource package file element 0x1" + refusal +
                "ExtractResourcePackage error TOC resource package file element 0x3" + refusal,
            result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("0x0000000000000002,0x00,ok.txt\n", ReadBytes(dir.Join("out/pack.toc.data.csv")));
  EXPECT_EQ((std::vector<std::string>{"out/", "out/pack.toc.data.csv", "out/pack/",
                                      "out/pack/ok.txt", "pack.data", "pack.toc"}),
            ListTree(dir.path()));
}

}  // namespace

}  // namespace morvale
