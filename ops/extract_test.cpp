// Extraction: the files and listing lines it writes, the header and record
// checks with their messages, failures while writing, and that no resource
// path leads outside the extract directory.
#include "morvale/extract.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "morvale/format/bytes.h"
#include "morvale/format/package_layout.h"
#include "morvale/package.h"
#include "morvale/support/file_system.h"
#include "morvale/support/files.h"
#include "tests/fault_file_system.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

struct Extraction {
  bool result;
  std::string messages;
};

// Extracts `package` into `out` (ending in a separator) with the base name
// "pack" on `jobs` threads, through `files` when it is given.
Extraction ExtractInto(const std::optional<Package>& package, const std::string& out,
                       unsigned jobs, FileSystem* files = nullptr,
                       const ProgressCallback& progress = {}) {
  EXPECT_TRUE(package);
  if (!package) return {false, ""};
  ExtractOptions options;
  options.directory = out;
  options.base_name = "pack";
  options.jobs = jobs;
  options.file_system = files;
  options.progress = progress;
  const ExtractResult result = Extract(*package, options);
  return {result.ok(), Joined(result.messages)};
}

// The same for a package of TOC and DATA bytes in memory.
Extraction ExtractBytes(const std::vector<uint8_t>& toc, const std::vector<uint8_t>& data,
                        const std::string& out, unsigned jobs) {
  return ExtractInto(Package::FromMemory(toc, data), out, jobs);
}

// Extracts into <scratch>/out/ with the TOC base name "pack".
class ExtractTest : public ::testing::Test {
 protected:
  // On several threads, so that the threaded path meets every case here.
  Extraction Extract(const std::vector<uint8_t>& toc, const std::vector<uint8_t>& data) {
    return ExtractBytes(toc, data, out_, 4);
  }
  Extraction Extract(const TestPackage& package) { return Extract(package.toc, package.data); }

  std::string Listing() const { return ReadBytes(out_ + "pack.toc.data.csv"); }
  std::string Resource(const std::string& relative) const {
    return ReadBytes(out_ + "pack/" + relative);
  }
  std::vector<std::string> Tree() const { return ListTree(dir_.path()); }

  ScopedTempDir dir_;
  const std::string out_ = dir_.Join("out/");
};

void SetRecord(std::vector<uint8_t>* toc, uint32_t ordinal, uint32_t size, uint32_t offset) {
  const size_t at = RecordOffset(*toc, ordinal);
  PutU32(toc, at, size);
  PutU32(toc, at + 4, offset);
}

const char kNullArguments[] =
    "ExtractResourcePackage error one of the arguments to the function are NULL.\n";

TEST_F(ExtractTest, WritesEveryResourceAndOneLinePerResourceInRecordOrder) {
  const std::string big(70000, 'q');
  const TestPackage package = BuildTestPackage({
      {"./ui/icon:large.dds", "icon bytes", 43, 3},
      {"../../x.dat", "x", 0, 0},
      {"a/../b", "bee", 0xFEDCBA9876543210ull, 0xFF},
      {"a?b.dds", "", 1, 9},
      {"deep/er/still/big.bin", big, 2, 1},
      {"caf\xe9/\x80\xff.bin", "high", 3, 2},
      {"sp ace/,comma,.txt", "c", 4, 4},
  });
  const Extraction run = Extract(package);
  EXPECT_TRUE(run.result);
  EXPECT_EQ("", run.messages);
  EXPECT_EQ(
      "0x000000000000002b,0x03,ui/icon:large.dds\n"
      "0x0000000000000000,0x00,x.dat\n"
      "0xfedcba9876543210,0xff,a/b\n"
      "0x0000000000000001,0x09,a?b.dds\n"
      "0x0000000000000002,0x01,deep/er/still/big.bin\n"
      "0x0000000000000003,0x02,caf\xe9/\x80\xff.bin\n"
      "0x0000000000000004,0x04,sp ace/,comma,.txt\n",
      Listing());
#ifdef _WIN32
  // Not UTF-8, so one character per byte, which the tree shows as UTF-8.
  const std::string high_directory = "caf\xc3\xa9/";
  const std::string high = high_directory + "\xc2\x80\xc3\xbf.bin";
#else
  const std::string high_directory = "caf\xe9/";
  const std::string high = high_directory + "\x80\xff.bin";
#endif
  EXPECT_EQ((std::vector<std::string>{
                "out/", "out/pack.toc.data.csv", "out/pack/", "out/pack/a/", "out/pack/a/b",
                "out/pack/a_b.dds", "out/pack/" + high_directory, "out/pack/" + high,
                "out/pack/deep/", "out/pack/deep/er/", "out/pack/deep/er/still/",
                "out/pack/deep/er/still/big.bin", "out/pack/sp ace/",
                "out/pack/sp ace/,comma,.txt", "out/pack/ui/", "out/pack/ui/icon_large.dds",
                "out/pack/x.dat"}),
            Tree());
  EXPECT_EQ("icon bytes", Resource("ui/icon_large.dds"));
  EXPECT_EQ("x", Resource("x.dat"));
  EXPECT_EQ("bee", Resource("a/b"));
  EXPECT_TRUE(PathExists(out_ + "pack/a_b.dds"));
  EXPECT_EQ("", Resource("a_b.dds"));
  EXPECT_EQ(big, Resource("deep/er/still/big.bin"));
  EXPECT_EQ("high", Resource(high));
}

