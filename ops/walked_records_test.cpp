// The walk of the records on its own: the record walk, and what each record's name
// becomes, without a file being touched.
#include "morvale/ops/walked_records.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Runs built packages through the extraction walk and compares the resulting names, paths,
// refusals and messages with tables and hand-worked offsets. WalkAll walks a package under the
// base name "pack" and turns each record found into its extraction form, keeping both results for
// the tests. The walk inside still points into the package's TOC, so a test that goes back to it
// must keep the package alive.
struct Walked {
  WalkedRecords walk;
  std::vector<WalkedRecord> records;
};

Walked WalkAll(const TestPackage& package, const WideString& extract_path) {
  Walked walked;
  const DataSource data = MemorySource(package.data.data(), uint32_t(package.data.size()));
  MessageCapture capture;
  EXPECT_TRUE(WalkForExtraction(capture.reporter(), package.toc.data(),
                                uint32_t(package.toc.size()), &data, extract_path.c_str(), L"pack",
                                &walked.walk)
                  .ok());
  // Holds even for a walk that stopped early, since the walk only notes the stop and leaves
  // reporting to its caller.
  EXPECT_EQ("", capture.text());
  // Runs over the starts found, not the header's count, which may be larger.
  for (size_t i = 0; i < walked.walk.record_starts.size(); ++i) {
    walked.records.push_back(RecordToExtractAt(walked.walk, i));
  }
  return walked;
}

