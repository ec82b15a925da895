// Packaging in process: the TOC and DATA bytes it writes, placement and fill,
// chunk digests, the derived paths, and what each failure does to the result.
#include "morvale/builder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <string_view>

#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
#include "tests/fault_file_system.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

struct Packaged {
  bool ok = false;
  std::string messages;
  std::string toc;
  std::string data;
};

BuildOptions Jobs(unsigned jobs) {
  BuildOptions options;
  options.jobs = jobs;
  return options;
}

// -P of `listing` on one thread: its messages, and whether it succeeded.
struct Packaging {
  bool ok;
  std::string messages;
};
Packaging PackageOn1(const std::string& listing) {
  const BuildResult built = PackageListing(listing, Jobs(1));
  return {built.ok(), Joined(built.messages)};
}

uint32_t U32At(const std::string& bytes, size_t offset) {
  return LoadU32Le(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

// Packages root/pack.toc.data.csv on `jobs` threads and collects what came out.
Packaged PackageAt(const std::string& root, unsigned jobs) {
  Packaged out;
  const BuildResult built = PackageListing(root + "/pack.toc.data.csv", Jobs(jobs));
  out.ok = built.ok();
  out.messages = Joined(built.messages);
  out.toc = ReadBytes(root + "/pack.toc");
  out.data = ReadBytes(root + "/pack.data");
  return out;
}

// Writes `resources` below dir/pack/ with their listing dir/pack.toc.data.csv
// (plus `extra_lines`), then packages it on one thread and again on several,
// which must give the same messages, result and bytes.
Packaged PackageInDir(const ScopedTempDir& dir, const std::vector<TestResource>& resources,
                      const std::string& extra_lines = "") {
  EXPECT_TRUE(WriteTree(dir.path(), "pack", resources, {}, extra_lines));
  const Packaged many = PackageAt(dir.path(), 5);
  const Packaged one = PackageAt(dir.path(), 1);
  EXPECT_EQ(one.ok, many.ok) << "five threads differ from one";
  EXPECT_EQ(one.messages, many.messages) << "five threads differ from one";
  EXPECT_TRUE(one.toc == many.toc) << "five threads differ from one";
  EXPECT_TRUE(one.data == many.data) << "five threads differ from one";
  return one;
}

const uint32_t kBlock = kDataBlockSize;

// Each package is compared byte for byte with the one the test builder lays
// out independently by the same rules (unsigned, as packaging leaves it).
TEST(PackageResourcesTest, MatchesIndependentLayout) {
  const struct {
    const char* name;
    std::vector<TestResource> resources;
  } cases[] = {
      {"empty package", {}},
      {"5 and 32 bytes", {Resource("a.txt", 5), Resource("dir/b.bin", 32, 7, 9)}},
      {"zero-size resources", {Resource("z0", 0), Resource("a", 3), Resource("z1", 0),
                               Resource("b", 16), Resource("z2", 0)}},
      {"DATA of exactly one chunk", {Resource("c", kDataChunkSize)}},
      {"DATA 0x10 past one chunk", {Resource("c", kDataChunkSize), Resource("d", 0x10)}},
      {"first resource of a whole block", {Resource("big", kBlock)}},
      {"first resource one past a block", {Resource("big", kBlock + 1)}},
      {"0x10 bytes 16 below a block", {Resource("a", kBlock - 16), Resource("b", 0x10)}},
      {"0x0F bytes 16 below a block", {Resource("a", kBlock - 16), Resource("b", 0x0F)}},
      {"zero size on a block boundary", {Resource("a", kBlock - 16), Resource("b", 0x0F),
                                         Resource("z", 0), Resource("c", 1)}},
      {"flag above 9 and extreme node", {Resource("f", 1, UINT64_MAX, 0xff)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const Packaged out = PackageInDir(dir, c.resources);
    EXPECT_TRUE(out.ok);
    const TestPackage expected = BuildTestPackage(c.resources, /*sign=*/false);
    EXPECT_TRUE(AsString(expected.data) == out.data) << "DATA differs";
    EXPECT_TRUE(AsString(expected.toc) == out.toc) << "TOC differs";
    const bool large = !c.resources.empty() && c.resources[0].bytes.size() > kBlock;
    EXPECT_EQ(large ? "PackageResources WARNING resource \"" + dir.Join("pack/big") +
                          "\" is larger than 0x00ff0000 in size. Unknown if the game will "
                          "accept this (without error or crash).\n"
                    : "",
              out.messages);
  }
}

TEST(PackageResourcesTest, FiveAndThirtyTwoBytesExactly) {
  ScopedTempDir dir;
  const Packaged out = PackageInDir(dir, {Resource("a.txt", 5), Resource("dir/b.bin", 32)});
  ASSERT_TRUE(out.ok);
  EXPECT_EQ("", out.messages);
  ASSERT_EQ(0x30u, out.data.size());
  EXPECT_EQ(Resource("a.txt", 5).bytes, out.data.substr(0, 5));
  EXPECT_EQ("\xFF\xB1\xFF\xB1\xFF\xB1\xFF\xB1\xFF\xB1\xFF", out.data.substr(5, 11));
  EXPECT_EQ(Resource("dir/b.bin", 32).bytes, out.data.substr(0x10));
  ASSERT_EQ(548u, out.toc.size());
  EXPECT_EQ("1rrs", out.toc.substr(0, 4));
  EXPECT_EQ(1u, U32At(out.toc, 4));
  EXPECT_EQ(2u, U32At(out.toc, 8));
  EXPECT_EQ(0x30u, U32At(out.toc, 12));
  EXPECT_EQ(std::string(16, '\xAE'), out.toc.substr(16, 16));
  EXPECT_EQ(1u, U32At(out.toc, 32));  // C
  EXPECT_EQ(52u, U32At(out.toc, 36));  // R
  EXPECT_EQ("dssb", out.toc.substr(40, 4));
  EXPECT_EQ(std::string(12, '\0'), out.toc.substr(64, 12));
  EXPECT_EQ(std::string(32, '\0'), out.toc.substr(76, 32));  // ItemB
  // Records at 108: size 5 offset 0, then size 32 offset 0x10.
  EXPECT_EQ(5u, U32At(out.toc, 108));
  EXPECT_EQ(0u, U32At(out.toc, 112));
  EXPECT_EQ("a.txt", out.toc.substr(127, 5));
  EXPECT_EQ(32u, U32At(out.toc, 132));
  EXPECT_EQ(0x10u, U32At(out.toc, 136));
  EXPECT_EQ("dir/b.bin", out.toc.substr(151, 9));
  EXPECT_EQ(std::string(128, '\xEC'), out.toc.substr(160, 128));
  EXPECT_EQ(std::string(20, '\xAE') + std::string(12, '\0'), out.toc.substr(288, 32));
  EXPECT_EQ(std::string(100, '\0'), out.toc.substr(320, 100));  // ZeroPadding1, D = 0
  EXPECT_EQ(std::string(128, '\xEC'), out.toc.substr(420, 128));
}

TEST(PackageResourcesTest, BlockFillReadsByAbsoluteOffset) {
  ScopedTempDir dir;
  const Packaged out = PackageInDir(dir, {Resource("big", kBlock)});
  ASSERT_EQ(2u * kBlock, out.data.size());
  for (size_t i = 0; i < kBlock; i += 0x1235) {
    ASSERT_EQ(static_cast<char>(GapByte(i)), out.data[i]) << i;
  }
  EXPECT_EQ(kBlock, U32At(out.toc, 44 + 64 * ChunkCount(out.data.size()) + 4));
}

TEST(PackageResourcesTest, RejectedLinesDoNotFail) {
  ScopedTempDir dir;
  const Packaged out = PackageInDir(dir, {Resource("a", 4)}, "0x1,0x2\n\n0xq,0x1,b\n");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ("PackageResources error resource package listing file line 2 is not valid as it "
            "is missing a comma.\n"
            "PackageResources error resource package listing file line 3 is not valid as it "
            "is missing a comma.\n"
            "PackageResources error resource package listing file line 4 is not valid as the "
            "resource ClassObjectTypeNode cannot be parsed as a hexadecimal number.\n",
            out.messages);
  const TestPackage expected = BuildTestPackage({Resource("a", 4)}, false);
  EXPECT_TRUE(AsString(expected.toc) == out.toc);
  EXPECT_TRUE(AsString(expected.data) == out.data);
}

// A missing file fails the run, with the same messages as ever, and the
// earlier package is left as it was (or absent, if there was none), with no
// temporary file beside it.
TEST(PackageResourcesTest, MissingFileFailsTheRunAndLeavesTheEarlierPackage) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier package" : "no earlier package");
    ScopedTempDir dir;
    if (earlier) {
      ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("earlier toc")));
      ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), std::string("earlier data")));
    }
    const Packaged out = PackageInDir(dir, {Resource("a", 4)},
                                      "0x1,0x2\n0x5,0x6,missing/file.bin\n0x1,0x2,\n");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ("PackageResources error resource package listing file line 2 is not valid as it "
              "is missing a comma.\n"
              "PackageResources error resource package listing file line 4 is not valid as the "
              "resource path is empty.\n"
              "ReadWholeFile error file not found: \"" +
                  dir.Join("pack/missing/file.bin") + "\".\n",
              out.messages);
    EXPECT_EQ(earlier ? "earlier toc" : "", out.toc);
    EXPECT_EQ(earlier ? "earlier data" : "", out.data);
    std::vector<std::string> expected_tree = {"pack.toc.data.csv", "pack/", "pack/a"};
    if (earlier) expected_tree = {"pack.data", "pack.toc", "pack.toc.data.csv", "pack/", "pack/a"};
    EXPECT_EQ(expected_tree, ListTree(dir.path()));
  }
}