TEST_F(ExtractTest, ReplacesExistingFilesAndEmptiesAnExistingListing) {
  ASSERT_TRUE(MakeDir(out_));
  ASSERT_TRUE(MakeDir(out_ + "pack"));
  ASSERT_TRUE(WriteBytes(out_ + "pack.toc.data.csv", "old listing, much longer than the new\n"));
  ASSERT_TRUE(WriteBytes(out_ + "pack/r", "old resource, longer"));
  ASSERT_TRUE(WriteBytes(out_ + "pack/keep", "not in the package"));
  const Extraction run = Extract(BuildTestPackage({{"r", "new", 5, 6}}));
  EXPECT_TRUE(run.result);
  EXPECT_EQ("0x0000000000000005,0x06,r\n", Listing());
  EXPECT_EQ("new", Resource("r"));
  EXPECT_EQ("not in the package", Resource("keep"));
}

TEST_F(ExtractTest, NamesThatMeetInOneFileKeepTheLaterBytesAndBothLines) {
  const Extraction run = Extract(BuildTestPackage({{"d/a?b", "first"}, {"d/a*b", "second"}}));
  EXPECT_TRUE(run.result);
  EXPECT_EQ("0x0000000000000000,0x00,d/a?b\n0x0000000000000000,0x00,d/a*b\n", Listing());
  EXPECT_EQ((std::vector<std::string>{"out/", "out/pack.toc.data.csv", "out/pack/",
                                      "out/pack/d/", "out/pack/d/a_b"}),
            Tree());
  EXPECT_EQ("second", Resource("d/a_b"));
}

TEST_F(ExtractTest, PathIsCutAtItsFirstNulOnDiskAndInTheListing) {
  const Extraction run =
      Extract(BuildTestPackage({{std::string("dir/name\0/../../etc", 19), "n", 7, 1}}));
  EXPECT_TRUE(run.result);
  EXPECT_EQ("0x0000000000000007,0x01,dir/name\n", Listing());
  EXPECT_EQ((std::vector<std::string>{"out/", "out/pack.toc.data.csv", "out/pack/",
                                      "out/pack/dir/", "out/pack/dir/name"}),
            Tree());
}

// A cleaned name that names a directory fails to open as a file: the open
// message, no line, and the result stays true.
TEST_F(ExtractTest, NameOfADirectoryIsPassedOverWithTheOpenMessage) {
  struct DirectoryCase {
    const char* path;
    std::string open_path;  // below the scratch directory
  };
  const DirectoryCase cases[] = {
      {"./", "/out/pack/"},
      {"../..\\", "/out/pack/"},
      {"sub/", "/out/pack/sub/"},
      {"a/..", "/out/pack"},
      {"..", "/out"},
      {".", "/out/pack"},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.path);
    const Extraction run = Extract(BuildTestPackage({{c.path, "zz"}, {"ok", "k"}}));
    EXPECT_TRUE(run.result);
    EXPECT_EQ(DirectoryWriteMessage(ResourcePathAsShown(dir_.path() + c.open_path)),
              run.messages);
    EXPECT_EQ("0x0000000000000000,0x00,ok\n", Listing());
  }
}

// A resource whose file cannot be created fails the run; the others are
// still extracted.
TEST_F(ExtractTest, ResourceFileThatCannotBeCreatedFailsTheRun) {
  ASSERT_TRUE(MakeDir(out_));
  ASSERT_TRUE(MakeDir(out_ + "pack"));
  ASSERT_TRUE(MakeDir(out_ + "pack/taken"));
  const std::string too_long(300, 'n');
  const Extraction run =
      Extract(BuildTestPackage({{"taken", "1"}, {too_long, "2"}, {"ok", "3"}}));
  EXPECT_FALSE(run.result);
  const std::string taken = DirectoryWriteMessage(ResourcePathAsShown(out_ + "pack/taken"));
  const std::string too_long_path = ResourcePathAsShown(out_ + "pack/" + too_long);
#ifdef _WIN32
  // A name longer than names may be: under Wine the path is not found, on
  // Windows the name is invalid (EINVAL).
  EXPECT_TRUE(run.messages == taken + "OpenWriteFile error failed to open file for writing due "
                                      "to path not existing: \"" + too_long_path + "\".\n" ||
              run.messages == taken + "OpenWriteFile file write error: 22, \"" + too_long_path +
                                  "\".\n")
      << run.messages;
#else
  EXPECT_EQ(taken + "OpenWriteFile file write error: 36, \"" + too_long_path + "\".\n",
            run.messages);
#endif
  EXPECT_EQ("0x0000000000000000,0x00,ok\n", Listing());
  EXPECT_TRUE(PathExists(out_ + "pack/taken"));
}

// The listing is created anew like every resource file: a link standing at
// its name is replaced, and what it led to stays as it was.
TEST_F(ExtractTest, ListingIsCreatedAnewNotThroughALink) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows makes symbolic links only with a privilege or in developer mode, "
                  "and Wine makes none";
#else
  ASSERT_TRUE(MakeDir(out_));
  ASSERT_TRUE(WriteBytes(dir_.Join("elsewhere"), "not the listing"));
  ASSERT_EQ(0, symlink(dir_.Join("elsewhere").c_str(), (out_ + "pack.toc.data.csv").c_str()));
  const Extraction run = Extract(BuildTestPackage({{"r", "1", 5, 6}}));
  EXPECT_TRUE(run.result);
  EXPECT_EQ("not the listing", ReadBytes(dir_.Join("elsewhere")));
  EXPECT_TRUE(IsPlainFile(out_ + "pack.toc.data.csv"));
  EXPECT_EQ("0x0000000000000005,0x06,r\n", Listing());
