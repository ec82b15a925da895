// Where extraction's files go and what it says of them: the count and the
// per-record callback of a run stopped part way (every whole file left is
// counted and told of, a file being written is removed and told of), the
// name each entry's file gets (ExtractedPath), a tree without its base
// directory, and one entry written to a file of the caller's (ExtractEntry).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "morvale/extract.h"
#include "morvale/package.h"
#include "tests/fault_file_system.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// What on_entry was told of one record.
struct Told {
  uint32_t ordinal;
  std::string path;  // as a byte path
  ErrorKind kind;
  std::string message;
};

// A path as a byte path, with '/' between its names.
std::string BytesOf(const std::filesystem::path& path) { return path.generic_u8string(); }
std::string Generic(const std::string& path) { return BytesOf(std::filesystem::u8path(path)); }

ExtractedCallback Collect(std::vector<Told>* told) {
  return [told](const Entry& entry, const std::filesystem::path& path, const Error& error) {
    told->push_back({entry.ordinal, BytesOf(path), error.kind, error.message});
  };
}

// The regular files of a tree (ListTree without its directories).
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> files;
  for (const std::string& entry : ListTree(root)) {
    if (entry.back() != '/') files.insert(entry);
  }
  return files;
}

std::vector<TestResource> ManyResources(int count) {
  std::vector<TestResource> resources;
  for (int i = 0; i < count; ++i) {
    resources.push_back(Resource("d" + std::to_string(i % 7) + "/r" + std::to_string(i), 50 + i));
  }
  return resources;
}

// Stopped by its progress at record 300, which waits long enough for the
// other threads to write ahead as far as they may: every file left stands
// whole, is counted in files_written and told of by on_entry, in record
// order; a file that a thread was writing is gone and told of as such.
TEST(ExtractResultsApiTest, StoppedRunCountsAndTellsEveryWholeFileItLeaves) {
  const std::vector<TestResource> resources = ManyResources(3000);
  const TestPackage p = BuildTestPackage(resources, false);
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    ScopedTempDir dir;
    std::vector<Told> told;
    ExtractOptions options;
    options.directory = dir.Join("out");
    options.base_name = "pack";
    options.jobs = jobs;
    options.on_entry = Collect(&told);
    options.progress = [](const Progress& progress) {
      if (progress.records_done < 300) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return false;
    };
    const ExtractResult result = Extract(*package, options);
    EXPECT_EQ(ErrorKind::kCancelled, result.error.kind);

    const std::set<std::string> on_disk = FilesBelow(dir.Join("out"));
    EXPECT_EQ(on_disk.size(), result.files_written);
    if (jobs == 1) {
      EXPECT_EQ(300u, result.files_written);
    }
    std::set<std::string> told_whole;
    uint32_t previous = 0;
    for (const Told& t : told) {
      EXPECT_LT(previous, t.ordinal);
      previous = t.ordinal;
      const TestResource& r = resources[t.ordinal - 1];
      EXPECT_EQ(Generic(dir.Join("out/pack/" + r.path)), t.path);
      if (t.kind == ErrorKind::kNone) {
        told_whole.insert("pack/" + r.path);
        EXPECT_EQ(r.bytes, ReadBytes(t.path)) << t.path;
      } else {
        EXPECT_EQ(ErrorKind::kCancelled, t.kind) << t.message;
        EXPECT_FALSE(PathExists(t.path)) << t.path;
      }
    }
    EXPECT_EQ(on_disk, told_whole);
  }
}

// The file that a run is writing when it is stopped, here between its
// creation and the copy into it, is removed, and on_entry says so; the
// records after it are never taken, nor told of.
TEST(ExtractResultsApiTest, FileBeingWrittenWhenTheRunStopsIsRemovedAndTold) {
  const TestPackage p = BuildTestPackage(
      {Resource("a.txt", 10), Resource("big.bin", 1 << 20), Resource("c.txt", 10)}, false);
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  ScopedTempDir dir;
  CancelToken token;
  FaultFileSystem files({Calling(FileOp::kCreateNewFile, "big.bin", [&] { token.Cancel(); })});
  std::vector<Told> told;
  ExtractOptions options;
  options.directory = dir.Join("out");
  options.base_name = "pack";
  options.jobs = 1;
  options.cancel = &token;
  options.file_system = &files;
  options.on_entry = Collect(&told);
  const ExtractResult result = Extract(*package, options);
  EXPECT_EQ(ErrorKind::kCancelled, result.error.kind);
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ(1u, result.files_written);
  ASSERT_EQ(2u, told.size());
  EXPECT_EQ(1u, told[0].ordinal);
  EXPECT_EQ(ErrorKind::kNone, told[0].kind);
  EXPECT_EQ(2u, told[1].ordinal);
  EXPECT_EQ(ErrorKind::kCancelled, told[1].kind);
  EXPECT_EQ(Generic(dir.Join("out/pack/big.bin")), told[1].path);
  EXPECT_EQ("ExtractResourcePackage error TOC resource package file element 0x2 was being "
            "extracted as the run stopped, and its file \"" +
                ResourcePathAsShown(dir.Join("out/pack/big.bin")) + "\" was removed.\n",
            told[1].message);
  EXPECT_EQ(std::set<std::string>{"pack/a.txt"}, FilesBelow(dir.Join("out")));
}