TEST(PackageResourcesTest, OnlyMissingFileFails) {
  ScopedTempDir dir;
  const Packaged out = PackageInDir(dir, {}, "0x1,0x2,nothing");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("ReadWholeFile error file not found: \"" + dir.Join("pack/nothing") + "\".\n",
            out.messages);
  EXPECT_FALSE(PathExists(dir.Join("pack.toc")));
  EXPECT_FALSE(PathExists(dir.Join("pack.data")));
}

TEST(PackageResourcesTest, DerivedPathsUseLowerCaseSuffixes) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeDir(dir.Join("LEVEL1")));
  ASSERT_TRUE(WriteBytes(dir.Join("LEVEL1/r.bin"), std::string("xyz")));
  ASSERT_TRUE(WriteBytes(dir.Join("LEVEL1.TOC.DATA.CSV"), std::string("0x1,0x2,r.bin\n")));
  const Packaging run = PackageOn1(dir.Join("LEVEL1.TOC.DATA.CSV"));
  EXPECT_TRUE(run.ok);
  EXPECT_EQ("", run.messages);
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.TOC.DATA.CSV", "LEVEL1.data", "LEVEL1.toc",
                                      "LEVEL1/", "LEVEL1/r.bin"}),
            ListTree(dir.path()));
  EXPECT_EQ(16u, ReadBytes(dir.Join("LEVEL1.data")).size());
}

