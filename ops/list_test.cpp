// The listing on its own: the same lines, in record order, on one thread and
// on several, message by message or handed over in runs, with refusals in
// their place among the lines.
#include "morvale/ops/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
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

TEST(ListResourcePackageTest, SameLinesOnEveryThreadCountAndReporter) {
  const TestPackage package = ManyRecords();
  const DataSource data = MemorySource(package.data.data(), uint32_t(package.data.size()));

  MessageCapture one_thread;
  EXPECT_FALSE(ListResourcePackage(one_thread.reporter(), package.toc.data(),
                                   uint32_t(package.toc.size()), &data, 1));
  ASSERT_EQ(5000u, one_thread.messages().size());
  EXPECT_EQ("0x00000000,0x00000000,0x0000000000000100,0x00,set0/r0.bin\n",
            one_thread.messages()[0]);
  EXPECT_EQ("ListResourcePackage error TOC resource package file element 0x5dd cannot be listed "
            "as its path holds a line feed or carriage return, which the listing file cannot "
            "hold.\n",
            one_thread.messages()[1500]);

  for (unsigned jobs : {2u, 8u}) {
    SCOPED_TRACE(jobs);
    MessageCapture each;
    EXPECT_FALSE(ListResourcePackage(each.reporter(), package.toc.data(),
                                     uint32_t(package.toc.size()), &data, jobs));
    EXPECT_EQ(one_thread.messages(), each.messages());

    // A reporter that takes listed lines gets them in runs, in fewer calls,
    // and the refusals among them as messages, all in the same order.
    std::string all;
    std::string lines;
    size_t calls = 0;
    Reporter run_reporter{[&](std::string_view message) { all.append(message); }, nullptr,
                          [&](std::string_view run) {
                            all.append(run);
                            lines.append(run);
                            ++calls;
                          }};
    EXPECT_FALSE(ListResourcePackage(run_reporter, package.toc.data(),
                                     uint32_t(package.toc.size()), &data, jobs));
    EXPECT_EQ(one_thread.text(), all);
    EXPECT_EQ(4998, std::count(lines.begin(), lines.end(), '\n'));
    EXPECT_EQ(std::string::npos, lines.find("ListResourcePackage"));
    EXPECT_LT(calls, 100u);
  }
}

// A record whose cleaned name names a directory gets a message in place of
// its line, as extraction writes it no listing line, and fails nothing.
TEST(ListResourcePackageTest, NamesOfDirectoriesAreNotListed) {
  const TestPackage package =
      BuildTestPackage({Resource("a.txt", 1), Resource("./", 2), Resource("", 3),
                        Resource("sub/", 4), Resource("x/y/..", 5), Resource("b.txt", 6)},
                       false);
  const DataSource data = MemorySource(package.data.data(), uint32_t(package.data.size()));
  MessageCapture listed;
  EXPECT_TRUE(ListResourcePackage(listed.reporter(), package.toc.data(),
                                  uint32_t(package.toc.size()), &data, 2));
  auto directory = [](int element) {
    return "ListResourcePackage error TOC resource package file element 0x" +
           std::to_string(element) +
           " cannot be listed as its path names a directory, not a file.\n";
  };
  EXPECT_EQ((std::vector<std::string>{
                "0x00000001,0x00000000,0x000000000000002b,0x01,a.txt\n", directory(2),
                directory(3), directory(4), directory(5),
                "0x00000006,0x00000050,0x000000000000002b,0x01,b.txt\n"}),
            listed.messages());
}

// Without a DATA no record is held to one; a walk that stops reports it
// after the records that fit.
TEST(ListResourcePackageTest, WithoutDataAndAWalkThatStops) {
  TestPackage package = BuildTestPackage({Resource("a.txt", 3), Resource("b.txt", 4)}, false);
  // Record 2 claims a resource far past the end of any DATA.
  PutU32(&package.toc, RecordOffset(package.toc, 2) + 4, 0x7fff0000);
  MessageCapture listed;
  EXPECT_TRUE(ListResourcePackage(listed.reporter(), package.toc.data(),
                                  uint32_t(package.toc.size()), nullptr, 4));
  EXPECT_EQ("0x00000003,0x00000000,0x000000000000002b,0x01,a.txt\n"
            "0x00000004,0x7fff0000,0x000000000000002b,0x01,b.txt\n",
            listed.text());

  // One record more than the array holds.
  PutU32(&package.toc, kNumOfItemResourcesOffset, 3);
  MessageCapture stopped;
  EXPECT_FALSE(ListResourcePackage(stopped.reporter(), package.toc.data(),
                                   uint32_t(package.toc.size()), nullptr, 4));
  EXPECT_EQ("0x00000003,0x00000000,0x000000000000002b,0x01,a.txt\n"
            "0x00000004,0x7fff0000,0x000000000000002b,0x01,b.txt\n"
            "ListResourcePackage error TOC resource package file could not fit all ItemResource "
            "elements in designated space and stopped at 0x3 of 0x3.\n",
            stopped.text());
}

}  // namespace

}  // namespace morvale