#endif
}

// A DATA file cut short after it was opened (by another program, say): the
// resources past its new end fall short and are reported, without a fault.
TEST_F(ExtractTest, DataFileCutShortMeanwhileGivesShortWrites) {
  const TestPackage package =
      BuildTestPackage({{"first", std::string(100, 'f')}, {"second", std::string(5000, 's')}});
  ASSERT_TRUE(WriteBytes(dir_.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir_.Join("pack.data"), package.data));
  const std::optional<Package> opened = Package::Open(dir_.Join("pack.toc"), dir_.Join("pack.data"));
  ASSERT_TRUE(ResizeFile(dir_.Join("pack.data"), 112 + 1000));
  const Extraction run = ExtractInto(opened, out_, 4);
  EXPECT_FALSE(run.result);
  EXPECT_EQ("WriteBufferToFile error did not write whole file (whole 0x00001388) (written "
            "0x000003e8) (file \"" + ResourcePathAsShown(out_ + "pack/second") + "\").\n",
            run.messages);
  EXPECT_EQ("0x0000000000000000,0x00,first\n", Listing());
}

// Progress comes on the calling thread: the totals first, then the records
// as they are taken, up to the totals.
TEST_F(ExtractTest, ReportsProgressUpToTheTotals) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 50; ++i) resources.push_back({"p/" + std::to_string(i), std::string(i, 'b')});
  TestPackage package = BuildTestPackage(resources);
  PutU32(&package.toc, RecordOffset(package.toc, 3) + 4, uint32_t(package.data.size()));
  std::vector<Progress> seen;
  const std::thread::id caller = std::this_thread::get_id();
  bool on_caller = true;
  const ProgressCallback progress = [&](const Progress& now) {
    on_caller = on_caller && std::this_thread::get_id() == caller;
    seen.push_back(now);
    return true;
  };
  EXPECT_FALSE(
      ExtractInto(Package::FromMemory(package.toc, package.data), out_, 4, nullptr, progress)
          .result);
  EXPECT_TRUE(on_caller);
  ASSERT_EQ(51u, seen.size());
  const uint64_t bytes_inside = 49 * 50 / 2 - 2;  // record 3 (2 bytes) lies outside
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Activity::kExtracting, seen[i].activity);
    EXPECT_EQ(50u, seen[i].records_total);
    EXPECT_EQ(bytes_inside, seen[i].bytes_total);
    EXPECT_EQ(i, seen[i].records_done);
    if (i > 0) {
      EXPECT_LE(seen[i - 1].bytes_done, seen[i].bytes_done);
    }
  }
  EXPECT_EQ(bytes_inside, seen.back().bytes_done);
}

TEST_F(ExtractTest, HeaderChecks) {
  const TestPackage good = BuildTestPackage({{"f", "data"}});
  std::vector<uint8_t> bad_magic = good.toc;
  bad_magic[0] = 'X';
  std::vector<uint8_t> bad_offset_magic = good.toc;
  bad_offset_magic[kOffsetMagicOffset + 3] = 'X';
  std::vector<uint8_t> both_bad = bad_magic;
  both_bad[kOffsetMagicOffset] = 0;
  std::vector<uint8_t> short_toc(good.toc.begin(), good.toc.begin() + 431);
  std::vector<uint8_t> smallest(good.toc.begin(), good.toc.begin() + 432);
  PutU32(&smallest, kNumOfItemResourcesOffset, 0);
  PutU32(&smallest, kNumOfChunksOffset, 0);
  PutU32(&smallest, kSizeofItemResourceArrayOffset, 0);
  std::vector<uint8_t> huge_counts = good.toc;
  PutU32(&huge_counts, kNumOfChunksOffset, 0xFFFFFFFF);
  PutU32(&huge_counts, kSizeofItemResourceArrayOffset, 0xFFFFFFFF);
  std::vector<uint8_t> array_past_end = good.toc;
  PutU32(&array_past_end, kSizeofItemResourceArrayOffset,
         uint32_t(good.toc.size()) - 44 - 64 + 1);
  std::vector<uint8_t> no_records_long_array = good.toc;
  PutU32(&no_records_long_array, kNumOfItemResourcesOffset, 0);

  const std::string magic_warning =
      "ExtractResourcePackage error TOC resource package magic header does not match "
      "expected \"1rrs\". Attempting to extract anyway.\n";
  const std::string offset_magic_warning =
      "ExtractResourcePackage error TOC resource package offset magic value does not match "
      "expected \"dssb\". Attempting to extract anyway.\n";
  const std::string good_line = "0x0000000000000000,0x00,f\n";

  struct HeaderCase {
    const char* name;
    std::vector<uint8_t> toc;
    std::vector<uint8_t> data;
    bool result;
    std::string messages;
    bool created;         // the extract directory and the listing exist
    std::string listing;
  };
  const HeaderCase cases[] = {
      {"no TOC", {}, good.data, false, kNullArguments, false, ""},
      {"no DATA", good.toc, {}, false, kNullArguments, false, ""},
      {"431-byte TOC", short_toc, good.data, false,
       "ExtractResourcePackage error TOC resource package file is smaller than expected so "
       "cannot extract anything.\n",
       false, ""},
      {"432-byte TOC of nothing", smallest, good.data, true, "", true, ""},
      {"no records whatever R says", no_records_long_array, good.data, true, "", true, ""},
      {"wrong Magic", bad_magic, good.data, true, magic_warning, true, good_line},
      {"wrong OffsetMagic", bad_offset_magic, good.data, true, offset_magic_warning, true,
       good_line},
      {"both wrong", both_bad, good.data, true, magic_warning + offset_magic_warning, true,
       good_line},
      {"counts past 32 bits", huge_counts, good.data, false,
       "ExtractResourcePackage error TOC resource package file smaller than expected "
       "(0x40ffffffeb). Cannot parse HashTypeA, ItemB and ItemResource array.\n",
       false, ""},
      {"array one byte past the TOC", array_past_end, good.data, false,
       "ExtractResourcePackage error TOC resource package file smaller than expected (0x" +
           [&] {
             char hex[16];
             std::snprintf(hex, sizeof hex, "%08x", unsigned(good.toc.size() + 1));
             return std::string(hex);
           }() +
           "). Cannot parse HashTypeA, ItemB and ItemResource array.\n",
       false, ""},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir scratch;
    const std::string out = scratch.Join("out/");
    const Extraction run = ExtractBytes(c.toc, c.data, out, 4);
    EXPECT_EQ(c.result, run.result);
    EXPECT_EQ(c.messages, run.messages);
    EXPECT_EQ(c.created, PathExists(out + "pack.toc.data.csv"));
    if (!c.created) {
      EXPECT_TRUE(ListTree(scratch.path()).empty());
    }
    EXPECT_EQ(c.listing, ReadBytes(out + "pack.toc.data.csv"));
  }
}

