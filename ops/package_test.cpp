// Packaging in process: the TOC and DATA bytes it writes, placement and fill,
// chunk digests, the derived paths, and what each failure does to the result.
#include "morvale/ops/package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <string_view>

#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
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

uint32_t U32At(const std::string& bytes, size_t offset) {
  return LoadU32Le(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

// Packages root/pack.toc.data.csv on `jobs` threads and collects what came out.
Packaged PackageListing(const std::string& root, unsigned jobs) {
  Packaged out;
  MessageCapture capture;
  out.ok = PackageResources(capture.reporter(), Wide(root + "/pack.toc.data.csv").c_str(), jobs);
  out.messages = capture.text();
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
  const Packaged many = PackageListing(dir.path(), 5);
  const Packaged one = PackageListing(dir.path(), 1);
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

// A missing file fails the run; both files are still written to the end, the
// missing file's record with size 0 and offset 0.
TEST(PackageResourcesTest, MissingFileFailsTheRun) {
  ScopedTempDir dir;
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
  const TestPackage expected = BuildTestPackage({Resource("a", 4)}, false);
  EXPECT_TRUE(AsString(expected.data) == out.data);
  // The missing file's record is kept, with size 0 and offset 0.
  ASSERT_EQ(expected.toc.size() + 19 + 16, out.toc.size());
  EXPECT_EQ(2u, U32At(out.toc, 8));
  const size_t record = 44 + 64 + 19 + 1;
  EXPECT_EQ(0u, U32At(out.toc, record));
  EXPECT_EQ(0u, U32At(out.toc, record + 4));
  EXPECT_EQ(5u, U32At(out.toc, record + 8));
  EXPECT_EQ(6, out.toc[record + 18]);
  EXPECT_EQ("missing/file.bin", out.toc.substr(record + 19, 16));
}

TEST(PackageResourcesTest, OnlyMissingFileGivesEmptyData) {
  ScopedTempDir dir;
  const Packaged out = PackageInDir(dir, {}, "0x1,0x2,nothing");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("ReadWholeFile error file not found: \"" + dir.Join("pack/nothing") + "\".\n",
            out.messages);
  EXPECT_EQ("", out.data);
  ASSERT_EQ(432u + 19 + 7, out.toc.size());
  EXPECT_EQ(0u, U32At(out.toc, 32));  // C
  EXPECT_EQ(0u, U32At(out.toc, 44));  // ResourceSize
  EXPECT_EQ(0u, U32At(out.toc, 48));  // ResourceOffset
}

TEST(PackageResourcesTest, DerivedPathsUseLowerCaseSuffixes) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir(dir.Join("LEVEL1").c_str(), 0755));
  ASSERT_TRUE(WriteBytes(dir.Join("LEVEL1/r.bin"), std::string("xyz")));
  ASSERT_TRUE(WriteBytes(dir.Join("LEVEL1.TOC.DATA.CSV"), std::string("0x1,0x2,r.bin\n")));
  MessageCapture capture;
  EXPECT_TRUE(PackageResources(capture.reporter(), Wide(dir.Join("LEVEL1.TOC.DATA.CSV")).c_str(), 1));
  EXPECT_EQ("", capture.text());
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
  ASSERT_EQ(0, mkdir((base).c_str(), 0755));
  ASSERT_TRUE(WriteBytes(base + "/a_b_.txt", std::string("12345")));
  ASSERT_TRUE(WriteBytes(base + ".toc.data.csv", std::string("0x1,0x2,a:b?.txt\n")));
  MessageCapture capture;
  EXPECT_TRUE(PackageResources(capture.reporter(), Wide(base + ".toc.data.csv").c_str(), 1));
  EXPECT_EQ("", capture.text());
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
    MessageCapture capture;
    EXPECT_FALSE(PackageResources(capture.reporter(), Wide(dir.Join(name)).c_str(), 1));
    EXPECT_EQ(message, capture.text());
  }
  MessageCapture capture;
  EXPECT_FALSE(PackageResources(capture.reporter(), nullptr, 1));
  EXPECT_EQ(message, capture.text());
  EXPECT_EQ(3u, ListTree(dir.path()).size()) << "nothing was created";
}