// The file is looked for under its cleaned name; the record keeps the listed
// path. The prefix is not cleaned.
TEST(PackageResourcesTest, ResourceFileNameIsCleaned) {
  ScopedTempDir dir;
  const std::string base = dir.Join("odd:dir");
  ASSERT_TRUE(MakeDir(base));
  ASSERT_TRUE(WriteBytes(base + "/a_b_.txt", std::string("12345")));
  ASSERT_TRUE(WriteBytes(base + ".toc.data.csv", std::string("0x1,0x2,a:b?.txt\n")));
  const Packaging run = PackageOn1(base + ".toc.data.csv");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ("", run.messages);
  const std::string toc = ReadBytes(base + ".toc");
  EXPECT_EQ(5u, U32At(toc, 44 + 64));
  EXPECT_EQ("a:b?.txt", toc.substr(44 + 64 + 19, 8));
  EXPECT_EQ("12345", ReadBytes(base + ".data").substr(0, 5));
}

TEST(PackageResourcesTest, ListingNameMustEndWithSuffix) {
  ScopedTempDir dir;
  const std::string message =
      "PackageResources error resource package listing filename must end with "
      "\".toc.data.csv\".\n";
  for (const std::string name : {"level1.csv", "level1.toc.data.csv.bak", "toc.data.csv"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteBytes(dir.Join(name), std::string("0x1,0x2,a\n")));
    const Packaging run = PackageOn1(dir.Join(name));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(message, run.messages);
  }
  const Packaging run = PackageOn1("");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(message, run.messages);
  EXPECT_EQ(3u, ListTree(dir.path()).size()) << "nothing was created";
}

TEST(PackageResourcesTest, MissingListingOpensNothing) {
  ScopedTempDir dir;
  const Packaging run = PackageOn1(dir.Join("x.toc.data.csv"));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ("ReadWholeFile error file not found: \"" + dir.Join("x.toc.data.csv") + "\".\n",
            run.messages);
  EXPECT_TRUE(ListTree(dir.path()).empty());
}

// A directory where the DATA goes cannot be replaced by it: the message of
// opening a directory for writing, and the earlier TOC stays as it was.
TEST(PackageResourcesTest, UnopenableDataLeavesTheEarlierToc) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"), std::string("0x1,0x2,a\n")));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("old contents")));
  ASSERT_TRUE(MakeDir(dir.Join("pack.data")));  // cannot be opened as a file
  const Packaging run = PackageOn1(dir.Join("pack.toc.data.csv"));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(DirectoryWriteMessage(dir.Join("pack.data")), run.messages);
  EXPECT_EQ("old contents", ReadBytes(dir.Join("pack.toc")));
  EXPECT_EQ((std::vector<std::string>{"pack.data/", "pack.toc", "pack.toc.data.csv"}),
            ListTree(dir.path()));
}