TEST_F(ExtractTest, EmptyImagesFail) {
  const TestPackage good = BuildTestPackage({{"f", "data"}});
  for (const auto& images : {std::make_pair(std::vector<uint8_t>(), good.data),
                             std::make_pair(good.toc, std::vector<uint8_t>())}) {
    const Extraction run = ExtractBytes(images.first, images.second, out_, 1);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(kNullArguments, run.messages);
  }
  EXPECT_TRUE(Tree().empty());
}

TEST_F(ExtractTest, RecordsOutsideTheDataAreReportedAndTheWalkGoesOn) {
  TestPackage package = BuildTestPackage({{"one", "11"}, {"two", "22"}, {"three", "33"},
                                          {"four", "44"}, {"five", "55"}});
  const uint32_t data_length = uint32_t(package.data.size());
  SetRecord(&package.toc, 1, 0, data_length);          // empty, at the very end: valid
  SetRecord(&package.toc, 2, 1, data_length);          // one byte past the end
  SetRecord(&package.toc, 3, 0xFFFFFFF8, 16);          // the end wraps
  SetRecord(&package.toc, 4, 2, data_length - 2);      // ends exactly at the end
  SetRecord(&package.toc, 5, 0, data_length + 1);      // starts past the end
  const Extraction run = Extract(package);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(
      "ExtractResourcePackage error TOC resource package file element 0x2 cannot be "
      "extracted as the resource offset and size are invalid.\n"
      "ExtractResourcePackage error TOC resource package file element 0x3 cannot be "
      "extracted as the resource offset and size are invalid.\n"
      "ExtractResourcePackage error TOC resource package file element 0x5 cannot be "
      "extracted as the resource offset and size are invalid.\n",
      run.messages);
  EXPECT_EQ("0x0000000000000000,0x00,one\n0x0000000000000000,0x00,four\n", Listing());
  EXPECT_EQ((std::vector<std::string>{"out/", "out/pack.toc.data.csv", "out/pack/",
                                      "out/pack/four", "out/pack/one"}),
            Tree());
  EXPECT_EQ("", Resource("one"));
  EXPECT_EQ(std::string(package.data.end() - 2, package.data.end()), Resource("four"));
}

TEST_F(ExtractTest, RecordThatDoesNotFitStopsTheWalkAndKeepsWhatCameBefore) {
  TestPackage package = BuildTestPackage({{"one", "1"}, {"two", "2"}, {"three", "3"}});
  const uint32_t array_size = GetU32(package.toc, kSizeofItemResourceArrayOffset);
  for (uint32_t cut : {1u, 5u, 19u + 5u}) {  // into the path, the path, the head
    SCOPED_TRACE(cut);
    std::vector<uint8_t> toc = package.toc;
    PutU32(&toc, kSizeofItemResourceArrayOffset, array_size - cut);
    const Extraction run = Extract(toc, package.data);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(
        "ExtractResourcePackage error TOC resource package file could not fit all "
        "ItemResource elements in designated space and stopped at 0x3 of 0x3.\n",
        run.messages);
    EXPECT_EQ("0x0000000000000000,0x00,one\n0x0000000000000000,0x00,two\n", Listing());
    EXPECT_FALSE(PathExists(out_ + "pack/three"));
  }
}