TEST(PackageResourcesTest, MissingListingOpensNothing) {
  ScopedTempDir dir;
  MessageCapture capture;
  EXPECT_FALSE(PackageResources(capture.reporter(), Wide(dir.Join("x.toc.data.csv")).c_str(), 1));
  EXPECT_EQ("ReadWholeFile error file not found: \"" + dir.Join("x.toc.data.csv") + "\".\n",
            capture.text());
  EXPECT_TRUE(ListTree(dir.path()).empty());
}

TEST(PackageResourcesTest, UnopenableDataLeavesTocEmptied) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"), std::string("0x1,0x2,a\n")));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("old contents")));
  ASSERT_EQ(0, mkdir(dir.Join("pack.data").c_str(), 0755));  // cannot be opened as a file
  MessageCapture capture;
  EXPECT_FALSE(PackageResources(capture.reporter(), Wide(dir.Join("pack.toc.data.csv")).c_str(), 1));
  EXPECT_EQ(0u, capture.text().rfind("OpenWriteFile ", 0)) << capture.text();
  EXPECT_TRUE(PathExists(dir.Join("pack.toc")));
  EXPECT_EQ("", ReadBytes(dir.Join("pack.toc")));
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
    const Packaged out = PackageListing(dir.Join("work"), jobs);
    EXPECT_FALSE(out.ok);
    std::string expected;
    for (int line = 3; line <= 6; ++line) {
      expected += "PackageResources error resource package listing file line " +
                  std::to_string(line) +
                  " is not valid as the resource path has a \"..\" name, which leads outside "
                  "the resource directory.\n";
    }
    EXPECT_EQ(expected, out.messages);
    const TestPackage clean = BuildTestPackage({Resource("a", 3), Resource("b", 5)}, false);
    EXPECT_TRUE(AsString(clean.toc) == out.toc);
    EXPECT_TRUE(AsString(clean.data) == out.data);
    EXPECT_EQ(std::string::npos, out.data.find("secret"));
  }
}

// What is not a regular file is not read, and nothing waits on it: a FIFO
// without a writer, a directory. Each fails the run like a missing file.
TEST(PackageResourcesTest, ResourcesThatAreNotRegularFiles) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", {Resource("a", 3), Resource("z", 2)}, {},
                        "0x0,0x0,fifo\n0x0,0x0,sub\n"));
  ASSERT_EQ(0, mkfifo(dir.Join("pack/fifo").c_str(), 0600));
  ASSERT_EQ(0, mkdir(dir.Join("pack/sub").c_str(), 0755));
  const Packaged out = PackageInDir(dir, {Resource("a", 3), Resource("z", 2)},
                                    "0x0,0x0,fifo\n0x0,0x0,sub\n");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("ReadWholeFile file read error: not a regular file (a FIFO), \"" +
                dir.Join("pack/fifo") + "\".\n" +
                "ReadWholeFile file read error: 21, \"" + dir.Join("pack/sub") + "\".\n",
            out.messages);
  EXPECT_EQ(4u, U32At(out.toc, 8));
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
TEST(PackageResourcesTest, ReportsProgress) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack",
                        {Resource("a", 5), Resource("b", kDataChunkSize + 40), Resource("c", 0)},
                        {}, "0x0,0x0,missing\n"));
  const uint64_t data_size = 16 + kDataChunkSize + 48;
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    std::vector<Progress> seen;
    Reporter reporter;
    reporter.message = [](std::string_view) {};
    reporter.progress = [&](const Progress& progress) { seen.push_back(progress); };
    EXPECT_FALSE(PackageResources(reporter, Wide(dir.Join("pack.toc.data.csv")).c_str(), jobs));
    const struct {
      const char* activity;
      uint64_t done, total, bytes_done, bytes_total;
    } expected[] = {
        {"Packaging resources", 0, 4, 0, 0},
        {"Packaging resources", 1, 4, 16, 0},
        {"Packaging resources", 2, 4, data_size, 0},
        {"Packaging resources", 3, 4, data_size, 0},
        {"Packaging resources", 4, 4, data_size, 0},
        {"Digesting chunks", 0, 2, 0, data_size},
        {"Digesting chunks", 1, 2, kDataChunkSize, data_size},
        {"Digesting chunks", 2, 2, data_size, data_size},
    };
    ASSERT_EQ(std::size(expected), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_STREQ(expected[i].activity, seen[i].activity);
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
  const Packaged out = PackageListing(dir.path(), 4);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("PackageResources error resource package listing file line 1 is not valid as it "
            "is missing a comma.\n"
            "PackageResources error TOC resource package would be 0x6407230 bytes, larger than "
            "maximum (0x6400000) specified by game code.\n",
            out.messages);
  EXPECT_EQ((std::vector<std::string>{"pack.toc.data.csv"}), ListTree(dir.path()));
}