// A listing line whose path has a ".." name is rejected with its line
// number and fails the run; the file it names, outside the directory beside
// the listing, is not read. The other lines are packaged as usual.
TEST(PackageResourcesTest, DotDotNamesFailAndReadNothingOutside) {
  ScopedTempDir dir;
  const std::string secret = "the secret bytes";
  ASSERT_TRUE(WriteBytes(dir.Join("secret.txt"), secret));
  ASSERT_TRUE(WriteTree(dir.Join("work"), "pack", {Resource("a", 3), Resource("b", 5)}, {},
                        "0x0,0x0,../../secret.txt\n0x0,0x0,..\\secret.txt\n"
                        "0x0,0x0,x/../../secret.txt\n0x0,0x1,c/..\n"));
  ASSERT_TRUE(WriteBytes(dir.Join("work/secret.txt"), secret));
  for (const unsigned jobs : {0u, 1u, 4u}) {
    SCOPED_TRACE(jobs);
    const Packaged out = PackageAt(dir.Join("work"), jobs);
    EXPECT_FALSE(out.ok);
    std::string expected;
    for (int line = 3; line <= 6; ++line) {
      expected += "PackageResources error resource package listing file line " +
                  std::to_string(line) +
                  " is not valid as the resource path has a \"..\" name, which leads outside "
                  "the resource directory.\n";
    }
    EXPECT_EQ(expected, out.messages);
    EXPECT_FALSE(PathExists(dir.Join("work/pack.toc")));
    EXPECT_FALSE(PathExists(dir.Join("work/pack.data")));
  }
}

// What is not a regular file is not read, and nothing waits on it: a FIFO
// without a writer, a directory. Each fails the run like a missing file.
TEST(PackageResourcesTest, ResourcesThatAreNotRegularFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs among its files: no pipe can stand in a resource tree";
#endif
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", {Resource("a", 3), Resource("z", 2)}, {},
                        "0x0,0x0,fifo\n0x0,0x0,sub\n"));
  const ScopedFifo fifo(dir.Join("pack/fifo"));
  ASSERT_TRUE(MakeDir(dir.Join("pack/sub")));
  const Packaged out = PackageInDir(dir, {Resource("a", 3), Resource("z", 2)},
                                    "0x0,0x0,fifo\n0x0,0x0,sub\n");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("ReadWholeFile file read error: not a regular file (a FIFO), \"" +
                dir.Join("pack/fifo") + "\".\n" +
                "ReadWholeFile file read error: " + std::to_string(kDirectoryReadErrno) + ", \"" +
                dir.Join("pack/sub") + "\".\n",
            out.messages);
  EXPECT_EQ("", out.toc);
}

// A resource larger than the read-ahead budget among small ones is read
// when its turn comes, alone if need be.
TEST(PackageResourcesTest, ResourceLargerThanTheReadAheadBudget) {
  ScopedTempDir dir;
  std::vector<TestResource> resources;
  for (int i = 0; i < 40; ++i) resources.push_back(Resource("s/" + std::to_string(i), 1000 + i));
  resources.insert(resources.begin() + 7, Resource("huge.bin", (64 << 20) + 3));
  resources.push_back(Resource("also-huge.bin", (65 << 20) + 1));
  const Packaged out = PackageInDir(dir, resources);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ("PackageResources WARNING resource \"" + dir.Join("pack/huge.bin") +
                "\" is larger than 0x00ff0000 in size. Unknown if the game will accept this "
                "(without error or crash).\n"
                "PackageResources WARNING resource \"" + dir.Join("pack/also-huge.bin") +
                "\" is larger than 0x00ff0000 in size. Unknown if the game will accept this "
                "(without error or crash).\n",
            out.messages);
  const TestPackage expected = BuildTestPackage(resources, false);
  EXPECT_TRUE(AsString(expected.toc) == out.toc);
  EXPECT_TRUE(AsString(expected.data) == out.data);
}

// Progress: the resource count first, then each resource as it is written,
// with the DATA bytes so far; then the chunks as they are digested.
// Progress: the resources as they are measured, then as they are written,
// with the DATA bytes so far of the DATA's size, known by then.
TEST(PackageResourcesTest, ReportsProgress) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack",
                        {Resource("a", 5), Resource("b", kDataChunkSize + 40), Resource("c", 0)}));
  const uint64_t data_size = 16 + kDataChunkSize + 48;
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    std::vector<Progress> seen;
    BuildOptions options = Jobs(jobs);
    options.messages = [](std::string_view) {};
    options.progress = [&](const Progress& progress) {
      seen.push_back(progress);
      return true;
    };
    EXPECT_TRUE(PackageListing(dir.Join("pack.toc.data.csv"), options).ok());
    const struct {
      Activity activity;
      uint64_t done, total, bytes_done, bytes_total;
    } expected[] = {
        {Activity::kMeasuring, 0, 3, 0, 0},
        {Activity::kMeasuring, 1, 3, 0, 0},
        {Activity::kMeasuring, 2, 3, 0, 0},
        {Activity::kMeasuring, 3, 3, 0, 0},
        {Activity::kPackaging, 0, 3, 0, data_size},
        {Activity::kPackaging, 1, 3, 16, data_size},
        {Activity::kPackaging, 2, 3, data_size, data_size},
        {Activity::kPackaging, 3, 3, data_size, data_size},
    };
    ASSERT_EQ(std::size(expected), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(expected[i].activity, seen[i].activity);
      EXPECT_EQ(expected[i].done, seen[i].records_done);
      EXPECT_EQ(expected[i].total, seen[i].records_total);
      EXPECT_EQ(expected[i].bytes_done, seen[i].bytes_done);
      EXPECT_EQ(expected[i].bytes_total, seen[i].bytes_total);
    }
  }
}

