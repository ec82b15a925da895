// Files as the platform names and opens them: non-ASCII names, directories
// where files were expected, and the signature and digest checks on the
// platform's own crypto. The same cases run the Linux program and the Windows
// one; where Windows legitimately differs, the case asks TestingWindows().
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Two resources, the second crossing the first 0x50000-byte chunk boundary,
// so that the DATA file has two chunk digests.
TestPackage TwoChunkPackage(bool sign) {
  TestResource small{"ui/icon.dds", "icon bytes", 0x2b, 3};
  TestResource large{"levels/one.bin", std::string(0x60000, 'L'), 0x1122334455667788ull, 0};
  return BuildTestPackage({small, large}, sign);
}

TEST(FilePathsEndToEnd, DirectoryInPlaceOfAFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("pack.toc")));
  const ProgramResult result = RunProgram({"-I", "-T=pack.toc"}, dir.path());
  // Windows refuses to open a directory with EACCES; POSIX reports EISDIR.
  const int error_number = TestingWindows() ? 13 : 21;
  EXPECT_EQ("ReadWholeFile file read error: " + std::to_string(error_number) +
                ", \"pack.toc\".\n",
            result.out);
  EXPECT_EQ(1, result.exit_code);
}

// FIFOs and devices where files were expected, as the TOC, the DATA, the
// listing or a resource: refused at once with what they are, never waited on.
TEST(FilePathsEndToEnd, FifosAndDevicesAreNotRead) {
  ScopedTempDir dir;
  if (TestingWindows()) {
    // No FIFOs to make there, but the null device is everywhere.
    const TestPackage package = BuildTestPackage({Resource("a", 5)});
    ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
    for (const auto& args : {std::vector<std::string>{"-I", "-T=NUL"},
                             std::vector<std::string>{"-I", "-T=pack.toc", "-D=NUL"}}) {
      SCOPED_TRACE(args.back());
      const ProgramResult result = RunProgram(args, dir.path());
      EXPECT_EQ("ReadWholeFile file read error: not a regular file (a device), \"NUL\".\n",
                result.out);
      EXPECT_EQ(1, result.exit_code);
    }
    return;
  }
  const TestPackage package = BuildTestPackage({Resource("a", 5)});
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
  ASSERT_EQ(0, mkfifo(dir.Join("fifo").c_str(), 0600));
  ASSERT_EQ(0, mkfifo(dir.Join("fifo.toc.data.csv").c_str(), 0600));
  ASSERT_TRUE(WriteTree(dir.path(), "res", {Resource("a", 5), Resource("b", 3)}, {},
                        "0x1,0x2,pipe\n"));
  ASSERT_EQ(0, mkfifo(dir.Join("res/pipe").c_str(), 0600));
  auto not_regular = [](const char* what, const std::string& path) {
    return "ReadWholeFile file read error: not a regular file (" + std::string(what) + "), \"" +
           path + "\".\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-I", "-T=fifo"}, not_regular("a FIFO", "fifo")},
      {{"-I", "-T=pack.toc", "-D=fifo"}, not_regular("a FIFO", "fifo")},
      {{"-E=out/", "-T=fifo", "-D=pack.data"}, not_regular("a FIFO", "fifo")},
      {{"-E=out/", "-T=pack.toc", "-D=fifo"}, not_regular("a FIFO", "fifo")},
      {{"-I", "-T=/dev/zero"}, not_regular("a device", "/dev/zero")},
      {{"-I", "-T=pack.toc", "-D=/dev/null"}, not_regular("a device", "/dev/null")},
      {{"-P=fifo.toc.data.csv"}, not_regular("a FIFO", "fifo.toc.data.csv")},
      {{"-P=res.toc.data.csv"}, not_regular("a FIFO", "res/pipe")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramResult result = RunProgram(c.args, dir.path());
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ(1, result.exit_code);
  }
  EXPECT_FALSE(PathExists(dir.Join("out")));
  EXPECT_FALSE(PathExists(dir.Join("fifo.toc")));
  // The resource that is a FIFO fails the run, which replaces nothing.
  EXPECT_FALSE(PathExists(dir.Join("res.toc")));
  EXPECT_FALSE(PathExists(dir.Join("res.data")));
}

