// Packaging through the program, the checks a built package meets, the round
// trip through extraction, and the order in which a command line's actions run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "morvale/format/package_layout.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Many resources: zero-size ones, one that ends just short of the first
// 0xFF0000 block, one that must move past that boundary, and DATA chunks of
// 0x50000 bytes crossed many times.
std::vector<TestResource> ManyResources() {
  std::vector<TestResource> resources;
  for (int i = 0; i < 60; ++i) {
    resources.push_back(Resource("small/r" + std::to_string(i) + ".bin", (i * 977) % 3000,
                                 0x1000u + i, static_cast<uint8_t>(i % 10)));
  }
  resources.push_back(Resource("empty/zero-a", 0));
  resources.push_back(Resource("chunky/across-chunks.bin", 3 * kDataChunkSize + 0x10));
  resources.push_back(Resource("empty/zero-b", 0));
  resources.push_back(Resource("block/fills-to-the-edge.bin", kDataBlockSize / 2));
  resources.push_back(Resource("block/moves-past-the-edge.bin", kDataBlockSize / 2));
  resources.push_back(Resource("names/with, comma and blank", 33, UINT64_MAX, 9));
  resources.push_back(Resource("deep/a/b/c/d/leaf.txt", 1));
  return resources;
}

// Also from a listing saved with CR LF line ends (by a Windows editor, or a
// spreadsheet's CSV export), which packages as its LF form does: silently,
// into the same bytes.
TEST(PackageEndToEnd, BuildsTheExpectedPackage) {
  for (const char* line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(line_end)));
    ScopedTempDir dir;
    const std::vector<TestResource> resources = {Resource("a.txt", 5), Resource("dir/b.bin", 32)};
    ASSERT_TRUE(WriteTree(dir.path(), "pack", resources));
    std::string listing;
    for (char c : ReadBytes(dir.Join("pack.toc.data.csv"))) {
      listing += c == '\n' ? std::string(line_end) : std::string(1, c);
    }
    ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"), listing));
    const ProgramResult result = RunProgram({"-P=pack.toc.data.csv"}, dir.path());
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0, result.exit_code);
    const TestPackage expected = BuildTestPackage(resources, /*sign=*/false);
    EXPECT_TRUE(AsString(expected.toc) == ReadBytes(dir.Join("pack.toc")));
    EXPECT_TRUE(AsString(expected.data) == ReadBytes(dir.Join("pack.data")));
    EXPECT_EQ(548u, ReadBytes(dir.Join("pack.toc")).size());
  }
}

TEST(PackageEndToEnd, BuiltPackagePassesCheckWithoutSignatures) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", ManyResources()));
  ASSERT_EQ(0, RunProgram({"-P=pack.toc.data.csv"}, dir.path()).exit_code);

  const ProgramResult unsigned_check =
      RunProgram({"-I", "-IES", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ("", unsigned_check.out);
  EXPECT_EQ(0, unsigned_check.exit_code);

  const ProgramResult full_check = RunProgram({"-I", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ("VerifyResourcePackage error TOC resource package EncryptionSignature1 is invalid.\n"
            "VerifyResourcePackage error TOC resource package EncryptionSignature2 is invalid.\n",
            full_check.out);
  EXPECT_EQ(1, full_check.exit_code);
}

TEST(PackageEndToEnd, MessagesAndResult) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", {Resource("there", 3)}));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"),
                         ReadBytes(dir.Join("pack.toc.data.csv")) +
                             "0x1,0x2,not-there\r\n0x1\n"));
  const ProgramResult result = RunProgram({"-P=pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("PackageResources error resource package listing file line 3 is not valid as it "
            "is missing a comma.\n"
            "ReadWholeFile error file not found: \"pack/not-there\".\n",
            result.out);
  EXPECT_EQ(1, result.exit_code) << "rejected lines do not fail, a missing file does";

  const ProgramResult bad_name = RunProgram({"-P=level1.csv"}, dir.path());
  EXPECT_EQ("PackageResources error resource package listing filename must end with "
            "\".toc.data.csv\".\n",
            bad_name.out);
  EXPECT_EQ(1, bad_name.exit_code);
  EXPECT_FALSE(PathExists(dir.Join("level1.toc")));
}