// The listing `lines` of one line per path, and the size of the records
// they make.
std::string ListingOf(const std::vector<std::string>& paths, uint64_t* array_size) {
  std::string listing;
  *array_size = 0;
  for (const std::string& path : paths) {
    listing += "0x0,0x0," + path + "\n";
    *array_size += 19 + path.size();
  }
  return listing;
}

// Records that alone make the TOC larger than 0x6400000 bytes are refused
// before anything is opened; the array's size is summed in 64 bits.
TEST(PackageResourcesTest, TocLargerThanTheFormatAllowsIsRefusedBeforeOpening) {
  ScopedTempDir dir;
  const std::vector<std::string> paths(1600, std::string(65535, 'p'));
  uint64_t array_size = 0;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"),
                         "x\n" + ListingOf(paths, &array_size)));
  ASSERT_GT(432 + array_size, uint64_t{kLargestTocSize});
  const Packaged out = PackageAt(dir.path(), 4);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("PackageResources error resource package listing file line 1 is not valid as it "
            "is missing a comma.\n"
            "PackageResources error TOC resource package would be 0x6407230 bytes, larger than "
            "maximum (0x6400000) specified by game code.\n",
            out.messages);
  EXPECT_EQ((std::vector<std::string>{"pack.toc.data.csv"}), ListTree(dir.path()));
}

// Records that fit, but not with the chunk digests the DATA needs: the TOC is
// refused, and the package written before with one chunk fewer stays.
TEST(PackageResourcesTest, TocThatChunkDigestsTakePastTheLimitIsRefused) {
  ScopedTempDir dir;
  // Each names the same empty file through a long path of few names.
  const std::string filler = [] {
    std::string path;
    for (int i = 0; i < 15; ++i) path += std::string(250, 'd') + "/";
    return path + "f";
  }();
  const uint64_t limit_for_records = kLargestTocSize - 432 - 100;  // room for one chunk, not two
  std::vector<std::string> paths;
  uint64_t array_size = 19 + 3;  // "big"
  while (array_size + 19 + filler.size() <= limit_for_records) {
    paths.push_back(filler);
    array_size += 19 + filler.size();
  }
  // And once more through enough separators to make up the rest.
  ASSERT_GT(limit_for_records - array_size, 19u);
  paths.push_back(std::string(limit_for_records - array_size - 20, '/') + "f");
  paths.push_back("big");
  ASSERT_EQ(0, CreateDirectoryTree(SystemFileSystem(), Wide(dir.Join("pack/" + filler.substr(0, filler.size() - 1)))));
  ASSERT_TRUE(WriteBytes(dir.Join("pack/" + filler), std::string()));
  ASSERT_TRUE(WriteBytes(dir.Join("pack/f"), std::string()));
  Packaged earlier;
  for (const uint32_t size : {kDataChunkSize - 16, kDataChunkSize + 1}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(WriteBytes(dir.Join("pack/big"), Resource("big", size).bytes));
    ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"), ListingOf(paths, &array_size)));
    ASSERT_EQ(limit_for_records, array_size);
    const Packaged out = PackageAt(dir.path(), 4);
    if (size < kDataChunkSize) {
      EXPECT_TRUE(out.ok) << out.messages;
      EXPECT_EQ("", out.messages);
      EXPECT_EQ(kLargestTocSize - 100 + 64, out.toc.size());
      earlier = out;
      continue;
    }
    EXPECT_FALSE(out.ok);
    EXPECT_EQ("PackageResources error TOC resource package would be 0x640001c bytes, larger than "
              "maximum (0x6400000) specified by game code.\n",
              out.messages);
    EXPECT_TRUE(earlier.toc == out.toc);
    EXPECT_TRUE(earlier.data == out.data);
  }
}