TEST_F(ExtractTest, DirectoryThatCannotBeCreatedFailsItsRecordOnly) {
  ASSERT_TRUE(MakeDir(out_));
  ASSERT_TRUE(MakeDir(out_ + "pack"));
  ASSERT_TRUE(WriteBytes(out_ + "pack/file", "a file"));
  const Extraction run = Extract(BuildTestPackage(
      {{"file/sub/x", "1"}, {"file/sub/y", "2"}, {"ok/z", "3"}, {"file/sub/y", "4"}}));
  EXPECT_FALSE(run.result);
  const std::string failure =
      " cannot be extracted as the directory the resource is to be placed at could not be "
      "created with error 0x00000003 \"" +
      out_ + "pack/file/sub/\".\n";
  EXPECT_EQ("ExtractResourcePackage error TOC resource package file element 0x1" + failure +
                "ExtractResourcePackage error TOC resource package file element 0x2" +
                failure +
                "ExtractResourcePackage error TOC resource package file element 0x4" + failure,
            run.messages);
  EXPECT_EQ("0x0000000000000000,0x00,ok/z\n", Listing());
  EXPECT_EQ("a file", Resource("file"));
}

TEST_F(ExtractTest, ExtractPathOrListingThatCannotBeMadeFails) {
  ASSERT_TRUE(WriteBytes(dir_.Join("file"), "x"));
  const TestPackage package = BuildTestPackage({{"f", "data"}});
  {
    const std::string below_file = dir_.Join("file/out/");
    const Extraction run = ExtractBytes(package.toc, package.data, below_file, 1);
    EXPECT_FALSE(run.result);
    EXPECT_EQ("ExtractResourcePackage error resource filepath could not be created with "
              "error 0x00000003 \"" +
                  below_file + "\".\n",
              run.messages);
  }
  ASSERT_TRUE(MakeDir(out_));
  ASSERT_TRUE(MakeDir(out_ + "pack.toc.data.csv"));
  const Extraction run = Extract(package);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(DirectoryWriteMessage(out_ + "pack.toc.data.csv"), run.messages);
  EXPECT_EQ((std::vector<std::string>{"file", "out/", "out/pack.toc.data.csv/"}), Tree());
}

// "0x%08x" of `value`, as messages show sizes.
std::string Hex8(size_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

// Writes that do not reach the disk: files may grow no larger than a limit,
// as on a disk that fills up. The resources come from memory or from a DATA
// file (then the system copies them where it can).
class ExtractBeyondFileSizeLimitTest : public ExtractTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of a process's files (RLIMIT_FSIZE)";
#endif
  }
  Extraction ExtractWithLimit(const TestPackage& package, uint64_t limit, bool from_file) {
    std::optional<Package> opened;
    if (from_file) {
      EXPECT_TRUE(WriteBytes(dir_.Join("pack.toc"), package.toc));
      EXPECT_TRUE(WriteBytes(dir_.Join("pack.data"), package.data));
      opened = Package::Open(dir_.Join("pack.toc"), dir_.Join("pack.data"));
    } else {
      opened = Package::FromMemory(package.toc, package.data);
    }
#ifndef _WIN32
    ScopedFileSizeLimit limited(limit);
#else
    static_cast<void>(limit);
#endif
    return ExtractInto(opened, out_, 4);
  }
};

TEST_F(ExtractBeyondFileSizeLimitTest, ResourceThatIsNotWrittenWholeFailsAndGetsNoLine) {
  const std::string large(kCopyBufferSize + 100, 'L');
  const TestPackage package =
      BuildTestPackage({{"small", std::string(5000, 's')}, {"large", large}, {"fine", "f"}});
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "from a file" : "from memory");
    const Extraction run = ExtractWithLimit(package, 4096, from_file);
    EXPECT_FALSE(run.result);
    EXPECT_EQ("WriteBufferToFile error did not write whole file (whole 0x00001388) "
              "(written 0x00001000) (file \"" +
                  dir_.path() +
                  "/out/pack/small\").\n"
                  "WriteBufferToFile error did not write whole file (whole " +
                  Hex8(large.size()) + ") (written 0x00001000) (file \"" +
                  dir_.path() + "/out/pack/large\").\n",
              run.messages);
    EXPECT_EQ("0x0000000000000000,0x00,fine\n", Listing());
    // No truncated file stands under a resource's name.
    EXPECT_FALSE(PathExists(out_ + "pack/small"));
    EXPECT_FALSE(PathExists(out_ + "pack/large"));
    EXPECT_EQ("f", Resource("fine"));
  }
}

TEST_F(ExtractBeyondFileSizeLimitTest, ListingThatDoesNotReachTheFileFails) {
  // Its one line is longer than the limit; the lock file, which names the
  // listing's temporary, is not.
  const std::string name(80, 'n');
  const Extraction run = ExtractWithLimit(BuildTestPackage({{name, "1"}}), 100, false);
  EXPECT_FALSE(run.result);
  EXPECT_EQ("ExtractResourcePackage error could not finish writing file \"" + out_ +
                "pack.toc.data.csv\".\n",
            run.messages);
  EXPECT_EQ("1", Resource(name));
}

TEST_F(ExtractBeyondFileSizeLimitTest, ListingLineThatDoesNotReachTheFileIsReported) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 100; ++i) {
    resources.push_back({"r" + std::to_string(1000 + i) + std::string(96, 'n'), "b"});
  }
  const Extraction run = ExtractWithLimit(BuildTestPackage(resources), 4096, false);
  EXPECT_FALSE(run.result);
  const std::string line_message = "ExtractResourcePackage error could not write the listing "
                                   "line of element 0x";
  const std::string finish_message = "ExtractResourcePackage error could not finish writing "
                                     "file \"" + out_ + "pack.toc.data.csv\".\n";
  ASSERT_GE(run.messages.size(), finish_message.size());
  EXPECT_EQ(0, run.messages.compare(0, line_message.size(), line_message)) << run.messages;
  EXPECT_EQ(finish_message,
            run.messages.substr(run.messages.size() - finish_message.size()));
  EXPECT_NE(std::string::npos,
            run.messages.find(" to \"" + out_ + "pack.toc.data.csv\".\n"));
}

