// The diff of the public interface: the changes as data with both sides'
// records and digests, the same on every thread count; pattern counts over
// both packages; a resource that can no longer be read left out with its
// message while the others are compared; a package without a DATA; a stop.
#include "morvale/diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Each change as "kind,name,first ordinal,second ordinal".
std::vector<std::string> Summary(const std::vector<Change>& changes) {
  std::vector<std::string> lines;
  for (const Change& change : changes) {
    lines.push_back(std::string(ChangeKindName(change.kind)) + "," + change.name + "," +
                    (change.first ? std::to_string(change.first->entry.ordinal) : "-") + "," +
                    (change.second ? std::to_string(change.second->entry.ordinal) : "-"));
  }
  return lines;
}

TEST(DiffTest, ChangesWithBothSidesOnEveryThreadCount) {
  // Many records, so that the work is spread over blocks, and a few
  // resources larger than a block reads.
  std::vector<TestResource> first;
  std::vector<TestResource> second;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "r" + std::to_string(i % 1500);  // every name twice
    const size_t size = i % 700 == 0 ? 3 * 1024 * 1024 : i % 13;
    TestResource resource = Resource(name, size, i, i % 10);
    first.push_back(resource);
    if (i % 500 == 1) resource.bytes += "x";            // changed, another size
    if (i % 500 == 2 && size > 0) resource.bytes[0] ^= 1;  // changed, one size
    if (i % 500 == 3) resource.flag ^= 1;               // attributes
    if (i % 500 != 4) second.push_back(resource);       // removed otherwise
  }
  second.push_back(Resource("added", 5));
  const TestPackage a = BuildTestPackage(first, false);
  const TestPackage b = BuildTestPackage(second, false);
  const std::optional<Package> pa = Package::FromMemory(a.toc, a.data);
  const std::optional<Package> pb = Package::FromMemory(b.toc, b.data);
  ASSERT_TRUE(pa && pb);
  DiffOptions options;
  options.jobs = 1;
  const DiffResult one = Diff(*pa, *pb, options);
  ASSERT_TRUE(one.ok()) << one.error.message;
  EXPECT_TRUE(one.different());
  EXPECT_EQ(one.changes.size(), one.change_count);
  EXPECT_TRUE(one.messages.empty());
  // Six of each kind, but for the one added and an empty resource (2002)
  // that could not change at its size.
  size_t kinds[4] = {};
  for (const Change& change : one.changes) ++kinds[static_cast<int>(change.kind)];
  EXPECT_EQ(11u, kinds[static_cast<int>(ChangeKind::kChanged)]);
  EXPECT_EQ(6u, kinds[static_cast<int>(ChangeKind::kAttributes)]);
  EXPECT_EQ(6u, kinds[static_cast<int>(ChangeKind::kRemoved)]);
  EXPECT_EQ(1u, kinds[static_cast<int>(ChangeKind::kAdded)]);
  for (const Change& change : one.changes) {
    SCOPED_TRACE(change.name);
    if (change.first) {
      EXPECT_EQ(Sha256Hex(first[change.first->entry.ordinal - 1].bytes),
                DigestHex(change.first->sha256));
      EXPECT_EQ(change.name, change.first->entry.name);
    }
    if (change.second) {
      EXPECT_EQ(Sha256Hex(second[change.second->entry.ordinal - 1].bytes),
                DigestHex(change.second->sha256));
    }
    EXPECT_EQ(change.kind == ChangeKind::kAdded, !change.first);
    EXPECT_EQ(change.kind == ChangeKind::kRemoved, !change.second);
  }
  EXPECT_EQ("added,added,-,2995", Summary(one.changes).back());
  for (unsigned jobs : {2u, 7u, 0u}) {
    SCOPED_TRACE(jobs);
    options.jobs = jobs;
    std::vector<Change> given;
    options.changes = [&given](const Change& change) { given.push_back(change); };
    const DiffResult each = Diff(*pa, *pb, options);
    EXPECT_TRUE(each.ok());
    EXPECT_TRUE(each.changes.empty()) << "the callback took them";
    EXPECT_EQ(one.change_count, each.change_count);
    EXPECT_EQ(Summary(one.changes), Summary(given));
  }
}

