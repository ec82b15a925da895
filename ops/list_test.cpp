// The listing on its own: the same lines, in record order, on one thread and
// on several, handed over in runs, with refusals in their place among the
// lines; with digests, and with lines of the caller's making.
#include "morvale/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/package.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Enough records to fill several pieces of work, two of them refused for a
// line end, far apart.
TestPackage ManyRecords() {
  std::vector<TestResource> resources;
  for (int i = 0; i < 5000; ++i) {
    std::string path = "set" + std::to_string(i % 7) + "/r" + std::to_string(i) + ".bin";
    if (i == 1500 || i == 4100) path = "line\nend" + std::to_string(i);
    resources.push_back(Resource(path, i % 5, 0x100 + i, i % 3));
  }
  return BuildTestPackage(resources, false);
}

// What List hands over, in order: each listed line and each message as a
// text of its own, all of it as one text, and the runs of lines alone.
struct Listed {
  bool ok = false;
  std::vector<std::string> pieces;
  std::string all;
  std::string lines;
  size_t calls = 0;  // of the lines callback
};

Listed ListAll(const std::optional<Package>& package, unsigned jobs, ListOptions options = {}) {
  Listed listed;
  options.jobs = jobs;
  options.messages = [&](std::string_view message) {
    listed.pieces.emplace_back(message);
    listed.all.append(message);
  };
  options.lines = [&](std::string_view run) {
    for (size_t at = 0; at < run.size();) {
      const size_t end = run.find('\n', at) + 1;
      listed.pieces.emplace_back(run.substr(at, end - at));
      at = end;
    }
    listed.all.append(run);
    listed.lines.append(run);
    ++listed.calls;
  };
  EXPECT_TRUE(package);
  if (package) listed.ok = List(*package, options).ok();
  return listed;
}

TEST(ListTest, SameLinesOnEveryThreadCount) {
  const TestPackage p = ManyRecords();
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);

  const Listed one_thread = ListAll(package, 1);
  EXPECT_FALSE(one_thread.ok);
  ASSERT_EQ(5000u, one_thread.pieces.size());
  EXPECT_EQ("0x00000000,0x00000000,0x0000000000000100,0x00,set0/r0.bin\n", one_thread.pieces[0]);
  EXPECT_EQ("ListResourcePackage error TOC resource package file element 0x5dd cannot be listed "
            "as its path holds a line feed or carriage return, which the listing file cannot "
            "hold.\n",
            one_thread.pieces[1500]);

  for (unsigned jobs : {2u, 8u}) {
    SCOPED_TRACE(jobs);
    // The lines come in runs, in few calls, and the refusals among them as
    // messages, all in the same order.
    const Listed each = ListAll(package, jobs);
    EXPECT_FALSE(each.ok);
    EXPECT_EQ(one_thread.pieces, each.pieces);
    EXPECT_EQ(one_thread.all, each.all);
    EXPECT_EQ(4998, std::count(each.lines.begin(), each.lines.end(), '\n'));
    EXPECT_EQ(std::string::npos, each.lines.find("ListResourcePackage"));
    EXPECT_LT(each.calls, 100u);
  }
}

// A record whose cleaned name names a directory gets a message in place of
// its line, as extraction writes it no listing line, and fails nothing.
TEST(ListTest, NamesOfDirectoriesAreNotListed) {
  const TestPackage p =
      BuildTestPackage({Resource("a.txt", 1), Resource("./", 2), Resource("", 3),
                        Resource("sub/", 4), Resource("x/y/..", 5), Resource("b.txt", 6)},
                       false);
  const Listed listed = ListAll(Package::FromMemory(p.toc, p.data), 2);
  EXPECT_TRUE(listed.ok);
  auto directory = [](int element) {
    return "ListResourcePackage error TOC resource package file element 0x" +
           std::to_string(element) +
           " cannot be listed as its path names a directory, not a file.\n";
  };
  EXPECT_EQ((std::vector<std::string>{
                "0x00000001,0x00000000,0x000000000000002b,0x01,a.txt\n", directory(2),
                directory(3), directory(4), directory(5),
                "0x00000006,0x00000050,0x000000000000002b,0x01,b.txt\n"}),
            listed.pieces);
}

