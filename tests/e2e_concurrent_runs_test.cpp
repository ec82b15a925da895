// Runs that meet in one tree, and runs that are killed: one extraction or
// packaging at a time per tree, the second failing at once; a killed
// extraction leaves no listing; a killed packaging run leaves a pair that is
// the old one, the new one or one the check refuses, and no lock in the way.
// The first run is stopped (SIGSTOP) or killed once it has done what the case
// needs, which it shows on disk, so that the overlap is the same every time.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvale/format/listing.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

namespace fs = std::filesystem;

// Resources enough for a run to take a while, in a few dozen directories.
std::vector<TestResource> BigTree(const std::string& top = "r") {
  std::vector<TestResource> resources;
  for (size_t i = 0; i < 1500; ++i) {
    resources.push_back(Resource(top + std::to_string(i % 30) + "/f" + std::to_string(i) + ".bin",
                                 1000 + i * 37 % 6000, i, static_cast<uint8_t>(i % 7)));
  }
  return resources;
}

std::string ListingOf(const std::vector<TestResource>& resources) {
  std::string listing;
  for (const TestResource& r : resources) {
    listing += FormatListingLine(r.class_object_type_node, r.flag, r.path.c_str());
  }
  return listing;
}

// The temporary file that a run writes in `directory` for `name`, or "".
std::string TemporaryOf(const std::string& directory, const std::string& name) {
  const std::string prefix = "." + name + ".";
  std::error_code ignored;
  for (auto it = fs::directory_iterator(directory, ignored); it != fs::directory_iterator();
       it.increment(ignored)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() == prefix.size() + 12 && entry.compare(0, prefix.size(), prefix) == 0 &&
        entry.compare(entry.size() - 4, 4, ".tmp") == 0) {
      return it->path().string();
    }
  }
  return "";
}

uint64_t SizeOf(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

void WritePackage(const std::string& toc, const std::string& data, const TestPackage& package) {
  fs::create_directories(fs::path(toc).parent_path());
  ASSERT_TRUE(WriteBytes(toc, package.toc));
  ASSERT_TRUE(WriteBytes(data, package.data));
}

// Two extractions of two packages of one base name into one directory: the
// one that started first writes its tree and listing, the other is refused
// before it writes anything.
TEST(ConcurrentRunsEndToEnd, SecondExtractionIntoOneTreeIsRefused) {
  ScopedTempDir dir;
  const std::vector<TestResource> first = BigTree();
  WritePackage(dir.Join("a/pack.toc"), dir.Join("a/pack.data"), BuildTestPackage(first, false));
  WritePackage(dir.Join("b/pack.toc"), dir.Join("b/pack.data"),
               BuildTestPackage({Resource("r0/f0.bin", 3), Resource("other.bin", 4)}, false));

  BackgroundRun running({"-E=out/", "-T=a/pack.toc", "-D=a/pack.data"}, dir.path());
  ASSERT_TRUE(running.WaitUntil(
      [&] { return !TemporaryOf(dir.Join("out"), "pack.toc.data.csv").empty(); }))
      << "the first extraction ended before it started its listing";
  running.Signal(SIGSTOP);
  const ProgramResult second =
      RunProgram({"-E=out/", "-T=b/pack.toc", "-D=b/pack.data"}, dir.path());
  running.Signal(SIGCONT);
  EXPECT_EQ("ExtractResourcePackage error \"out/pack/\" is in use by another run of the program "
            "(lock file \"out/pack.toc.lock\"), so nothing is extracted.\n",
            second.out);
  EXPECT_EQ(1, second.exit_code);
  const ProgramResult result = running.Wait();
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);

  EXPECT_EQ(ListingOf(first), ReadBytes(dir.Join("out/pack.toc.data.csv")));
  std::vector<std::string> expected = {"pack.toc.data.csv", "pack/"};
  for (const TestResource& r : first) {
    expected.push_back("pack/" + r.path);
    expected.push_back("pack/" + r.path.substr(0, r.path.find('/') + 1));
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(expected, ListTree(dir.Join("out")));
  for (const TestResource& r : first) {
    if (r.bytes != ReadBytes(dir.Join("out/pack/" + r.path))) {
      ADD_FAILURE() << "out/pack/" << r.path << " is not the first package's";
      break;
    }
  }
}

// Two packaging runs of one listing: the second is refused, the first
// writes the package that a run on its own writes.
TEST(ConcurrentRunsEndToEnd, SecondPackagingOfOneListingIsRefused) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.Join("out"), "pack", BigTree()));

  BackgroundRun running({"-P=out/pack.toc.data.csv"}, dir.path());
  ASSERT_TRUE(running.WaitUntil([&] { return !TemporaryOf(dir.Join("out"), "pack.toc").empty(); }))
      << "the first packaging run ended before it created its files";
  running.Signal(SIGSTOP);
  const ProgramResult second = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  running.Signal(SIGCONT);
  EXPECT_EQ("PackageResources error \"out/pack.toc\" is in use by another run of the program "
            "(lock file \"out/pack.toc.lock\"), so nothing is packaged.\n",
            second.out);
  EXPECT_EQ(1, second.exit_code);
  const ProgramResult result = running.Wait();
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);

  const std::string toc = ReadBytes(dir.Join("out/pack.toc"));
  const std::string data = ReadBytes(dir.Join("out/pack.data"));
  const ProgramResult alone = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  ASSERT_EQ(0, alone.exit_code) << alone.out;
  EXPECT_TRUE(toc == ReadBytes(dir.Join("out/pack.toc")));
  EXPECT_TRUE(data == ReadBytes(dir.Join("out/pack.data")));
}