TEST(PlaceResourceTest, Table) {
  const struct {
    const char* name;
    uint32_t position, size;
    bool fits;
    uint32_t start;
  } cases[] = {
      {"at the position", 0x20, 5, true, 0x20},
      {"ends on a block boundary", kBlock - 16, 16, true, kBlock},
      {"ends before it", kBlock - 16, 15, true, kBlock - 16},
      {"a whole block from 0", 0, kBlock, true, kBlock},
      {"zero size on a boundary", kBlock, 0, true, kBlock},
      {"last 16 bytes of 4 GiB", 0xFFFFFFE0, 0x10, true, 0xFFFFFFE0},
      {"alignment past 4 GiB", 0xFFFFFFE0, 0x11, false, 0},
      {"sum past 2^32", 0xF0000000, 0x20000000, false, 0},
      {"ends at 2^32", 0xFFFFFF00, 0x100, false, 0},
      {"moves to the last block below 4 GiB", 0xFFFF0000 - 16, 0x20, true, 0xFFFF0000},
      {"zero size at the end", 0xFFFFFFF0, 0, true, 0xFFFFFFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t start = 0;
    EXPECT_EQ(c.fits, PlaceResource(c.position, c.size, &start));
    if (c.fits) {
      EXPECT_EQ(c.start, start);
    }
    if (c.fits && c.position <= UINT32_MAX - c.size) {
      EXPECT_EQ(PlacedOffset(c.position, c.size), start) << "agrees with the 32-bit rule";
    }
  }
}

// A link at the TOC's or the DATA's name is replaced by the new file, never
// written through.
TEST(PackageResourcesTest, LinksAtTheOutputsAreReplacedNotWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine makes none";
#else
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("victim.toc"), std::string("victim toc")));
  ASSERT_TRUE(WriteBytes(dir.Join("victim.data"), std::string("victim data")));
  ASSERT_EQ(0, symlink(dir.Join("victim.toc").c_str(), dir.Join("pack.toc").c_str()));
  ASSERT_EQ(0, symlink(dir.Join("victim.data").c_str(), dir.Join("pack.data").c_str()));
  ASSERT_TRUE(WriteTree(dir.path(), "pack", {Resource("a", 5)}));
  const Packaged out = PackageAt(dir.path(), 2);
  EXPECT_TRUE(out.ok) << out.messages;
  const TestPackage expected = BuildTestPackage({Resource("a", 5)}, false);
  EXPECT_TRUE(AsString(expected.toc) == out.toc);
  EXPECT_TRUE(AsString(expected.data) == out.data);
  EXPECT_EQ("victim toc", ReadBytes(dir.Join("victim.toc")));
  EXPECT_EQ("victim data", ReadBytes(dir.Join("victim.data")));
  struct stat info;
  ASSERT_EQ(0, lstat(dir.Join("pack.toc").c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
#endif
}

// A resource that is a link, or lies below one, is not read: the run fails
// with a message that names the link.
TEST(PackageResourcesTest, LinksInTheResourceTreeAreNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine makes none";
#else
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("secret"), std::string("the secret")));
  ASSERT_EQ(0u, CreateDirectoryTree(SystemFileSystem(), Wide(dir.Join("elsewhere/"))));
  ASSERT_TRUE(WriteBytes(dir.Join("elsewhere/b"), std::string("elsewhere")));
  ASSERT_TRUE(WriteTree(dir.Join("work"), "pack", {Resource("a", 3)}, {},
                        "0x0,0x0,link\n0x0,0x0,sub/b\n"));
  ASSERT_EQ(0, symlink(dir.Join("secret").c_str(), dir.Join("work/pack/link").c_str()));
  ASSERT_EQ(0, symlink(dir.Join("elsewhere").c_str(), dir.Join("work/pack/sub").c_str()));
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    const Packaged out = PackageAt(dir.Join("work"), jobs);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ("PackageResources error resource file \"" + dir.Join("work/pack/link") +
                  "\" is not read as it is a link, and no link below the listing's directory "
                  "is followed.\n"
                  "PackageResources error resource file \"" + dir.Join("work/pack/sub/b") +
                  "\" is not read as \"" + dir.Join("work/pack/sub") +
                  "\" is a link, and no link below the listing's directory is followed.\n",
              out.messages);
    EXPECT_EQ("", out.toc);
  }
  // The resource directory itself lies below the listing's directory too.
  ASSERT_TRUE(WriteBytes(dir.Join("other.toc.data.csv"), std::string("0x0,0x0,b\n")));
  ASSERT_EQ(0, symlink(dir.Join("elsewhere").c_str(), dir.Join("other").c_str()));
  const Packaging run = PackageOn1(dir.Join("other.toc.data.csv"));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ("PackageResources error resource file \"" + dir.Join("other/b") +
                "\" is not read as \"" + dir.Join("other") +
                "\" is a link, and no link below the listing's directory is followed.\n",
            run.messages);
#endif
}

// Packaging on a file system that fails where a case says, over an earlier
// package, on one thread and on four: the messages and the result must be
// the same on both, and a run that fails must leave the earlier pair byte for
// byte (or none, where there was none), with no temporary file and no lock.
struct FaultCase {
  const char* name;
  std::vector<Fault> faults;
  std::string messages;  // "{dir}" stands for the scratch directory
  bool earlier = true;   // an earlier pair stands there before
  bool locked = false;   // another run holds the lock meanwhile
};

