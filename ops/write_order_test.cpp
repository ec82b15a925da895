// Which records wait for which: names that lead to one file or directory
// meet, others do not; a record waits for every earlier record it meets.
#include "ops/write_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace morvale {

namespace {

// Records that all wait for the one before leave work for one thread; with
// no waits, for one each; else for the records over the longest chain.
TEST(ThreadsForChainsTest, Table) {
  EXPECT_EQ(1u, ThreadsForChains({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(6u, ThreadsForChains({0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(3u, ThreadsForChains({0, 0, 0, 0, 4, 4}));
  EXPECT_EQ(1u, ThreadsForChains({}));
}

// Of files that one name on disk holds, the first record writes it, a
// later one of the same name replaces it, and one of another name would
// replace the file of the record that wrote it last; a hash that meets by
// chance replaces nothing.
TEST(FilesReplacedUnderAnotherNameTest, OnlyAnotherNameForOneFileIsRefused) {
  struct Record {
    uint64_t hash;
    const wchar_t* key;
    const char* name;
  };
  const std::vector<Record> records = {
      {1, L"d/a_b", "d/a?b"},   // writes d/a_b
      {2, L"x", "x"},           // another file
      {1, L"d/a_b", "d/a*b"},   // another name: would replace record 1's file
      {1, L"d/a_b", "d/a?b"},   // the same name as record 1: replaces it
      {1, L"d/a_b", "d/a_b"},   // would replace record 4's file
      {1, L"other", "other"},   // the same hash, another file
  };
  std::vector<FileOfRecord> files;
  for (uint32_t i = 0; i < records.size(); ++i) files.push_back({records[i].hash, i});
  const std::vector<uint32_t> replaced = FilesReplacedUnderAnotherName(
      &files, records.size(), [&](uint32_t index) {
        return std::make_pair(WideString(records[index].key), std::string(records[index].name));
      });
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 0, 4, 0}), replaced);
  EXPECT_EQ(FileKeyOf(L"d/a_b"), FileKeyOf(L"d//a_b"));
  EXPECT_NE(FileKeyOf(L"d/a_b"), FileKeyOf(L"d/a_bc"));
}

TEST(NamesOfTest, SpellingsOfOneNameMeet) {
  const RecordNames plain = NamesOf(L"a/b/c", false);
  ASSERT_TRUE(plain.has_file);
  ASSERT_EQ(2u, plain.directories.size());
  for (const wchar_t* same : {L"a//b/c", L"a\\b\\c", L"/a/b/c", L"a/b//c"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(same)));
    const RecordNames names = NamesOf(same, false);
    EXPECT_EQ(plain.file, names.file);
    EXPECT_EQ(plain.directories, names.directories);
  }
  for (const wchar_t* other : {L"a/bc", L"ab/c", L"a/b/c/d", L"a/b"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(other)));
    EXPECT_NE(plain.file, NamesOf(other, false).file);
  }
  // The file "a/b" is the directory that "a/b/c" needs.
  EXPECT_EQ(plain.directories[1], NamesOf(L"a/b", false).file);

  const RecordNames directory = NamesOf(L"a/b/..", true);
  EXPECT_FALSE(directory.has_file);
  EXPECT_EQ(plain.directories, directory.directories);
  EXPECT_TRUE(NamesOf(L"", true).directories.empty());
}

TEST(WriteAfterTest, RecordsWaitForEveryEarlierRecordTheyMeet) {
  struct Step {
    const wchar_t* name;
    bool names_directory;
    uint32_t after;  // records 0 .. after - 1 first
  };
  const Step steps[] = {
      {L"a/x", false, 0},    // 0
      {L"b/y", false, 0},    // 1
      {L"a/z", false, 0},    // 2: shares a directory only
      {L"a", false, 3},      // 3: a file where 0 and 2 need a directory
      {L"c", false, 0},      // 4
      {L"a/x", false, 4},    // 5: needs "a", a file since 3
      {L"b/y", false, 2},    // 6: the same file as 1
      {L"c/", true, 5},      // 7: needs "c" as a directory, a file since 4
      {L"d/e/f", false, 0},  // 8
      {L"d", false, 9},      // 9: waits for 8 and all before it
  };
  const std::vector<uint32_t> after = WriteAfter(std::size(steps), [&](size_t i) {
    return NamesOf(steps[i].name, steps[i].names_directory);
  });
  ASSERT_EQ(std::size(steps), after.size());
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(steps[i].name)));
    EXPECT_EQ(steps[i].after, after[i]);
  }
}

// Names are kept in a table of bounded size. When it fills, one record waits
// for all before it, and every later record waits at least that long: none
// can meet a name that was forgotten.
TEST(WriteAfterTest, ManyNamesMakeOneRecordWaitForAllBefore) {
  const size_t count = 300000;  // more names than are kept at once
  const std::vector<uint32_t> after =
      WriteAfter(count, [](size_t i) { return NamesOf(L"n" + std::to_wstring(i), false); });
  uint32_t barrier = 0;
  for (size_t i = 0; i < count; ++i) {
    if (barrier == 0 && after[i] != 0) barrier = static_cast<uint32_t>(i);
    ASSERT_EQ(barrier, after[i]) << i;
  }
  EXPECT_GT(barrier, 0u);
}

TEST(WrittenRecordsTest, WaitsForEveryRecordBefore) {
  WrittenRecords written(3);
  written.WaitWritten(0);  // nothing to wait for
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    written.WaitWritten(2);
    done = true;
  });
  written.MarkWritten(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());  // record 0 is not written yet
  written.MarkWritten(0);
  waiter.join();
  EXPECT_TRUE(done.load());
}

}  // namespace

}  // namespace morvale