// Extraction on a file system that fails where a case says, reading its
// DATA file through it, on one thread and on four: the messages, the result
// and the files left afterwards must be the same on both.
class ExtractUnderFaultsTest : public ::testing::Test {
 protected:
  struct Outcome {
    bool result = false;
    std::string messages;
    std::vector<std::string> tree;
    std::string listing;
  };

  // Extracts `package` into <scratch>/out/ with its DATA file in the scratch
  // directory, while another run holds the lock when `locked`.
  static Outcome Run(const ScopedTempDir& dir, const TestPackage& package,
                     const std::vector<Fault>& faults, unsigned jobs, bool locked = false) {
    EXPECT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
    const std::string out = dir.Join("out/");
    std::unique_ptr<HeldLock> lock;
    if (locked) {
      EXPECT_TRUE(MakeDir(out));
      lock = std::make_unique<HeldLock>(out, L"pack.toc.lock");
      EXPECT_TRUE(lock->held());
    }
    FaultFileSystem files(faults);
    Outcome outcome;
    {
      // The TOC in a directory of its own, so that the tree is the run's.
      ScopedTempDir toc_dir;
      EXPECT_TRUE(WriteBytes(toc_dir.Join("pack.toc"), package.toc));
      OpenOptions open;
      open.file_system = &files;
      const std::optional<Package> opened =
          Package::Open(toc_dir.Join("pack.toc"), dir.Join("pack.data"), open);
      const Extraction run = ExtractInto(opened, out, jobs, &files);
      outcome.result = run.result;
      outcome.messages = run.messages;
    }
    lock.reset();
    outcome.tree = ListTree(dir.path());
    outcome.listing = ReadBytes(out + "pack.toc.data.csv");
    return outcome;
  }

  // `text` with "{out}" as the extract path and "{file:NAME}" as the path
  // that extraction shows for the resource NAME.
  static std::string Expand(std::string text, const std::string& out) {
    for (size_t at; (at = text.find("{out}")) != std::string::npos;) text.replace(at, 5, out);
    for (size_t at; (at = text.find("{file:")) != std::string::npos;) {
      const size_t end = text.find('}', at);
      text.replace(at, end + 1 - at,
                   ResourcePathAsShown(out + "pack/" + text.substr(at + 6, end - at - 6)));
    }
    return text;
  }
};