// A listing with no name of its own in front of the suffix would make the
// package ".toc" and ".data" and read its resources from the directory above
// the listing's: it is refused before anything is read.
TEST(PackageEndToEnd, BareSuffixListingIsRefused) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join(".toc.data.csv"), std::string("0x0,0x0,etc/passwd\n")));
  for (const char* listing : {".TOC.data.CSV", ".toc.data.csv", "./.toc.data.csv"}) {
    SCOPED_TRACE(listing);
    const ProgramResult result = RunProgram({std::string("--package=") + listing}, dir.path());
    EXPECT_EQ("PackageResources error resource package listing filename \"" + std::string(listing) +
                  "\" has no name of its own in front of \".toc.data.csv\".\n",
              result.out);
    EXPECT_EQ(1, result.exit_code);
  }
  EXPECT_EQ((std::vector<std::string>{".toc.data.csv"}), ListTree(dir.path()));
}

// Packaging a listing, extracting the package, and packaging the extracted
// listing again gives the same TOC and DATA bytes.
TEST(PackageEndToEnd, RoundTripThroughExtraction) {
  const struct {
    const char* name;
    std::vector<TestResource> resources;
    std::vector<std::string> file_paths;
  } cases[] = {
      {"many resources across chunks and blocks", ManyResources(), {}},
      {"zero-size resources first and last",
       {Resource("z1", 0), Resource("one", 1), Resource("z2", 0)}, {}},
      {"a whole block first", {Resource("big.bin", kDataBlockSize), Resource("after", 1)}, {}},
      {"names that files cannot hold", {Resource("ui/icon:large.txt", 9), Resource("q?.x", 2)},
       {"ui/icon_large.txt", "q_.x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteTree(dir.path(), "level1", c.resources, c.file_paths));
    ProgramResult result = RunProgram({"-P=level1.toc.data.csv"}, dir.path());
    ASSERT_EQ("", result.out);
    ASSERT_EQ(0, result.exit_code);

    result = RunProgram({"-I", "-IES", "-E=out/", "-T=level1.toc", "-D=level1.data"},
                        dir.path());
    ASSERT_EQ("", result.out);
    ASSERT_EQ(0, result.exit_code);
    EXPECT_EQ(ReadBytes(dir.Join("level1.toc.data.csv")),
              ReadBytes(dir.Join("out/level1.toc.data.csv")));

    result = RunProgram({"-P=out/level1.toc.data.csv"}, dir.path());
    ASSERT_EQ("", result.out);
    ASSERT_EQ(0, result.exit_code);
    EXPECT_TRUE(ReadBytes(dir.Join("level1.toc")) == ReadBytes(dir.Join("out/level1.toc")));
    EXPECT_TRUE(ReadBytes(dir.Join("level1.data")) == ReadBytes(dir.Join("out/level1.data")));
  }
}

// A "." name in a listed path is the directory it stands in: the file is
// read, and the package keeps the names as listed, on one thread and on
// eight.
TEST(PackageEndToEnd, DotNamesReadTheFilesTheyName) {
  ScopedTempDir dir;
  const std::vector<TestResource> resources = {Resource("sub/./in.txt", 5),
                                               Resource("./in2.txt", 300)};
  ASSERT_TRUE(WriteTree(dir.path(), "pack", resources, {"sub/in.txt", "in2.txt"}));
  const TestPackage expected = BuildTestPackage(resources, /*sign=*/false);
  for (const char* jobs : {"-J=1", "-J=8"}) {
    SCOPED_TRACE(jobs);
    const ProgramResult result = RunProgram({jobs, "-P=pack.toc.data.csv"}, dir.path());
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_TRUE(AsString(expected.toc) == ReadBytes(dir.Join("pack.toc")));
    EXPECT_TRUE(AsString(expected.data) == ReadBytes(dir.Join("pack.data")));
  }
}

// A listing line whose path leads out of the directory beside the listing is
// rejected with its line number and fails the run; the file outside is not
// read, and the inputs stay as they were.
TEST(PackageEndToEnd, DotDotNamesAreRejected) {
  ScopedTempDir dir;
  const std::string secret = "secret bytes that must stay outside";
  ASSERT_TRUE(std::filesystem::create_directories(dir.Join("outside")));
  ASSERT_TRUE(WriteBytes(dir.Join("outside/secret.txt"), secret));
  ASSERT_TRUE(WriteTree(dir.Join("work"), "pack", {Resource("a", 7)}, {},
                        "0x0,0x0,../../outside/secret.txt\n"));
  const std::string listing = ReadBytes(dir.Join("work/pack.toc.data.csv"));

  const ProgramResult result = RunProgram({"-P=pack.toc.data.csv"}, dir.Join("work"));
  EXPECT_EQ("PackageResources error resource package listing file line 2 is not valid as the "
            "resource path has a \"..\" name, which leads outside the resource directory.\n",
            result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_FALSE(PathExists(dir.Join("work/pack.data")));
  EXPECT_FALSE(PathExists(dir.Join("work/pack.toc")));
  EXPECT_EQ(listing, ReadBytes(dir.Join("work/pack.toc.data.csv")));
  EXPECT_EQ(secret, ReadBytes(dir.Join("outside/secret.txt")));
}

// A resource file that cannot be read fails the run, and the package that
// stood there is left byte for byte as it was, with no temporary beside it:
// a modder who moved one file away does not lose the package.
TEST(PackageEndToEnd, UnreadableResourceFailsTheRunAndKeepsTheEarlierPackage) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", {Resource("a", 7), Resource("b", 20)}, {},
                        "0x0,0x0,gone.bin\n0x0,0x0,a-directory\n"));
  ASSERT_TRUE(WriteBytes(dir.Join("pack/gone.bin"), std::string("here for now")));
  ASSERT_TRUE(WriteBytes(dir.Join("pack/a-directory"), std::string("a file for now")));
  ProgramResult result = RunProgram({"-P=pack.toc.data.csv"}, dir.path());
  ASSERT_EQ("", result.out);
  ASSERT_EQ(0, result.exit_code);
  const std::string toc = ReadBytes(dir.Join("pack.toc"));
  const std::string data = ReadBytes(dir.Join("pack.data"));
  const std::vector<std::string> tree = ListTree(dir.path());

  ASSERT_TRUE(std::filesystem::remove(dir.Join("pack/gone.bin")));
  ASSERT_TRUE(std::filesystem::remove(dir.Join("pack/a-directory")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("pack/a-directory")));
  result = RunProgram({"-P=pack.toc.data.csv"}, dir.path());
  const int directory_error = TestingWindows() ? 13 : 21;
  EXPECT_EQ("ReadWholeFile error file not found: \"pack/gone.bin\".\n"
            "ReadWholeFile file read error: " + std::to_string(directory_error) +
                ", \"pack/a-directory\".\n",
            result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_TRUE(toc == ReadBytes(dir.Join("pack.toc")));
  EXPECT_TRUE(data == ReadBytes(dir.Join("pack.data")));
  std::vector<std::string> now = ListTree(dir.path());
  now.erase(std::remove(now.begin(), now.end(), "pack/a-directory/"), now.end());
  std::vector<std::string> before = tree;
  before.erase(std::remove(before.begin(), before.end(), "pack/a-directory"), before.end());
  before.erase(std::remove(before.begin(), before.end(), "pack/gone.bin"), before.end());
  EXPECT_EQ(before, now);

  const ProgramResult check = RunProgram({"-I", "-IES", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ("", check.out);
  EXPECT_EQ(0, check.exit_code);
}

// Records that would make the TOC larger than 0x6400000 bytes are refused
// before the TOC and DATA are opened: the array's size is not cut to 32 bits.
TEST(PackageEndToEnd, TocLargerThanTheFormatAllowsIsRefused) {
  ScopedTempDir dir;
  std::string listing;
  const std::string line = "0x1,0x2," + std::string(65535, 'p') + "\n";
  for (int i = 0; i < 1600; ++i) listing += line;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"), listing));
  const ProgramResult result = RunProgram({"-P=pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("PackageResources error TOC resource package would be 0x6407230 bytes, larger than "
            "maximum (0x6400000) specified by game code.\n",
            result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ((std::vector<std::string>{"pack.toc.data.csv"}), ListTree(dir.path()));
  EXPECT_TRUE(listing == ReadBytes(dir.Join("pack.toc.data.csv")));
}

// The order of the actions and where a failure stops them.
TEST(DispatchEndToEnd, ActionsAndExitCodes) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "x", {Resource("r", 4)}));
  const TestPackage good = BuildTestPackage({Resource("r", 4)});
  ASSERT_TRUE(WriteBytes(dir.Join("a.toc"), good.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("a.data"), good.data));
  TestPackage damaged = good;
  damaged.data[0] ^= 1;
  ASSERT_TRUE(WriteBytes(dir.Join("bad.toc"), damaged.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("bad.data"), damaged.data));

  // Only packaging runs; the TOC and DATA named beside it are not opened.
  ProgramResult result =
      RunProgram({"-P=x.toc.data.csv", "-T=none.toc", "-D=none.data"}, dir.path());
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_TRUE(PathExists(dir.Join("x.toc")));

  result = RunProgram({"-I", "-T=none.toc", "-D=a.data"}, dir.path());
  EXPECT_EQ("ReadWholeFile error file not found: \"none.toc\".\n", result.out);
  EXPECT_EQ(1, result.exit_code);

  result = RunProgram({"-I", "-E=out/", "-T=a.toc", "-D=none.data"}, dir.path());
  EXPECT_EQ("ReadWholeFile error file not found: \"none.data\".\n", result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_FALSE(PathExists(dir.Join("out")));

  // A package that fails the check is not extracted.
  result = RunProgram({"-I", "-E=out/", "-T=bad.toc", "-D=bad.data"}, dir.path());
  EXPECT_EQ("VerifyResourcePackage error TOC resource package HashTypeA index 0x0 SHA1 plus "
            "salt is incorrect.\n",
            result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_FALSE(PathExists(dir.Join("out")));

  // Without -I the same package is extracted as it stands.
  result = RunProgram({"-E=out/", "-T=bad.toc", "-D=bad.data"}, dir.path());
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_TRUE(PathExists(dir.Join("out/bad.toc.data.csv")));

  // The TOC base name drops ".TOC" in any case, after a '\' separator too.
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("p")));
  ASSERT_TRUE(WriteBytes(dir.Join("p/X.TOC"), good.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("p/X.data"), good.data));
  result = RunProgram({"-T=p\\X.TOC", "-D=p\\X.data", "-E=out2\\"}, dir.path());
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ((std::vector<std::string>{"X.toc.data.csv", "X/", "X/r"}),
            ListTree(dir.Join("out2")));

  // -I with no DATA file checks the TOC alone, digests aside.
  result = RunProgram({"-I", "-T=bad.toc"}, dir.path());
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);

  // An empty package is built, but extraction refuses an empty DATA file.
  ASSERT_TRUE(WriteBytes(dir.Join("e.toc.data.csv"), std::string()));
  result = RunProgram({"-P=e.toc.data.csv"}, dir.path());
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);
  result = RunProgram({"-I", "-IES", "-E=out3/", "-T=e.toc", "-D=e.data"}, dir.path());
  EXPECT_EQ("ExtractResourcePackage error one of the arguments to the function are NULL.\n",
            result.out);
  EXPECT_EQ(1, result.exit_code);
}

}  // namespace

}  // namespace morvale