// An extraction killed midway leaves no listing, not even the earlier one,
// so that the half-written tree cannot be packaged as if it were whole; the
// next extraction is not held up by the dead run's lock.
TEST(ConcurrentRunsEndToEnd, KilledExtractionLeavesNoListing) {
  ScopedTempDir dir;
  const std::vector<TestResource> resources = BigTree();
  WritePackage(dir.Join("pack.toc"), dir.Join("pack.data"), BuildTestPackage(resources, false));
  const std::vector<std::string> extract = {"-E=out/", "-T=pack.toc", "-D=pack.data"};
  ASSERT_EQ(0, RunProgram(extract, dir.path()).exit_code);
  ASSERT_TRUE(PathExists(dir.Join("out/pack.toc.data.csv")));

  BackgroundRun running(extract, dir.path());
  ASSERT_TRUE(running.WaitUntil(
      [&] { return !TemporaryOf(dir.Join("out"), "pack.toc.data.csv").empty(); }))
      << "the extraction ended before it started its listing";
  running.Signal(SIGKILL);
  EXPECT_EQ(128 + SIGKILL, running.Wait().exit_code);
  EXPECT_FALSE(PathExists(dir.Join("out/pack.toc.data.csv")));
  const ProgramResult package = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("ReadWholeFile error file not found: \"out/pack.toc.data.csv\".\n", package.out);
  EXPECT_EQ(1, package.exit_code);

  const ProgramResult again = RunProgram(extract, dir.path());
  EXPECT_EQ("", again.out);
  EXPECT_EQ(0, again.exit_code);
  EXPECT_EQ(ListingOf(resources), ReadBytes(dir.Join("out/pack.toc.data.csv")));
}

// A packaging run killed at any moment leaves the old pair, the new pair, or
// (killed between the two renames) the new DATA beside the old TOC, which the
// check refuses: never a file half written, nor a mixed pair that passes the
// check. The dead run's lock does not hold up the next run.
TEST(ConcurrentRunsEndToEnd, KilledPackagingLeavesTheOldPairOrTheNew) {
  const std::vector<TestResource> resources = BigTree();
  uint64_t resource_bytes = 0;
  for (const TestResource& r : resources) resource_bytes += r.bytes.size();
  const TestPackage old_pair = BuildTestPackage({Resource("old.bin", 100)}, false);
  const struct {
    const char* name;
    std::function<bool(const std::string& out)> reached;
  } moments[] = {
      {"soon after the start",
       [](const std::string& out) { return PathExists(out + "/pack.toc.lock"); }},
      {"while writing the DATA",
       [&](const std::string& out) {
         return SizeOf(TemporaryOf(out, "pack.data")) >= resource_bytes / 2;
       }},
      {"near the end",
       [](const std::string& out) { return SizeOf(TemporaryOf(out, "pack.toc")) > 0; }},
      {"once the new DATA has its name",
       [&](const std::string& out) { return SizeOf(out + "/pack.data") != old_pair.data.size(); }},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.name);
    // A moment that lasts a few milliseconds can pass between two looks on
    // a busy machine: the run is tried again, up to a few times.
    std::unique_ptr<ScopedTempDir> tried;
    bool killed = false;
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
      tried = std::make_unique<ScopedTempDir>();
      const std::string out = tried->Join("out");
      ASSERT_TRUE(WriteTree(out, "pack", resources));
      WritePackage(out + "/pack.toc", out + "/pack.data", old_pair);
      BackgroundRun running({"-P=out/pack.toc.data.csv"}, tried->path());
      killed = running.WaitUntil([&] { return moment.reached(out); });
      if (killed) running.Signal(SIGKILL);
      running.Wait();
    }
    ASSERT_TRUE(killed) << "each run ended before the moment";
    const ScopedTempDir& dir = *tried;
    const std::string out = dir.Join("out");
    const std::string toc = ReadBytes(out + "/pack.toc");
    const std::string data = ReadBytes(out + "/pack.data");
    const ProgramResult check =
        RunProgram({"-I", "-IES", "-T=out/pack.toc", "-D=out/pack.data"}, dir.path());

    const ProgramResult next = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
    EXPECT_EQ("", next.out);
    EXPECT_EQ(0, next.exit_code);
    const bool old_toc = toc == AsString(old_pair.toc);
    const bool old_data = data == AsString(old_pair.data);
    const bool new_toc = toc == ReadBytes(out + "/pack.toc");
    const bool new_data = data == ReadBytes(out + "/pack.data");
    EXPECT_TRUE((old_toc && old_data) || (new_toc && new_data) || (old_toc && new_data))
        << "TOC " << (old_toc ? "old" : new_toc ? "new" : "neither") << ", DATA "
        << (old_data ? "old" : new_data ? "new" : "neither");
    if (old_toc && new_data) {
      EXPECT_EQ(1, check.exit_code) << "the check passes a mixed pair";
    }
  }
}

}  // namespace

}  // namespace morvale