TEST_F(ExtractUnderFaultsTest, EachFaultHasItsMessageAndLeavesNoFileItFailed) {
  const TestPackage package = BuildTestPackage({{"a.bin", std::string(100, 'a')},
                                                {"sub/b.bin", std::string(5000, 'b')},
                                                {"sub/c.bin", std::string(10, 'c')},
                                                {"d.bin", "ddd"}});
  const std::vector<std::string> everything = {
      "out/", "out/pack.toc.data.csv", "out/pack/", "out/pack/a.bin", "out/pack/d.bin",
      "out/pack/sub/", "out/pack/sub/b.bin", "out/pack/sub/c.bin", "pack.data"};
  const std::string line_a = "0x0000000000000000,0x00,a.bin\n";
  const std::string line_b = "0x0000000000000000,0x00,sub/b.bin\n";
  const std::string line_c = "0x0000000000000000,0x00,sub/c.bin\n";
  const std::string line_d = "0x0000000000000000,0x00,d.bin\n";
  const std::string permissions =
      "OpenWriteFile error failed to open file for writing due to insufficient permissions: ";
  const std::string not_existing =
      "OpenWriteFile error failed to open file for writing due to path not existing: ";
  const std::string element = "ExtractResourcePackage error TOC resource package file element ";
  const std::string no_directory =
      " cannot be extracted as the directory the resource is to be placed at could not be "
      "created with error 0x00000070 \"{out}pack/sub/\".\n";
  const std::string a_link = " cannot be extracted as \"{out}pack/sub\" is a link, and no link "
                             "below the extract path is followed.\n";
  const std::string b_short = "WriteBufferToFile error did not write whole file (whole "
                              "0x00001388) (written 0x000009c4) (file \"{file:sub/b.bin}\").\n";
  const std::string listing_unfinished =
      "ExtractResourcePackage error could not finish writing file \"{out}pack.toc.data.csv\".\n";
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string messages;
    bool result;
    std::vector<std::string> absent;  // of `everything`; a directory with all below it
    std::string listing;
    bool locked = false;
  };
  const Case cases[] = {
      {"the extract path cannot be made",
       {FailWithCode(FileOp::kMakeDirectory, "/out", 5)},
       "ExtractResourcePackage error resource filepath could not be created with error "
       "0x00000005 \"{out}\".\n",
       false, {"out/"}, ""},
      {"the extract path cannot be opened",
       {FailWithCode(FileOp::kOpenDirectory, "/out", 3)},
       "ExtractResourcePackage error resource filepath could not be created with error "
       "0x00000003 \"{out}\".\n",
       false, {"out/pack.toc.data.csv", "out/pack/"}, ""},
      {"another run holds the lock", {},
       "ExtractResourcePackage error \"{out}pack/\" is in use by another run of the program "
       "(lock file \"{out}pack.toc.lock\"), so nothing is extracted.\n",
       false, {"out/pack.toc.data.csv", "out/pack/"}, "", true},
      {"no lock can be made",
       {FailWithError(FileOp::kCreateNewFile, "pack.toc.lock", kErrnoAccess).AndAfter()},
       "ExtractResourcePackage error \"{out}pack/\" cannot be locked against other runs of the "
       "program as the lock file \"{out}pack.toc.lock\" could not be made (error 13), so nothing "
       "is extracted.\n",
       false, {"out/pack.toc.data.csv", "out/pack/"}, ""},
      {"an earlier listing cannot be removed",
       {FailWithError(FileOp::kRemove, "/pack.toc.data.csv", kErrnoAccess)},
       permissions + "\"{out}pack.toc.data.csv\".\n", false,
       {"out/pack.toc.data.csv", "out/pack/"}, ""},
      {"no space for the listing",
       {FailWithError(FileOp::kCreateNewFile, "/.pack.toc.data.csv.", 28)},
       "OpenWriteFile file write error: 28, \"{out}pack.toc.data.csv\".\n", false,
       {"out/pack.toc.data.csv", "out/pack/"}, ""},
      {"no space for a directory",
       {FailWithError(FileOp::kOpenDirectoryIn, "pack/sub", 28, 112).AndAfter()},
       element + "0x2" + no_directory + element + "0x3" + no_directory, false,
       {"out/pack/sub/"}, line_a + line_d},
      {"a link where a directory goes",
       {FailFinding(FileOp::kOpenDirectoryIn, "pack/sub", FileKind::kLink).AndAfter()},
       element + "0x2" + a_link + element + "0x3" + a_link, false, {"out/pack/sub/"}, line_a + line_d},
      {"a file where a directory goes",
       {FailFinding(FileOp::kOpenDirectoryIn, "pack/sub", FileKind::kRegular).AndAfter()},
       not_existing + "\"{file:sub/b.bin}\".\n" + not_existing + "\"{file:sub/c.bin}\".\n",
       false, {"out/pack/sub/"}, line_a + line_d},
      {"a file refused",
       {FailWithError(FileOp::kCreateNewFile, "pack/sub/b.bin", kErrnoAccess)},
       permissions + "\"{file:sub/b.bin}\".\n", false, {"out/pack/sub/b.bin"}, line_a + line_c + line_d},
      {"a file's directory gone",
       {FailWithError(FileOp::kCreateNewFile, "pack/sub/b.bin", kErrnoNotFound)},
       not_existing + "\"{file:sub/b.bin}\".\n", false, {"out/pack/sub/b.bin"}, line_a + line_c + line_d},
      {"no space for a file", {FailWithError(FileOp::kCreateNewFile, "pack/sub/b.bin", 28)},
       "OpenWriteFile file write error: 28, \"{file:sub/b.bin}\".\n", false,
       {"out/pack/sub/b.bin"}, line_a + line_c + line_d},
      {"a file's write falls short",
       {NoSystemCopies(), Fail(FileOp::kWrite, "pack/sub/b.bin")}, b_short, false,
       {"out/pack/sub/b.bin"}, line_a + line_c + line_d},
      {"the DATA reads short", {NoSystemCopies(), Fail(FileOp::kReadAt, "pack.data").At(0x70)},
       b_short, false, {"out/pack/sub/b.bin"}, line_a + line_c + line_d},
      {"a file's close fails", {Fail(FileOp::kClose, "pack/sub/b.bin")},
       "ExtractResourcePackage error could not finish writing file \"{file:sub/b.bin}\".\n",
       false, {"out/pack/sub/b.bin"}, line_a + line_c + line_d},
      {"the listing's write falls short", {Fail(FileOp::kWrite, "/.pack.toc.data.csv.")},
       listing_unfinished, false, {"out/pack.toc.data.csv"}, ""},
      {"the listing does not reach the disk", {Fail(FileOp::kSyncFile, "/.pack.toc.data.csv.")},
       listing_unfinished, false, {"out/pack.toc.data.csv"}, ""},
      {"the listing's close fails", {Fail(FileOp::kClose, "/.pack.toc.data.csv.")},
       listing_unfinished, false, {"out/pack.toc.data.csv"}, ""},
      {"the listing cannot take its name",
       {FailWithError(FileOp::kRename, "/pack.toc.data.csv", kErrnoAccess)},
       listing_unfinished, false, {"out/pack.toc.data.csv"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> tree;
    for (const std::string& entry : everything) {
      bool gone = false;
      for (const std::string& absent : c.absent) gone = gone || entry.rfind(absent, 0) == 0;
      if (!gone) tree.push_back(entry);
    }
    for (const unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(jobs);
      ScopedTempDir dir;
      const Outcome outcome = Run(dir, package, c.faults, jobs, c.locked);
      EXPECT_EQ(c.result, outcome.result);
      EXPECT_EQ(Expand(c.messages, dir.Join("out/")), outcome.messages);
      EXPECT_EQ(tree, outcome.tree);
      EXPECT_EQ(c.listing, outcome.listing);
    }
  }
}

// A piece of the listing that does not reach the file is reported with the
// record that completed it, and the listing it would have left, with a line
// cut short in the middle, is not left at all.
TEST_F(ExtractUnderFaultsTest, ListingThatMissesAPieceIsNotLeft) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 400; ++i) resources.push_back({"r/" + std::to_string(1000 + i) + ".bin", "x"});
  const TestPackage package = BuildTestPackage(resources);
  // Lines of 35 bytes: the 235th takes the listing past its first 8 KiB piece.
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    ScopedTempDir dir;
    const Outcome outcome = Run(dir, package, {Fail(FileOp::kWrite, "/.pack.toc.data.csv.")}, jobs);
    EXPECT_FALSE(outcome.result);
    const std::string listing = dir.Join("out/pack.toc.data.csv");
    EXPECT_EQ("ExtractResourcePackage error could not write the listing line of element 0xeb to "
              "\"" + listing + "\".\n"
              "ExtractResourcePackage error could not finish writing file \"" + listing + "\".\n",
              outcome.messages);
    EXPECT_FALSE(PathExists(listing));
    EXPECT_EQ(404u, outcome.tree.size()) << "the DATA, out/, out/pack/, out/pack/r/ and the files";
    EXPECT_EQ("x", ReadBytes(dir.Join("out/pack/r/1399.bin")));
  }
}