TEST(TocBaseNameTest, Table) {
  const struct {
    const wchar_t* toc_path;
    const wchar_t* base;
  } cases[] = {
      {L"C:\\games\\res\\level1.TOC", L"level1"},
      {L"out/pack.toc", L"pack"},
      {L"pack.toc.bak", L"pack.toc.bak"},
      {L"pack.toc.toc", L"pack.toc"},
      {L".toc", L""},
      {L"/x.toc", L"/x"},
      {L"dir/", L""},
      {L"level1", L"level1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.toc_path)));
    EXPECT_EQ(std::wstring(c.base), TocBaseName(c.toc_path));
  }
}

TEST(RecordToExtractAtTest, WhatEachNameBecomes) {
  struct NameCase {
    std::string path;
    std::string cleaned_name;
    std::string file_name;
    bool names_directory;
    RecordRefusal refusal;
    const char* on_windows = nullptr;  // the name of its file there, when not file_name
  };
  // Dot segments are dropped without taking their parent along: "a\..\b" becomes "a\b", not "b". A
  // last "." or ".." with no separator after it stays and makes the name a directory. The strings
  // with an inner NUL need their explicit length, or they would end at that byte; the line feed
  // behind the NUL in "after" is cut off and so draws no refusal.
  const NameCase cases[] = {
      {"./ui/icon:large.dds", "ui/icon:large.dds", "ui/icon_large.dds", false, RecordRefusal::None},
      {"../../x.dat", "x.dat", "x.dat", false, RecordRefusal::None},
      {std::string("dir/name\0/../x", 14), "dir/name", "dir/name", false, RecordRefusal::None},
      {"a\\..\\b", "a\\b", "a\\b", false, RecordRefusal::None},
      {"./", "", "", true, RecordRefusal::None},
      {"sub/", "sub/", "sub/", true, RecordRefusal::None},
      {"sub\\", "sub\\", "sub\\", true, RecordRefusal::None},
      {"a/..", "a/..", "a/..", true, RecordRefusal::None},
      {"..", "..", "..", true, RecordRefusal::None},
      {".", ".", ".", true, RecordRefusal::None},
      {"a/...", "a/...", "a/...", false, RecordRefusal::None, "a/.._"},
      {".hidden", ".hidden", ".hidden", false, RecordRefusal::None},
      {"ui/a.dds\n0x0,0x0,../../v.txt", "ui/a.dds\n0x0,0x0,../v.txt",
       "ui/a.dds\n0x0,0x0,../v.txt", false, RecordRefusal::LineEnd, "ui/a.dds_0x0,0x0,._/v.txt"},
      {"cr\r", "cr\r", "cr\r", false, RecordRefusal::LineEnd, "cr_"},
      {std::string("after\0\n", 7), "after", "after", false, RecordRefusal::None},
  };
  std::vector<TestResource> resources;
  for (const NameCase& c : cases) resources.push_back({c.path, "bytes", 7, 2});
  // The package is a temporary, gone after this statement. What follows must use only the copied
  // names and numbers in `records`, not the walk.
  const Walked walked = WalkAll(BuildTestPackage(resources), L"out/");
  // Fatal on a mismatch, because the loop indexes `records` by case.
  ASSERT_EQ(std::size(cases), walked.records.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const NameCase& c = cases[i];
    const WalkedRecord& record = walked.records[i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(i + 1, record.ordinal);
    EXPECT_EQ(c.cleaned_name, record.cleaned_name);
#ifdef _WIN32
    EXPECT_EQ(Wide(c.on_windows != nullptr ? c.on_windows : c.file_name), record.name_on_disk);
#else
    EXPECT_EQ(Wide(c.file_name), record.name_on_disk);
#endif
    EXPECT_EQ(c.names_directory, record.names_directory);
    EXPECT_EQ(c.refusal, record.refusal);
#ifdef _WIN32
    EXPECT_EQ(L"out/pack/" + Wide(c.on_windows != nullptr ? c.on_windows : c.file_name),
              record.output_path);
#else
    EXPECT_EQ(L"out/pack/" + Wide(c.file_name), record.output_path);
#endif
    // The 7 and 2 given to each resource come back as type and flag. The line carries the cleaned
    // name even where the file on disk is called something else, and is formed for refused records
    // too.
    EXPECT_EQ("0x0000000000000007,0x02," + c.cleaned_name + "\n", ListingLineOf(record));
  }
  // The directory runs through the last separator of either kind, so an empty name yields the root
  // itself.
  EXPECT_EQ(L"out/pack/ui/", walked.records[0].directory);
  EXPECT_EQ(L"out/pack/a\\", walked.records[3].directory);
  EXPECT_EQ(L"out/pack/", walked.records[4].directory);
  EXPECT_EQ(L"out/pack/a/", walked.records[7].directory);
}

TEST(WalkForExtractionTest, WalksTheRecordsAndTouchesNoFile) {
  TestPackage package = BuildTestPackage({{"one", "11"}, {"two", "2222"}, {"three", "333"}});
  // The second lies past the DATA's end; the third does not fit the array.
  const size_t second = 44 + 64 + 19 + 3;
  // An offset equal to the DATA's size passes the first bound; the four bytes of "2222" then push
  // the end past it.
  PutU32(&package.toc, second + 4, uint32_t(package.data.size()));
  // The records take 22 + 22 + 24 = 68 bytes, so 67 cuts the third one short by a byte. The TOC is
  // not signed again because the walk checks no signature.
  PutU32(&package.toc, kSizeofItemResourceArrayOffset,
         GetU32(package.toc, kSizeofItemResourceArrayOffset) - 1);
  ScopedTempDir dir;
  const Walked walked = WalkAll(package, Wide(dir.Join("out/")));
  EXPECT_EQ(3u, walked.walk.record_count);
  // Starts count from the item array, not from the TOC's first byte: 19 bytes and the three of
  // "one" put the second at 22.
  EXPECT_EQ((std::vector<uint32_t>{0, 19 + 3}), walked.walk.record_starts);
  EXPECT_EQ(3u, walked.walk.stopped_at);
  EXPECT_EQ(2u, walked.walk.bytes_total);  // only the first lies inside the DATA
  EXPECT_EQ(Wide(dir.Join("out/pack.toc.data.csv")), walked.walk.listing_path);
  EXPECT_EQ(RecordRefusal::None, walked.records[0].refusal);
  EXPECT_EQ(RecordRefusal::OutsideData, walked.records[1].refusal);
  // Even "out/" must not have been created.
  EXPECT_TRUE(ListTree(dir.path()).empty());

  MessageCapture capture;
  // Has no refusal and must print nothing, so the expected text begins with element 0x2.
  ReportRefusal(capture.reporter(), walked.walk, walked.records[0]);
  ReportRefusal(capture.reporter(), walked.walk, walked.records[1]);
  ReportWalkStopped(capture.reporter(), walked.walk);
  EXPECT_EQ("ExtractResourcePackage error TOC resource package file element 0x2 cannot be "
            "extracted as the resource offset and size are invalid.\n"
            "ExtractResourcePackage error TOC resource package file could not fit all "
            "ItemResource elements in designated space and stopped at 0x3 of 0x3.\n",
            capture.text());
}

}  // namespace

}  // namespace morvale
