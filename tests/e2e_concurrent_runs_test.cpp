// Runs that meet in one tree, and runs that are killed: one extraction or
// packaging at a time per tree, the second failing at once; a killed
// extraction leaves no listing; a killed packaging run leaves the old pair or
// the new one to whoever reads it next, and nothing in the way.
// The first run is stopped (SIGSTOP) or killed once it has done what the case
// needs, which it shows on disk, so that the overlap is the same every time.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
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

// Another process cuts the new DATA while packaging writes it: the run, which
// writes by position and maps nothing that could be cut under it, reports
// the file that changed and replaces nothing (it used to die of SIGBUS).
TEST(ConcurrentRunsEndToEnd, NewDataCutByAnotherProcessReplacesNothing) {
  ScopedTempDir dir;
  const std::string out = dir.Join("out");
  ASSERT_TRUE(WriteTree(out, "pack", BigTree()));
  const TestPackage earlier = BuildTestPackage({Resource("old.bin", 100)}, false);
  WritePackage(out + "/pack.toc", out + "/pack.data", earlier);
  BackgroundRun running({"-P=out/pack.toc.data.csv"}, dir.path());
  std::string temporary;
  ASSERT_TRUE(running.WaitUntil([&] {
    temporary = TemporaryOf(out, "pack.data");
    std::error_code error;
    return !temporary.empty() && fs::file_size(temporary, error) > 0 && !error;
  })) << "the run ended before it made its DATA";
  running.Signal(SIGSTOP);
  ASSERT_TRUE(ResizeFile(temporary, 0));
  running.Signal(SIGCONT);
  const ProgramResult result = running.Wait();
  if (result.exit_code == 0) {
    // The cut came before the run had written a byte of the file it had
    // reserved, and its writes made the whole file anew: then the package
    // must be the one the tree gives, whole.
    const TestPackage packaged = BuildTestPackage(BigTree(), false);
    EXPECT_TRUE(ReadBytes(out + "/pack.toc") == AsString(packaged.toc));
    EXPECT_TRUE(ReadBytes(out + "/pack.data") == AsString(packaged.data));
    return;
  }
  EXPECT_EQ(1, result.exit_code) << result.out;
  const std::string shown = "out/" + fs::path(temporary).filename().string();
  EXPECT_NE(std::string::npos,
            result.out.find("PackageResources error \"" + shown + "\", the new file of "
                            "\"out/pack.data\", was changed by another process while it was "
                            "written, so nothing is replaced.\n"))
      << result.out;
  EXPECT_TRUE(ReadBytes(out + "/pack.toc") == AsString(earlier.toc));
  EXPECT_TRUE(ReadBytes(out + "/pack.data") == AsString(earlier.data));
  for (const std::string& entry : ListTree(out)) {
    EXPECT_TRUE(entry.rfind("pack", 0) == 0) << entry << " remains";
  }
}

// Packaging takes the lock before it reads the listing: while an extraction
// writes that listing anew, packaging it is refused as in use, not as a
// listing that is not found.
TEST(ConcurrentRunsEndToEnd, PackagingDuringAnExtractionOfItsTreeIsInUse) {
  ScopedTempDir dir;
  WritePackage(dir.Join("pack.toc"), dir.Join("pack.data"), BuildTestPackage(BigTree(), false));
  const std::vector<std::string> extract = {"-E=out/", "-T=pack.toc", "-D=pack.data"};
  ASSERT_EQ(0, RunProgram(extract, dir.path()).exit_code);
  BackgroundRun running(extract, dir.path());
  ASSERT_TRUE(running.WaitUntil(
      [&] { return !TemporaryOf(dir.Join("out"), "pack.toc.data.csv").empty(); }))
      << "the extraction ended before it started its listing";
  running.Signal(SIGSTOP);
  const ProgramResult package = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  running.Signal(SIGCONT);
  EXPECT_EQ("PackageResources error \"out/pack.toc\" is in use by another run of the program "
            "(lock file \"out/pack.toc.lock\"), so nothing is packaged.\n",
            package.out);
  EXPECT_EQ(1, package.exit_code);
  EXPECT_EQ(0, running.Wait().exit_code);
  EXPECT_FALSE(PathExists(dir.Join("out/pack.toc")));
}