TEST(ExtractResultsApiTest, ExtractedPathIsThePlatformsNameOnDisk) {
  const std::filesystem::path none;
  struct Case {
    std::string name;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"ui/menu.txt", std::filesystem::path("ui") / "menu.txt"},
      {"a:b*c?.txt", "a_b_c_.txt"},
      {"dir\\file.txt", std::filesystem::path("dir") / "file.txt"},
      {"/lead//x.txt", std::filesystem::path("lead") / "x.txt"},
      {"dir/", none},
      {"", none},
      {"a/..", none},
      {"line\nend.txt", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry entry;
    entry.name = c.name;
    EXPECT_EQ(c.expected.native(), ExtractedPath(entry).native());
  }
}

// Each entry's file is where ExtractedPath says below the resource
// directory, and on_entry names it there; a record the run refuses is told
// of with its message.
TEST(ExtractResultsApiTest, FilesStandWhereExtractedPathSays) {
  const std::vector<TestResource> resources = {
      Resource("ui/menu.txt", 10), Resource("a:b.txt", 20), Resource("sub\\x.txt", 30),
      Resource("caf\xc3\xa9.txt", 5), Resource("bad\nname.txt", 3)};
  const TestPackage p = BuildTestPackage(resources, false);
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  ScopedTempDir dir;
  std::vector<Told> told;
  ExtractOptions options;
  options.directory = dir.Join("out");
  options.base_name = "pack";
  options.on_entry = Collect(&told);
  const ExtractResult result = Extract(*package, options);
  EXPECT_EQ(ErrorKind::kFormat, result.error.kind);
  ASSERT_EQ(resources.size(), told.size());
  for (size_t i = 0; i + 1 < resources.size(); ++i) {
    const Entry& entry = package->entries()[i];
    const std::filesystem::path expected =
        std::filesystem::path(dir.Join("out")) / "pack" / ExtractedPath(entry);
    EXPECT_EQ(BytesOf(expected), told[i].path);
    EXPECT_EQ(ErrorKind::kNone, told[i].kind) << told[i].message;
    EXPECT_EQ(resources[i].bytes, ReadBytes(told[i].path)) << told[i].path;
  }
  EXPECT_EQ(ErrorKind::kFormat, told.back().kind);
  EXPECT_EQ(result.error.message, told.back().message);
  EXPECT_EQ(4u, result.files_written);
}

// Without the base directory the resources go straight into the directory,
// with no listing; a record named as the lock file, the TOC or the DATA
// that stand there is refused, and they stay as they were.
TEST(ExtractResultsApiTest, WithoutTheBaseDirectory) {
  const std::vector<TestResource> resources = {Resource("ui/menu.txt", 10), Resource("c.txt", 7),
                                               Resource("pack.toc.lock", 3),
                                               Resource("pack.data", 4)};
  const TestPackage p = BuildTestPackage(resources, false);
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), p.data));
  const std::optional<Package> package = Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"));
  ASSERT_TRUE(package);
  ExtractOptions options;
  options.directory = dir.path();
  options.base_directory = false;
  std::vector<Told> told;
  options.on_entry = Collect(&told);
  const ExtractResult result = Extract(*package, options);
  EXPECT_EQ(ErrorKind::kIo, result.error.kind);
  const std::string prefix = "ExtractResourcePackage error TOC resource package file element ";
  ASSERT_EQ(2u, result.messages.size());
  EXPECT_EQ(prefix + "0x3 cannot be extracted as its file \"" +
                ResourcePathAsShown(dir.Join("pack.toc.lock")) +
                "\" is the lock file of this extraction.\n",
            result.messages[0]);
  EXPECT_EQ(prefix + "0x4 cannot be extracted as its file \"" +
                ResourcePathAsShown(dir.Join("pack.data")) + "\" is the DATA file being read.\n",
            result.messages[1]);
  EXPECT_EQ((std::vector<std::string>{"c.txt", "pack.data", "pack.toc", "ui/", "ui/menu.txt"}),
            ListTree(dir.path()));
  EXPECT_EQ(resources[0].bytes, ReadBytes(dir.Join("ui/menu.txt")));
  EXPECT_EQ(AsString(p.data), ReadBytes(dir.Join("pack.data")));
  EXPECT_EQ(2u, result.files_written);
  ASSERT_EQ(4u, told.size());
  EXPECT_EQ(Generic(dir.Join("c.txt")), told[1].path);
  EXPECT_EQ(result.messages[0], told[2].message);
}