// Resource paths meant to climb out of the extract directory, alone and mixed.
std::vector<std::string> HostilePaths() {
  std::vector<std::string> paths = {
      "../escape", "..\\escape", "/abs", "\\abs", "C:\\x", "C:x", "a:stream",
      std::string("a\0/../../b", 10), std::string("\0../x", 5), "/", "\\", "//\\\\//",
      "a/..", "a\\..", "....//x", "../..", "..", ".", "./", "../", "..\\", "./../.\\..\\",
      "a/../../../../../../../../../../tmp/x", "..\\..\\..\\..\\..\\windows\\x",
      "x/./../.\\..\\y/..", "\\\\?\\C:\\x", "\\\\.\\pipe\\x", "//server/share/x", "~/x",
      "a/b/c/../../../../..", "COM1", "con.txt", "x/ .. /y", "x/.. /../y", "\x80../\xff..\\",
  };
  paths.push_back(std::string(65535, 'a'));
  std::string climbing;
  while (climbing.size() + 3 <= 65535) climbing += "../";
  paths.push_back(climbing);
  std::string nested;
  while (nested.size() + 2 <= 65535) nested += "d/";
  paths.push_back(nested);
  std::string dots_then_up = std::string(4000, 'x') + "/..";
  paths.push_back(dots_then_up);
  return paths;
}

// Everything below the scratch directory is the extract directory `out`, its
// listing or below its resource root, or was there before.
void ExpectNothingOutside(const std::vector<std::string>& tree, const std::string& out,
                          const std::vector<std::string>& before) {
  const std::string root = out + "pack/";
  for (const std::string& entry : tree) {
    const bool below = entry == out || entry == out + "pack.toc.data.csv" ||
                       entry.compare(0, root.size(), root) == 0;
    const bool preexisting = std::find(before.begin(), before.end(), entry) != before.end();
    EXPECT_TRUE(below || preexisting) << "created outside the extract directory: " << entry;
  }
  for (const std::string& entry : before) {
    EXPECT_NE(tree.end(), std::find(tree.begin(), tree.end(), entry)) << "deleted: " << entry;
  }
}

// The extract directory lies 24 levels below the scratch directory, deeper than
// any path here climbs but the ones that end in a separator, so a name that
// got out would land inside the scratch directory, where the walk sees it.
TEST(ExtractSafetyTest, HostilePathsStayInsideTheExtractDirectory) {
  ScopedTempDir scratch;
  std::string inside;
  for (int level = 0; level < 23; ++level) {
    inside += "d" + std::to_string(level) + "/";
    ASSERT_TRUE(MakeDir(scratch.Join(inside)));
    ASSERT_TRUE(WriteBytes(scratch.Join(inside + "sentinel"), "keep"));
  }
  inside += "out/";
  const std::string extract_path = scratch.Join(inside);
  const std::vector<std::string> before = ListTree(scratch.path());

  auto extract = [&](const std::vector<TestResource>& resources) {
    const TestPackage package = BuildTestPackage(resources, false);
    ExtractBytes(package.toc, package.data, extract_path, 4);
  };
  std::vector<TestResource> resources;
  for (const std::string& path : HostilePaths()) resources.push_back({path, "hostile"});
  extract(resources);
  EXPECT_TRUE(PathExists(scratch.Join(inside + "pack.toc.data.csv")));
  ExpectNothingOutside(ListTree(scratch.path()), inside, before);

  // Random mixes of the pieces that matter, many packages into the same place.
  const std::vector<std::string> pieces = {"..", ".", "/", "\\", "a", ":", "C:", "?",
                                           std::string(1, '\0'), "\xff", "...", " "};
  std::mt19937 random(20240601);
  for (int round = 0; round < 40; ++round) {
    std::vector<TestResource> mixed;
    for (int r = 0; r < 25; ++r) {
      std::string path;
      const size_t count = 1 + random() % 12;
      for (size_t i = 0; i < count; ++i) path += pieces[random() % pieces.size()];
      mixed.push_back({path, "m" + std::to_string(r)});
    }
    extract(mixed);
  }
  ExpectNothingOutside(ListTree(scratch.path()), inside, before);
  for (const std::string& entry : before) {
    if (entry.size() > 8 && entry.substr(entry.size() - 8) == "sentinel") {
      EXPECT_EQ("keep", ReadBytes(scratch.Join(entry))) << entry;
    }
  }
}

}  // namespace

}  // namespace morvale