void ExpectOutcomesUnderFaults(const std::vector<TestResource>& resources,
                               const std::vector<FaultCase>& cases) {
  const TestPackage expected = BuildTestPackage(resources, false);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(jobs);
      ScopedTempDir dir;
      ASSERT_TRUE(WriteTree(dir.path(), "pack", resources));
      const std::vector<std::string> tree = ListTree(dir.path());
      if (c.earlier) {
        ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("earlier toc")));
        ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), std::string("earlier data")));
      }
      std::unique_ptr<HeldLock> lock;
      if (c.locked) {
        lock = std::make_unique<HeldLock>(dir.path(), L"pack.toc.lock");
        ASSERT_TRUE(lock->held());
      }
      FaultFileSystem files(c.faults);
      BuildOptions options = Jobs(jobs);
      options.file_system = &files;
      const BuildResult built = PackageListing(dir.Join("pack.toc.data.csv"), options);
      const bool ok = built.ok();
      lock.reset();
      std::string messages = c.messages;
      for (size_t at; (at = messages.find("{dir}")) != std::string::npos;) {
        messages.replace(at, 5, dir.path());
      }
      EXPECT_EQ(messages, Joined(built.messages));
      EXPECT_EQ(c.faults.empty() && !c.locked, ok);
      if (ok) {
        EXPECT_TRUE(AsString(expected.toc) == ReadBytes(dir.Join("pack.toc")));
        EXPECT_TRUE(AsString(expected.data) == ReadBytes(dir.Join("pack.data")));
      } else if (c.earlier) {
        EXPECT_TRUE("earlier toc" == ReadBytes(dir.Join("pack.toc"))) << "not the earlier TOC";
        EXPECT_TRUE("earlier data" == ReadBytes(dir.Join("pack.data"))) << "not the earlier DATA";
      }
      std::vector<std::string> expected_tree = tree;
      if (ok || c.earlier) expected_tree.insert(expected_tree.begin(), {"pack.data", "pack.toc"});
      EXPECT_EQ(expected_tree, ListTree(dir.path()));
    }
  }
}