TEST(ExtractResultsApiTest, ExtractEntryWritesOneFileOfTheCallers) {
  const std::vector<TestResource> resources = {Resource("ui/menu.txt", 1000),
                                               Resource("b.bin", 70000)};
  const TestPackage p = BuildTestPackage(resources, false);
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), p.data));
  const std::optional<Package> package = Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"));
  const TestPackage q = BuildTestPackage({Resource("other.bin", 1000)}, false);
  const std::optional<Package> other = Package::FromMemory(q.toc, q.data);
  ASSERT_TRUE(package && other);
  const Entry& menu = package->entries()[0];
  const Entry& big = package->entries()[1];

  // Into directories made for it, and over a file that stood there.
  EXPECT_TRUE(ExtractEntry(*package, big, dir.Join("made/here/b.out")).ok());
  EXPECT_EQ(resources[1].bytes, ReadBytes(dir.Join("made/here/b.out")));
  ASSERT_TRUE(WriteBytes(dir.Join("menu.out"), std::string("earlier")));
  EXPECT_TRUE(ExtractEntry(*package, menu, dir.Join("menu.out")).ok());
  EXPECT_EQ(resources[0].bytes, ReadBytes(dir.Join("menu.out")));

  CancelToken cancelled;
  cancelled.Cancel();
  Entry moved = menu;
  moved.offset += 16;
  struct Case {
    const char* name;
    const Entry& entry;
    std::string path;
    const CancelToken* cancel;
    ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"the DATA being read", big, dir.Join("pack.data"), nullptr, ErrorKind::kIo,
       "ExtractResourcePackage error TOC resource package file element 0x2 cannot be "
       "extracted as its file \"" + dir.Join("pack.data") + "\" is the DATA file being read.\n"},
      {"the TOC being read", big, dir.Join("pack.toc"), nullptr, ErrorKind::kIo,
       "ExtractResourcePackage error TOC resource package file element 0x2 cannot be "
       "extracted as its file \"" + dir.Join("pack.toc") + "\" is the TOC file being read.\n"},
      {"an entry of another package", other->entries()[0], dir.Join("menu.out"), nullptr,
       ErrorKind::kInvalidArgument, ""},
      {"an entry changed", moved, dir.Join("menu.out"), nullptr, ErrorKind::kInvalidArgument,
       ""},
      {"no file name", menu, dir.Join("sub/"), nullptr, ErrorKind::kInvalidArgument,
       "Error: \"" + dir.Join("sub/") + "\" names no file to extract element 0x1 to.\n"},
      {"a directory", menu, dir.Join("made"), nullptr, ErrorKind::kIo,
       "ExtractResourcePackage error could not finish writing file \"" + dir.Join("made") +
           "\".\n"},
      {"cancelled", menu, dir.Join("menu.out"), &cancelled, ErrorKind::kCancelled,
       "Interrupted: element 0x1 was not extracted.\n"},
  };
  const std::vector<std::string> before = ListTree(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = ExtractEntry(*package, c.entry, c.path, c.cancel);
    EXPECT_EQ(c.kind, error.kind) << error.message;
    if (!c.message.empty()) {
      EXPECT_EQ(c.message, error.message);
    }
    EXPECT_EQ(before, ListTree(dir.path())) << "a file or temporary stayed";
  }
  EXPECT_EQ(resources[0].bytes, ReadBytes(dir.Join("menu.out")));
  EXPECT_EQ(AsString(p.data), ReadBytes(dir.Join("pack.data")));

  // A resource outside the DATA: refused before anything is made.
  const std::optional<Package> short_data = Package::FromMemory(p.toc, {p.data.begin(), p.data.begin() + 100});
  ASSERT_TRUE(short_data);
  const Error refused = ExtractEntry(*short_data, short_data->entries()[1], dir.Join("x/b.out"));
  EXPECT_EQ(ErrorKind::kFormat, refused.kind);
  EXPECT_FALSE(PathExists(dir.Join("x")));
}

}  // namespace

}  // namespace morvale