// Records that fit, but not with the chunk digests the DATA needs: the DATA
// file is written, the TOC refused and left empty. One chunk fewer fits.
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
  ASSERT_EQ(0, CreateDirectoryTree(Wide(dir.Join("pack/" + filler.substr(0, filler.size() - 1)))));
  ASSERT_TRUE(WriteBytes(dir.Join("pack/" + filler), std::string()));
  ASSERT_TRUE(WriteBytes(dir.Join("pack/f"), std::string()));
  for (const uint32_t size : {kDataChunkSize - 16, kDataChunkSize + 1}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(WriteBytes(dir.Join("pack/big"), Resource("big", size).bytes));
    ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.data.csv"), ListingOf(paths, &array_size)));
    ASSERT_EQ(limit_for_records, array_size);
    const Packaged out = PackageListing(dir.path(), 4);
    if (size < kDataChunkSize) {
      EXPECT_TRUE(out.ok) << out.messages;
      EXPECT_EQ("", out.messages);
      EXPECT_EQ(kLargestTocSize - 100 + 64, out.toc.size());
      continue;
    }
    EXPECT_FALSE(out.ok);
    EXPECT_EQ("PackageResources error TOC resource package would be 0x640001c bytes, larger than "
              "maximum (0x6400000) specified by game code.\n",
              out.messages);
    EXPECT_EQ("", out.toc);
    EXPECT_EQ(Resource("big", size).bytes, out.data.substr(0, size));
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

// A TOC whose last bytes cannot be flushed at its close fails the run; a DATA
// file that takes no bytes shows up at the resource's write.
TEST(PackageResourcesTest, OutputOnFullDeviceFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  {
    ScopedTempDir dir;
    ASSERT_EQ(0, symlink("/dev/full", dir.Join("pack.toc").c_str()));
    ASSERT_TRUE(WriteTree(dir.path(), "pack", {Resource("a", 5)}));
    MessageCapture capture;
    EXPECT_FALSE(PackageResources(capture.reporter(), Wide(dir.Join("pack.toc.data.csv")).c_str(), 1));
    EXPECT_EQ("PackageResources error could not finish writing file \"" +
                  dir.Join("pack.toc") + "\".\n",
              capture.text());
  }
  {
    ScopedTempDir dir;
    ASSERT_EQ(0, symlink("/dev/full", dir.Join("pack.data").c_str()));
    ASSERT_TRUE(WriteTree(dir.path(), "pack", {Resource("a", 0x100000)}));
    MessageCapture capture;
    EXPECT_FALSE(PackageResources(capture.reporter(), Wide(dir.Join("pack.toc.data.csv")).c_str(), 1));
    EXPECT_EQ(0u, capture.text().find("PackageResources error did not write whole resource "
                                      "file \"" + dir.Join("pack/a") +
                                      "\" to .DATA resource package (whole 0x00100000) "
                                      "(written 0x"))
        << capture.text();
  }
}

}  // namespace

}  // namespace morvale