// Without a DATA no record is held to one; a walk that stops reports it
// after the records that fit.
TEST(ListTest, WithoutDataAndAWalkThatStops) {
  TestPackage package = BuildTestPackage({Resource("a.txt", 3), Resource("b.txt", 4)}, false);
  // Record 2 claims a resource far past the end of any DATA.
  PutU32(&package.toc, RecordOffset(package.toc, 2) + 4, 0x7fff0000);
  const Listed listed = ListAll(Package::FromMemory(package.toc), 4);
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ("0x00000003,0x00000000,0x000000000000002b,0x01,a.txt\n"
            "0x00000004,0x7fff0000,0x000000000000002b,0x01,b.txt\n",
            listed.all);

  // One record more than the array holds.
  PutU32(&package.toc, kNumOfItemResourcesOffset, 3);
  const Listed stopped = ListAll(Package::FromMemory(package.toc), 4);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ("0x00000003,0x00000000,0x000000000000002b,0x01,a.txt\n"
            "0x00000004,0x7fff0000,0x000000000000002b,0x01,b.txt\n"
            "ListResourcePackage error TOC resource package file could not fit all ItemResource "
            "elements in designated space and stopped at 0x3 of 0x3.\n",
            stopped.all);
}

// Each line gains the SHA-256 of its resource in front, the same on every
// thread count, whatever the sizes (some larger than the bytes a block of
// work reads, most small).
TEST(ListTest, DigestsInFrontOfTheLines) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 1500; ++i) {
    const size_t size = i % 500 == 7 ? 5 * 1024 * 1024 + i : i % 97;
    resources.push_back(Resource("r" + std::to_string(i), size, i, i % 10));
  }
  const TestPackage p = BuildTestPackage(resources, false);
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  const Listed plain = ListAll(package, 4);
  ASSERT_TRUE(plain.ok);
  std::vector<std::string> expected;
  for (size_t i = 0; i < resources.size(); ++i) {
    expected.push_back(Sha256Hex(resources[i].bytes) + "," + plain.pieces[i]);
  }
  ListOptions options;
  options.digest = true;
  for (unsigned jobs : {1u, 3u, 8u}) {
    SCOPED_TRACE(jobs);
    const Listed digested = ListAll(package, jobs, options);
    EXPECT_TRUE(digested.ok);
    EXPECT_EQ(expected, digested.pieces);
  }
}

// A digest needs a DATA; a resource that can no longer be read whole (the
// DATA was cut short once opened) gets a message in place of its line and
// fails the listing, the others are listed. Lines of the caller's making
// get every field of the record.
TEST(ListTest, DigestFailuresAndLinesOfOnesOwn) {
  const std::vector<TestResource> resources = {Resource("./a.txt", 300), Resource("b.txt", 5),
                                               Resource("c.txt", 200000)};
  const TestPackage p = BuildTestPackage(resources, false);
  ListOptions options;
  options.digest = true;
  const std::optional<Package> toc_only = Package::FromMemory(p.toc);
  ASSERT_TRUE(toc_only);
  ListResult result = List(*toc_only, options);
  EXPECT_EQ(ErrorKind::kInvalidArgument, result.error.kind);
  EXPECT_EQ(std::vector<std::string>{"ListResourcePackage error the resources cannot be digested "
                                     "as the package was opened without a DATA file.\n"},
            result.messages);

  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), p.data));
  const std::optional<Package> package = Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"));
  ASSERT_TRUE(package);
  const Entry& cut = package->entries()[2];
  ASSERT_TRUE(ResizeFile(dir.Join("pack.data"), cut.offset + 10));
  std::vector<std::string> made;
  options.format = [&](const ListedRecord& record, std::string* line) {
    *line += std::to_string(record.ordinal) + "|" + std::string(record.raw_path) + "|" +
             std::string(record.name) + "|" + std::to_string(record.size) + "|" +
             std::to_string(record.offset) + "|" + std::to_string(record.class_object_type_node) +
             "|" + std::to_string(record.flag) + "|" +
             (record.sha256 != nullptr ? DigestHex(*record.sha256) : "none") + "\n";
  };
  const Listed listed = ListAll(package, 2, options);
  EXPECT_FALSE(listed.ok);
  char cut_message[256];
  std::snprintf(cut_message, sizeof cut_message,
                "ListResourcePackage error did not read whole resource of element 0x3 (whole "
                "0x%08x) (read 0x0000000a) (file \"%s\").\n",
                cut.size, dir.Join("pack.data").c_str());
  EXPECT_EQ((std::vector<std::string>{
                "1|./a.txt|a.txt|300|0|43|1|" + Sha256Hex(resources[0].bytes) + "\n",
                "2|b.txt|b.txt|5|304|43|1|" + Sha256Hex(resources[1].bytes) + "\n", cut_message}),
            listed.pieces);
  options.digest = false;
  const Listed undigested = ListAll(package, 2, options);
  EXPECT_TRUE(undigested.ok);
  EXPECT_EQ("2|b.txt|b.txt|5|304|43|1|none\n", undigested.pieces[1]);
}

}  // namespace

}  // namespace morvale