// What stands at a lock file's name is left as it is, and the run that
// would take that lock is refused: the DATA that an extraction reads (which
// used to be removed once the extraction ended), and a directory, which used
// to let two runs into one tree.
TEST(ConcurrentRunsEndToEnd, WhatStandsAtTheLockNameStays) {
  ScopedTempDir dir;
  const std::vector<TestResource> resources = {Resource("a.bin", 100), Resource("b/c.bin", 30)};
  const TestPackage package = BuildTestPackage(resources, false);
  ASSERT_TRUE(MakeDir(dir.Join("out")));
  WritePackage(dir.Join("pack.toc"), dir.Join("out/pack.toc.lock"), package);
  const ProgramResult extracted =
      RunProgram({"-E=out/", "-T=pack.toc", "-D=out/pack.toc.lock"}, dir.path());
  EXPECT_EQ("ExtractResourcePackage error \"out/pack/\" cannot be locked against other runs of "
            "the program as \"out/pack.toc.lock\" is not a lock file of the program, so nothing "
            "is extracted.\n",
            extracted.out);
  EXPECT_EQ(1, extracted.exit_code);
  EXPECT_TRUE(ReadBytes(dir.Join("out/pack.toc.lock")) == AsString(package.data));
  EXPECT_EQ(std::vector<std::string>{"pack.toc.lock"}, ListTree(dir.Join("out")));

  ASSERT_TRUE(WriteTree(dir.Join("tree"), "pack", resources));
  ASSERT_TRUE(MakeDir(dir.Join("tree/pack.toc.lock")));
  const ProgramResult packaged = RunProgram({"-P=tree/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("PackageResources error \"tree/pack.toc\" cannot be locked against other runs of "
            "the program as \"tree/pack.toc.lock\" is a directory, so nothing is packaged.\n",
            packaged.out);
  EXPECT_EQ(1, packaged.exit_code);
  const ProgramResult into_tree =
      RunProgram({"-E=tree/", "-T=pack.toc", "-D=out/pack.toc.lock"}, dir.path());
  EXPECT_EQ("ExtractResourcePackage error \"tree/pack/\" cannot be locked against other runs of "
            "the program as \"tree/pack.toc.lock\" is a directory, so nothing is extracted.\n",
            into_tree.out);
  EXPECT_FALSE(PathExists(dir.Join("tree/pack.toc")));
  EXPECT_TRUE(PathExists(dir.Join("tree/pack.toc.lock/")));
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
  // The dead run's lock file names its listing's temporary, which the next
  // run that takes the lock removes, and says so.
  const ProgramResult package = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("PackageResources WARNING a run of the program that ended before it was done left 1 "
            "temporary file beside its lock file \"out/pack.toc.lock\", which is removed.\n"
            "ReadWholeFile error file not found: \"out/pack.toc.data.csv\".\n",
            package.out);
  EXPECT_EQ(1, package.exit_code);
  for (const std::string& entry : ListTree(dir.Join("out"))) {
    EXPECT_EQ(0u, entry.rfind("pack/", 0)) << entry << " remains beside the tree";
  }

  const ProgramResult again = RunProgram(extract, dir.path());
  EXPECT_EQ("", again.out);
  EXPECT_EQ(0, again.exit_code);
  EXPECT_EQ(ListingOf(resources), ReadBytes(dir.Join("out/pack.toc.data.csv")));
}

// The lines a run prints but for the one line that says what it made of
// what a killed run left, which it prints once at most.
std::string WithoutMendedLine(const std::string& out, int* mended) {
  std::string rest;
  *mended = 0;
  for (size_t at = 0; at < out.size();) {
    const size_t end = std::min(out.find('\n', at), out.size() - 1) + 1;
    const std::string line = out.substr(at, end - at);
    if (line.rfind("PackageResources WARNING a run of the program ended before it had finished "
                   "replacing \"out/pack.toc\" and \"out/pack.data\": ",
                   0) == 0 ||
        line.rfind("PackageResources WARNING a run of the program that ended before it was done "
                   "left ",
                   0) == 0) {
      ++*mended;
    } else {
      rest += line;
    }
    at = end;
  }
  return rest;
}

// Packaging killed at random moments, from its start to the renames at its
// end, over an earlier pair: the next run, whichever it is (-I, -L, -E or
// -P), sees the earlier pair or the new one, never the earlier TOC with the
// new DATA; one line says what it made of what the killed run left; and once
// a packaging run has ended, neither a temporary file nor a lock file
// remains beside the pair.
TEST(ConcurrentRunsEndToEnd, PackagingKilledAtAnyMomentLeavesOnePairOrTheOther) {
  const std::vector<TestResource> resources = BigTree();
  const std::vector<TestResource> earlier = {Resource("old.bin", 100)};
  const TestPackage old_pair = BuildTestPackage(earlier, false);
  const TestPackage new_pair = BuildTestPackage(resources, false);
  // What -L lists of either pair.
  ScopedTempDir reference;
  WritePackage(reference.Join("old/pack.toc"), reference.Join("old/pack.data"), old_pair);
  WritePackage(reference.Join("new/pack.toc"), reference.Join("new/pack.data"), new_pair);
  const std::string old_list =
      RunProgram({"-L", "-T=old/pack.toc", "-D=old/pack.data"}, reference.path()).out;
  const std::string new_list =
      RunProgram({"-L", "-T=new/pack.toc", "-D=new/pack.data"}, reference.path()).out;
  ASSERT_NE(old_list, new_list);
  // How long a run takes here.
  int64_t run_ms = 0;
  {
    ScopedTempDir dir;
    ASSERT_TRUE(WriteTree(dir.Join("out"), "pack", resources));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, RunProgram({"-P=out/pack.toc.data.csv"}, dir.path()).exit_code);
    run_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start).count();
  }
  std::mt19937 random(20240611);
  const char* const next_runs[] = {"-I", "-L", "-E", "-P"};
  // Fewer under Wine, where each run starts a Windows process.
  const int attempts = TestingWindows() ? 12 : 32;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Half the kills anywhere in the run, half about its end, where the
    // names change.
    const double at = attempt % 2 == 0
                          ? std::uniform_real_distribution<double>(0, 1.0)(random)
                          : std::uniform_real_distribution<double>(0.8, 1.2)(random);
    const auto kill_at = std::chrono::microseconds(static_cast<int64_t>(at * run_ms * 1000));
    const std::string next = next_runs[attempt % 4];
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", killed at " +
                 std::to_string(at) + " of the run, then " + next);
    ScopedTempDir dir;
    const std::string out = dir.Join("out");
    ASSERT_TRUE(WriteTree(out, "pack", resources));
    WritePackage(out + "/pack.toc", out + "/pack.data", old_pair);
    {
      BackgroundRun running({"-P=out/pack.toc.data.csv"}, dir.path());
      const auto start = std::chrono::steady_clock::now();
      if (running.WaitUntil([&] { return std::chrono::steady_clock::now() - start >= kill_at; })) {
        running.Signal(SIGKILL);
      }
      running.Wait();
    }

    ProgramResult result;
    if (next == "-I") {
      result = RunProgram({"-I", "-IES", "-T=out/pack.toc", "-D=out/pack.data"}, dir.path());
    } else if (next == "-L") {
      result = RunProgram({"-L", "-T=out/pack.toc", "-D=out/pack.data"}, dir.path());
    } else if (next == "-E") {
      result = RunProgram({"-E=x/", "-T=out/pack.toc", "-D=out/pack.data"}, dir.path());
    } else {
      result = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
    }
    EXPECT_EQ(0, result.exit_code) << result.out;
    int mended = 0;
    const std::string rest = WithoutMendedLine(result.out, &mended);
    EXPECT_LE(mended, 1) << result.out;
    const bool old_toc = ReadBytes(out + "/pack.toc") == AsString(old_pair.toc);
    const bool old_data = ReadBytes(out + "/pack.data") == AsString(old_pair.data);
    const bool new_toc = ReadBytes(out + "/pack.toc") == AsString(new_pair.toc);
    const bool new_data = ReadBytes(out + "/pack.data") == AsString(new_pair.data);
    EXPECT_TRUE((old_toc && old_data) || (new_toc && new_data))
        << "TOC " << (old_toc ? "old" : new_toc ? "new" : "neither") << ", DATA "
        << (old_data ? "old" : new_data ? "new" : "neither");
    if (next == "-L") {
      EXPECT_TRUE(rest == (old_toc ? old_list : new_list)) << rest;
    } else if (next == "-E") {
      EXPECT_EQ(ListingOf(old_toc ? earlier : resources), ReadBytes(dir.Join("x/pack.toc.data.csv")));
    } else {
      EXPECT_EQ("", rest);
    }
    if (next == "-P") {
      EXPECT_TRUE(new_toc && new_data);
    }

    // Once packaging has run, nothing of the killed run remains.
    const ProgramResult last = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
    EXPECT_EQ(0, last.exit_code) << last.out;
    EXPECT_EQ("", WithoutMendedLine(last.out, &mended));
    std::vector<std::string> left;
    for (const std::string& entry : ListTree(out)) {
      if (entry.rfind("pack/", 0) != 0) left.push_back(entry);
    }
    EXPECT_EQ((std::vector<std::string>{"pack.data", "pack.toc", "pack.toc.data.csv"}), left);
  }
}

}  // namespace

}  // namespace morvale