// The DATA: a.bin at 0, sub/b.bin at 0x70, c.bin at 0x61af0; 0x61b10 bytes
// in two chunks.
TEST(PackageResourcesTest, EachFaultHasItsMessageAndLeavesTheEarlierPackage) {
  const std::string listing = "\"{dir}/pack.toc.data.csv\".\n";
  const std::string b = "\"{dir}/pack/sub/b.bin\".\n";
  const std::string permissions =
      "OpenWriteFile error failed to open file for writing due to insufficient permissions: ";
  const std::string not_existing =
      "OpenWriteFile error failed to open file for writing due to path not existing: ";
  const std::string data_unfinished =
      "PackageResources error could not finish writing file \"{dir}/pack.data\".\n";
  const std::string toc_unfinished =
      "PackageResources error could not finish writing file \"{dir}/pack.toc\".\n";
  ExpectOutcomesUnderFaults(
      {Resource("a.bin", 100), Resource("sub/b.bin", 400000), Resource("c.bin", 20)},
      {
          {"no fault", {}, ""},
          {"the listing refused", {FailWithError(FileOp::kOpenFile, "pack.toc.data.csv", 13)},
           "ReadWholeFile file read error: 13, " + listing},
          {"the listing's size unknown", {Fail(FileOp::kLength, "pack.toc.data.csv")},
           "ReadWholeFile error could not find the size of file " + listing},
          {"the listing reads short", {Fail(FileOp::kReadAt, "pack.toc.data.csv")},
           "ReadWholeFile error did not read whole file (whole 0x0000005e) (read 0x0000002f) "
           "(file \"{dir}/pack.toc.data.csv\").\n"},
          {"the listing's directory refused", {FailWithError(FileOp::kOpenDirectory, "", kErrnoAccess, 5)},
           permissions + "\"{dir}/pack.toc\".\n" + permissions + "\"{dir}/pack.data\".\n"},
          {"the listing's directory gone", {FailWithError(FileOp::kOpenDirectory, "", kErrnoNotFound, 3)},
           not_existing + "\"{dir}/pack.toc\".\n" + not_existing + "\"{dir}/pack.data\".\n"},
          {"another run holds the lock", {},
           "PackageResources error \"{dir}/pack.toc\" is in use by another run of the program "
           "(lock file \"{dir}/pack.toc.lock\"), so nothing is packaged.\n",
           true, true},
          {"no space for the TOC", {FailWithError(FileOp::kCreateNewFile, "/.pack.toc.", 28)},
           "OpenWriteFile file write error: 28, \"{dir}/pack.toc\".\n"},
          {"no space for the DATA", {FailWithError(FileOp::kCreateNewFile, "/.pack.data.", 28)},
           "OpenWriteFile file write error: 28, \"{dir}/pack.data\".\n"},
          {"a resource's directory refused",
           {FailWithError(FileOp::kOpenDirectoryIn, "pack/sub", 13, 5)},
           "ReadWholeFile file read error: 13, " + b},
          {"a link where a resource's directory is",
           {FailFinding(FileOp::kOpenDirectoryIn, "pack/sub", FileKind::kLink)},
           "PackageResources error resource file \"{dir}/pack/sub/b.bin\" is not read as "
           "\"{dir}/pack/sub\" is a link, and no link below the listing's directory is "
           "followed.\n"},
          {"a link where a resource is",
           {FailFinding(FileOp::kOpenFileIn, "pack/sub/b.bin", FileKind::kLink)},
           "PackageResources error resource file \"{dir}/pack/sub/b.bin\" is not read as it is "
           "a link, and no link below the listing's directory is followed.\n"},
          {"a resource gone", {FailWithError(FileOp::kOpenFileIn, "pack/sub/b.bin", 2)},
           "ReadWholeFile error file not found: " + b},
          {"a FIFO where a resource is",
           {FailFinding(FileOp::kOpenFileIn, "pack/sub/b.bin", FileKind::kFifo)},
           "ReadWholeFile file read error: not a regular file (a FIFO), " + b},
          {"a resource reads short", {Fail(FileOp::kReadAt, "pack/sub/b.bin")},
           "ReadWholeFile error did not read whole file (whole 0x00061a80) (read 0x00020000) "
           "(file \"{dir}/pack/sub/b.bin\").\n"},
          {"a resource's DATA write falls short",
           {Fail(FileOp::kWriteAt, "/.pack.data.").At(0x70)},
           "PackageResources error did not write whole resource file \"{dir}/pack/sub/b.bin\" "
           "to .DATA resource package (whole 0x00061a80) (written 0x00020000).\n"},
          // a.bin, with the alignment after it, is written at once: its
          // bytes whole, the fill short.
          {"the alignment after a resource falls short",
           {Fail(FileOp::kWriteAt, "/.pack.data.").At(0).Leaving(100)}, data_unfinished},
          {"a small resource's DATA write falls short",
           {Fail(FileOp::kWriteAt, "/.pack.data.").At(0x61af0)},
           "PackageResources error did not write whole resource file \"{dir}/pack/c.bin\" to "
           ".DATA resource package (whole 0x00000014) (written 0x00000010).\n"},
          {"a chunk reads back short",
           {Fail(FileOp::kReadAt, "/.pack.data.").At(0x50000)},
           "PackageResources error TOC resource package HashTypeA index 0x1 chunk was not read "
           "in whole (requested: 0x00011b10. actual: 0x00008d88).\n"},
          {"no space for the DATA's bytes",
           {FailWithError(FileOp::kReserve, "/.pack.data.", kErrnoNoSpace)},
           "PackageResources error no space for the 0x00061b10 bytes of .DATA resource package "
           "\"{dir}/pack.data\".\n"},
          {"the DATA does not reach the disk", {Fail(FileOp::kSyncFile, "/.pack.data.")},
           data_unfinished},
          {"the DATA's close fails", {Fail(FileOp::kClose, "/.pack.data.")}, data_unfinished},
          {"the TOC's write falls short", {Fail(FileOp::kWrite, "/.pack.toc.")}, toc_unfinished},
          {"the TOC does not reach the disk", {Fail(FileOp::kSyncFile, "/.pack.toc.")},
           toc_unfinished},
          {"the TOC's close fails", {Fail(FileOp::kClose, "/.pack.toc.")}, toc_unfinished},
          {"the earlier DATA cannot be kept aside",
           {FailWithError(FileOp::kLink, "/pack.data", kErrnoAccess),
            FailWithError(FileOp::kRename, "/pack.data", kErrnoAccess)},
           data_unfinished},
          {"the DATA cannot take its name",
           {FailWithError(FileOp::kRename, "/.pack.data.", kErrnoAccess).AndAfter()},
           data_unfinished},
          {"the TOC cannot take its name",
           {FailWithError(FileOp::kRename, "/.pack.toc.", kErrnoAccess)}, toc_unfinished},
          {"the TOC cannot take its name, with no earlier pair",
           {FailWithError(FileOp::kRename, "/.pack.toc.", kErrnoAccess)}, toc_unfinished,
           false},
      });
}

// The fill before a resource that must start a new block, written by
// position, falls short: its own message, and nothing else.
TEST(PackageResourcesTest, FillThatFallsShortIsReported) {
  const uint32_t first = kBlock - 300000;
  ExpectOutcomesUnderFaults(
      {Resource("a.bin", first), Resource("b.bin", 400000)},
      {{"the fill falls short",
        {Fail(FileOp::kWriteAt, "/.pack.data.").At(first)},
        "PackageResources error failed to pad space before resource file \"{dir}/pack/b.bin\" "
        "in .DATA resource package.\n"}});
}

}  // namespace

}  // namespace morvale