TEST(FilePathsEndToEnd, VerifiesASignedPackageUnderANonAsciiName) {
  ScopedTempDir dir;
  const std::string name = "p\xC3\xA4" "ck\xE2\x82\xAC";  // "päck€"
  const TestPackage package = TwoChunkPackage(true);
  ASSERT_TRUE(WriteBytes(dir.Join(name + ".toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join(name + ".data"), package.data));

  const ProgramResult result =
      RunProgram({"-I", "-T=" + name + ".toc", "-D=" + name + ".data"}, dir.path());
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);
}

TEST(FilePathsEndToEnd, SignatureAndDigestChecksAgree) {
  ScopedTempDir dir;
  const TestPackage signed_package = TwoChunkPackage(true);
  const TestPackage unsigned_package = TwoChunkPackage(false);
  std::vector<uint8_t> damaged_data = signed_package.data;
  damaged_data[0x50000 + 7] ^= 0x01;  // a byte of the second chunk
  ASSERT_TRUE(WriteBytes(dir.Join("signed.toc"), signed_package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("unsigned.toc"), unsigned_package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), signed_package.data));
  ASSERT_TRUE(WriteBytes(dir.Join("damaged.data"), damaged_data));

  const std::string bad1 =
      "VerifyResourcePackage error TOC resource package EncryptionSignature1 is invalid.\n";
  const std::string bad2 =
      "VerifyResourcePackage error TOC resource package EncryptionSignature2 is invalid.\n";
  const ProgramResult unsigned_run =
      RunProgram({"-I", "-T=unsigned.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ(bad1 + bad2, unsigned_run.out);
  EXPECT_EQ(1, unsigned_run.exit_code);

  const ProgramResult ignored =
      RunProgram({"-I", "-IES", "-T=unsigned.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ("", ignored.out);
  EXPECT_EQ(0, ignored.exit_code);

  const ProgramResult damaged =
      RunProgram({"-I", "-T=signed.toc", "-D=damaged.data"}, dir.path());
  EXPECT_NE(std::string::npos, damaged.out.find("HashTypeA index 0x1 "))
      << damaged.out;
  EXPECT_EQ(std::string::npos, damaged.out.find("HashTypeA index 0x0 ")) << damaged.out;
  EXPECT_EQ(1, damaged.exit_code);
}

TEST(FilePathsEndToEnd, ResourceFileThatCannotBeOpenedNamesItsOpenPath) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage({{"sub/a.bin", "a", 1, 0}, {"b.bin", "b", 2, 0}});
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
  // A directory where the first resource's file goes: it stays, and the
  // resource that cannot be written fails the run.
  ASSERT_TRUE(std::filesystem::create_directories(dir.Join("out/pack/sub/a.bin")));

  const ProgramResult result =
      RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  const std::string open_path = OpenPathAsShown(
      std::filesystem::canonical(dir.path()).string() + "/out/pack/sub/a.bin");
  // Windows refuses a directory with EACCES, POSIX with EISDIR.
  const std::string expected =
      TestingWindows()
          ? "OpenWriteFile error failed to open file for writing due to insufficient "
            "permissions: \"" + open_path + "\".\n"
          : "OpenWriteFile file write error: 21, \"" + open_path + "\".\n";
  EXPECT_EQ(expected, result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("0x0000000000000002,0x00,b.bin\n", ReadBytes(dir.Join("out/pack.toc.data.csv")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Join("out/pack/sub/a.bin")));
}

TEST(FilePathsEndToEnd, PathsLongerThan260CharactersExtractAndPackage) {
  ScopedTempDir dir;
  const std::string component(100, 'n');
  const std::string long_name = component + "/" + component + "/" + component + ".bin";
  const TestPackage package = BuildTestPackage({{long_name, "long", 5, 1}});
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));

  const ProgramResult extract =
      RunProgram({"-I", "-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ("", extract.out);
  EXPECT_EQ(0, extract.exit_code);
  EXPECT_EQ("long", ReadBytes(dir.Join("out/pack/" + long_name)));

  const ProgramResult repackage = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("", repackage.out);
  EXPECT_EQ(0, repackage.exit_code);
  EXPECT_EQ(std::string(package.data.begin(), package.data.end()),
            ReadBytes(dir.Join("out/pack.data")));
}

TEST(FilePathsEndToEnd, FileLengthsBeyond32Bits) {
  ScopedTempDir dir;
  // Sparse, so it costs nothing; a 32-bit file position would see 1 byte.
  ASSERT_TRUE(WriteBytes(dir.Join("big.toc"), ""));
  std::filesystem::resize_file(dir.Join("big.toc"), 0x100000001ull);
  const ProgramResult result = RunProgram({"-I", "-T=big.toc"}, dir.path());
  EXPECT_EQ("ReadWholeFile error file is 4 GiB or larger (size 0x100000001) and cannot be "
            "read whole (file \"big.toc\").\n",
            result.out);
  EXPECT_EQ(1, result.exit_code);
}

}  // namespace

}  // namespace morvale