// The patterns narrow both packages, and count the records they match in
// both together.
TEST(DiffTest, PatternsNarrowBothPackages) {
  const TestPackage a =
      BuildTestPackage({Resource("ui/a.dds", 4), Resource("ui/b.dds", 5), Resource("x.txt", 6)});
  const TestPackage b = BuildTestPackage({Resource("ui/a.dds", 7), Resource("y.txt", 6)});
  const std::optional<Package> pa = Package::FromMemory(a.toc, a.data);
  const std::optional<Package> pb = Package::FromMemory(b.toc, b.data);
  DiffOptions options;
  options.only = {"ui/**", "*.txt", "none"};
  const DiffResult result = Diff(*pa, *pb, options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ((std::vector<uint64_t>{3, 2, 0}), result.pattern_matches);
  EXPECT_EQ((std::vector<std::string>{"changed,ui/a.dds,1,1", "removed,ui/b.dds,2,-",
                                      "removed,x.txt,3,-", "added,y.txt,-,2"}),
            Summary(result.changes));
  options.only = {"x.txt"};
  const DiffResult narrowed = Diff(*pa, *pb, options);
  EXPECT_EQ(std::vector<std::string>{"removed,x.txt,3,-"}, Summary(narrowed.changes));
}

// A resource that can no longer be read whole (the DATA was cut short once
// opened) is left out with its message, the others compared all the same;
// a package without a DATA cannot be compared; a stopped diff says so.
TEST(DiffTest, WhatCannotBeCompared) {
  const std::vector<TestResource> resources = {Resource("a", 300), Resource("b", 5),
                                               Resource("c", 400000)};
  const TestPackage a = BuildTestPackage(resources, false);
  std::vector<TestResource> changed = resources;
  changed[1].bytes = "other";
  const TestPackage b = BuildTestPackage(changed, false);
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("a.toc"), a.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("a.data"), a.data));
  const std::optional<Package> pa = Package::Open(dir.Join("a.toc"), dir.Join("a.data"));
  const std::optional<Package> pb = Package::FromMemory(b.toc, b.data);
  ASSERT_TRUE(pa && pb);
  const Entry& cut = pa->entries()[2];
  ASSERT_TRUE(ResizeFile(dir.Join("a.data"), cut.offset + 100));
  const DiffResult result = Diff(*pa, *pb);
  EXPECT_EQ(ErrorKind::kIo, result.error.kind);
  char message[256];
  std::snprintf(message, sizeof message,
                "DiffResourcePackages error did not read whole resource of element 0x3 (whole "
                "0x%08x) (read 0x00000064) (file \"%s\").\n",
                cut.size, dir.Join("a.data").c_str());
  EXPECT_EQ(std::vector<std::string>{message}, result.messages);
  EXPECT_EQ(message, result.error.message);
  EXPECT_EQ(std::vector<std::string>{"changed,b,2,2"}, Summary(result.changes));
  EXPECT_FALSE(result.different());

  const std::optional<Package> toc_only = Package::FromMemory(b.toc);
  const DiffResult no_data = Diff(*pb, *toc_only);
  EXPECT_EQ(ErrorKind::kInvalidArgument, no_data.error.kind);
  EXPECT_EQ(std::vector<std::string>{"DiffResourcePackages error TOC resource package file of "
                                     "the second package cannot be compared without its DATA "
                                     "file.\n"},
            no_data.messages);

  CancelToken cancel;
  cancel.Cancel();
  DiffOptions options;
  options.cancel = &cancel;
  const DiffResult stopped = Diff(*pb, *pb, options);
  EXPECT_EQ(ErrorKind::kCancelled, stopped.error.kind);
  EXPECT_EQ("Interrupted: the comparison is incomplete.\n", stopped.error.message);
}

}  // namespace

}  // namespace morvale
