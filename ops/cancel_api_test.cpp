// Stopping the operations of the public interface: a progress callback that
// returns false and a cancel token set while they run, on one thread and on
// eight. Each stops soon with the kind kCancelled and leaves what a stopped
// run must; an exception thrown from the progress callback reaches the
// caller. Progress is only ever called on the caller's thread.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "morvale/builder.h"
#include "morvale/cancel.h"
#include "morvale/extract.h"
#include "morvale/list.h"
#include "morvale/package.h"
#include "morvale/verify.h"
#include "tests/fault_file_system.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// The loops below run their cases at both counts, so an expectation has to hold whether one thread
// does the work or eight share it.
const unsigned kJobs[] = {1, 8};

// The index makes each path unique, and the remainder by 7 spreads the files over seven
// directories: i = 1000 gives "dir6/r1000", since 1000 = 7 * 142 + 6. A test further down names
// that very path, so a change to this scheme must be carried over there. Two calls with one count
// are expected to give equal bytes.
std::vector<TestResource> ManySmallResources(int count) {
  std::vector<TestResource> resources;
  for (int i = 0; i < count; ++i) {
    resources.push_back(Resource("dir" + std::to_string(i % 7) + "/r" + std::to_string(i), 100 + i));
  }
  return resources;
}

// Every file that a stopped extraction into `out` left below out/pack/ holds
// its resource's bytes whole (none is cut short or empty), and nothing else
// stands beside the resource directory; the number of files left.
size_t ExpectEveryFileLeftWhole(const std::string& out, const std::vector<TestResource>& resources) {
  // The keys carry the "pack/" prefix because the entries of ListTree are relative to `out`, and
  // the extractions checked here use the base name "pack".
  std::map<std::string, std::string> bytes_of;
  for (const TestResource& r : resources) bytes_of["pack/" + r.path] = r.bytes;
  size_t files = 0;
  for (const std::string& entry : ListTree(out)) {
    // rfind with position 0 can match only at the start, so this is a prefix test. A listing such
    // as pack.toc.data.csv beside the directory gives npos and fails here, which is how the
    // callers learn that no listing stayed.
    EXPECT_EQ(0u, entry.rfind("pack/", 0)) << "besides the resources: " << entry;
    // An entry ending in a slash is a directory. It may be left behind by a stopped run and does
    // not count as a file.
    if (entry.back() == '/') continue;
    ++files;
    const auto resource = bytes_of.find(entry);
    if (resource == bytes_of.end()) {
      ADD_FAILURE() << "no resource's file: " << entry;
    } else {
      // The comparison sits inside EXPECT_TRUE so that a failure prints the path and not the two
      // byte strings.
      EXPECT_TRUE(resource->second == ReadBytes(out + "/" + entry)) << "not whole: " << entry;
    }
  }
  return files;
}

// How a run is asked to stop once its progress has counted `after` records.
enum class Stop { kProgressFalse, kToken, kThrow };
// kThrow is left out because a run ended by an exception returns no result to examine; the last
// test covers it.
const Stop kStops[] = {Stop::kProgressFalse, Stop::kToken};

// A progress callback that stops the run as `how` says, and counts the
// reports that came after it did, and any from another thread.
struct Stopper {
  Stopper(Stop way, uint64_t records) : how(way), after(records) {}

  // The callback holds `this`, so the Stopper must stay in place until the run is over. The
  // caller's thread is noted here, not at the first report, so call this on the thread that starts
  // the operation.
  ProgressCallback Callback() {
    const std::thread::id caller = std::this_thread::get_id();
    return [this, caller](const Progress& progress) {
      if (std::this_thread::get_id() != caller) ++other_threads;
      // Once stopped, a kProgressFalse run goes on answering false, while a kToken run goes on
      // answering true, so that the token alone is what ends it.
      if (stopped) {
        ++after_stop;
        return how != Stop::kProgressFalse;
      }
      // With `after` = 3, reports of 0, 1 and 2 records pass and the first report of 3 or more
      // stops the run. With `after` = 0 the very first report does.
      if (progress.records_done < after) return true;
      // Set before the switch because kThrow leaves the function there; a later report would
      // otherwise throw again and not be counted in after_stop.
      stopped = true;
      switch (how) {
        case Stop::kProgressFalse: return false;
        case Stop::kToken: token.Cancel(); return true;
        case Stop::kThrow: throw std::runtime_error("stop here");
      }
      return true;
    };
  }

  Stop how;
  uint64_t after;
  // The tests hand this to the options whichever way the run is stopped; the callback sets it only
  // for kToken.
  CancelToken token;
  bool stopped = false;
  uint64_t after_stop = 0;
  uint64_t other_threads = 0;
};

std::string StopName(Stop how) {
  switch (how) {
    case Stop::kProgressFalse: return "progress returns false";
    case Stop::kToken: return "cancel token";
    case Stop::kThrow: return "progress throws";
  }
  return "";
}

// The large resource alone counts as 40 records of progress (see the table of runs in the last
// test), so a stop after 3 comes early, and fewer than 20 later reports shows that the rest was
// not worked through.
TEST(CancelApiTest, VerifyStops) {
  const TestPackage p = BuildTestPackage({Resource("a", 40 * 0x50000), Resource("b", 3)});
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  // A fatal check, since the loops below dereference the optional.
  ASSERT_TRUE(package);
  for (const unsigned jobs : kJobs) {
    for (const Stop how : kStops) {
      SCOPED_TRACE(testing::Message() << jobs << " threads, " << StopName(how));
      // Made anew for each run: neither the token nor the `stopped` flag is ever reset.
      Stopper stopper(how, 3);
      VerifyOptions options;
      options.jobs = jobs;
      options.progress = stopper.Callback();
      options.cancel = &stopper.token;
      const VerifyReport report = Verify(*package, options);
      EXPECT_EQ(VerifyOutcome::kCouldNotCheck, report.outcome);
      EXPECT_EQ(ErrorKind::kCancelled, report.error.kind);
      EXPECT_EQ("Interrupted: the check is incomplete.\n", report.error.message);
      // The package is a sound one, so a defect here could come only from the interruption being
      // taken for damage.
      EXPECT_TRUE(report.defects.empty());
      EXPECT_LT(stopper.after_stop, 20u);
      EXPECT_EQ(0u, stopper.other_threads);
    }
  }
  // A token cancelled before the check starts.
  CancelToken cancelled;
  // No progress callback is set for this run, so the token is the only thing that can stop it.
  cancelled.Cancel();
  VerifyOptions options;
  options.cancel = &cancelled;
  EXPECT_EQ(ErrorKind::kCancelled, Verify(*package, options).error.kind);
}

TEST(CancelApiTest, ExtractStopsAndLeavesNoListing) {
  const TestPackage p = BuildTestPackage(ManySmallResources(3000), false);
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  for (const unsigned jobs : kJobs) {
    for (const Stop how : kStops) {
      SCOPED_TRACE(testing::Message() << jobs << " threads, " << StopName(how));
      ScopedTempDir dir;
      ASSERT_TRUE(MakeDir(dir.Join("out")));
      // Left by a supposed earlier run. The stopped extraction has to remove it as well as write
      // none of its own, or the prefix check in ExpectEveryFileLeftWhole fails.
      ASSERT_TRUE(WriteBytes(dir.Join("out/pack.toc.data.csv"), std::string("earlier listing\n")));
      Stopper stopper(how, 100);
      ExtractOptions options;
      options.directory = dir.Join("out");
      options.base_name = "pack";
      options.jobs = jobs;
      options.progress = stopper.Callback();
      options.cancel = &stopper.token;
      const ExtractResult result = Extract(*package, options);
      EXPECT_EQ(ErrorKind::kCancelled, result.error.kind);
      EXPECT_EQ("Interrupted: the extraction is incomplete and has no listing file.\n",
                result.error.message);
      EXPECT_TRUE(result.messages.empty());
      // Some reports may follow the stop, for records already in hand, but fewer than a fifth of
      // the 3000.
      EXPECT_LT(stopper.after_stop, 600u);
      EXPECT_EQ(0u, stopper.other_threads);
      const size_t left = ExpectEveryFileLeftWhole(dir.Join("out"), ManySmallResources(3000));
      EXPECT_LT(left, 3000u);
      // A whole file may be on disk without having been counted, but none may be counted that is
      // not there.
      EXPECT_LE(result.files_written, left);
    }
  }
}

// Stopped between the creation of a resource's file and the copy into it:
// that file goes, and every other one left is whole.
TEST(CancelApiTest, ExtractStoppedWhileAFileIsMadeRemovesIt) {
  const std::vector<TestResource> resources = ManySmallResources(3000);
  const TestPackage p = BuildTestPackage(resources, false);
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  for (const unsigned jobs : kJobs) {
    SCOPED_TRACE(testing::Message() << jobs << " threads");
    ScopedTempDir dir;
    CancelToken token;
    // The cancel comes from inside the file system call, as no progress callback is set. The path
    // is the one ManySmallResources gives index 1000, well inside the run, so other files surround
    // it.
    FaultFileSystem files({Calling(FileOp::kCreateNewFile, "/dir6/r1000", [&] { token.Cancel(); })});
    ExtractOptions options;
    options.directory = dir.Join("out");
    options.base_name = "pack";
    options.jobs = jobs;
    options.cancel = &token;
    options.file_system = &files;
    const ExtractResult result = Extract(*package, options);
    EXPECT_EQ(ErrorKind::kCancelled, result.error.kind);
    // Guards the next check: had the hook not run, the absence of the file would prove nothing
    // about its removal.
    EXPECT_TRUE(token.cancelled()) << "the file was never made";
    EXPECT_FALSE(PathExists(dir.Join("out/pack/dir6/r1000")));
    EXPECT_LE(result.files_written, ExpectEveryFileLeftWhole(dir.Join("out"), resources));
  }
}

TEST(CancelApiTest, ListStops) {
  const TestPackage p = BuildTestPackage(ManySmallResources(20000), false);
  // Opened from the TOC alone; this listing is made without the data.
  const std::optional<Package> package = Package::FromMemory(p.toc);
  ASSERT_TRUE(package);
  for (const unsigned jobs : kJobs) {
    SCOPED_TRACE(jobs);
    // Cancelled from the first lines it gets.
    CancelToken token;
    uint64_t lines = 0;
    uint64_t calls_after = 0;
    ListOptions options;
    options.jobs = jobs;
    options.cancel = &token;
    options.lines = [&](std::string_view text) {
      // Tested before this call sets the token, so the call that cancels is not counted. At most
      // three more may follow it.
      if (token.cancelled()) ++calls_after;
      // One call may bring many lines, so newlines are counted and not calls; the comparison adds
      // 1 or 0.
      for (const char c : text) lines += c == '\n';
      token.Cancel();
    };
    const ListResult result = List(*package, options);
    EXPECT_EQ(ErrorKind::kCancelled, result.error.kind);
    EXPECT_LT(lines, 20000u);
    EXPECT_LT(calls_after, 4u);

    CancelToken cancelled;
    cancelled.Cancel();
    options.cancel = &cancelled;
    // The options are used again with the same callback, which still adds to this counter, so it
    // has to start from zero for the check that nothing was listed.
    lines = 0;
    EXPECT_EQ(ErrorKind::kCancelled, List(*package, options).error.kind);
    EXPECT_EQ(0u, lines);
  }
}

// Each way of building, stopped early and late in its run.
TEST(CancelApiTest, BuilderStopsAndReplacesNothing) {
  ScopedTempDir dir;
  const std::vector<TestResource> resources = ManySmallResources(3000);
  ASSERT_TRUE(WriteTree(dir.path(), "pack", resources));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("earlier toc")));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), std::string("earlier data")));
  // Taken after the earlier package is in place, so it includes those files. The runs below share
  // this directory, and each must leave it as it was for the next.
  const std::vector<std::string> before = ListTree(dir.path());
  PackageBuilder builder;
  for (const TestResource& r : resources) {
    ASSERT_TRUE(builder.Add(r.path, std::vector<uint8_t>(r.bytes.begin(), r.bytes.end())).ok());
  }
  // The three ways share one builder and one directory by reference. The builder is used again
  // after stopped runs, so an interrupted Write or WriteToMemory must not spoil what was added to
  // it.
  const struct {
    const char* name;
    std::function<BuildResult(const BuildOptions&)> build;
    const char* interrupted;
  } ways[] = {
      {"Write",
       [&](const BuildOptions& o) { return builder.Write(dir.Join("pack.toc"), dir.Join("pack.data"), o); },
       "Interrupted: nothing was replaced.\n"},
      {"WriteToMemory",
       [&](const BuildOptions& o) {
         // Filled beforehand with three ones and four twos, so that a stopped run which cleared,
         // resized or partly filled its outputs would show.
         std::vector<uint8_t> toc(3, 1);
         std::vector<uint8_t> data(4, 2);
         BuildResult result = builder.WriteToMemory(&toc, &data, o);
         EXPECT_EQ(std::vector<uint8_t>(3, 1), toc);
         EXPECT_EQ(std::vector<uint8_t>(4, 2), data);
         return result;
       },
       "Interrupted: no package was made.\n"},
      {"PackageListing",
       [&](const BuildOptions& o) { return PackageListing(dir.Join("pack.toc.data.csv"), o); },
       "Interrupted: nothing was replaced.\n"},
  };
  for (const auto& way : ways) {
    for (const unsigned jobs : kJobs) {
      for (const Stop how : kStops) {
        // 2999 is one short of all 3000 resources: even a stop that late must give kCancelled and
        // not a finished package.
        for (const uint64_t after : {uint64_t{100}, uint64_t{2999}}) {
          SCOPED_TRACE(testing::Message() << way.name << ", " << jobs << " threads, "
                                          << StopName(how) << " after " << after);
          Stopper stopper(how, after);
          BuildOptions options;
          options.jobs = jobs;
          options.progress = stopper.Callback();
          options.cancel = &stopper.token;
          const BuildResult result = way.build(options);
          EXPECT_EQ(ErrorKind::kCancelled, result.error.kind);
          EXPECT_EQ(way.interrupted, result.error.message);
          EXPECT_TRUE(result.messages.empty());
          EXPECT_LT(stopper.after_stop, 600u);
          EXPECT_EQ(0u, stopper.other_threads);
          EXPECT_EQ("earlier toc", ReadBytes(dir.Join("pack.toc")));
          EXPECT_EQ("earlier data", ReadBytes(dir.Join("pack.data")));
          // This compares the names in the tree; the two checks above cover the contents of the
          // earlier files.
          EXPECT_EQ(before, ListTree(dir.path())) << "a temporary or the lock stayed";
        }
      }
    }
  }
}

// An exception from the progress callback, on four threads, comes out of
// the call; what a stopped run leaves is left.
TEST(CancelApiTest, ExceptionFromProgressReachesTheCaller) {
  const std::vector<TestResource> resources = ManySmallResources(3000);
  const TestPackage p = BuildTestPackage(resources, false);
  const TestPackage chunks = BuildTestPackage({Resource("a", 40 * 0x50000)});
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  const std::optional<Package> chunked = Package::FromMemory(chunks.toc, chunks.data);
  ASSERT_TRUE(package && chunked);
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", resources));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("earlier toc")));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), std::string("earlier data")));
  ASSERT_TRUE(MakeDir(dir.Join("out")));
  const std::vector<std::string> before = ListTree(dir.path());
  PackageBuilder builder;
  // The resources come from the listing of the tree on disk, where the test before added their
  // bytes from memory.
  ASSERT_TRUE(builder.AddListing(dir.Join("pack.toc.data.csv")).ok());

  const struct {
    const char* name;
    // Used to place the latest stop: records - 1 is 39 for Verify and 2999 for the others. If it
    // were larger than what the run reports, the callback might never throw.
    uint64_t records;  // that its progress counts
    // Returns nothing because the exception is expected to leave the call before there is a
    // result. No run here sets a cancel token, so the exception alone ends it.
    std::function<void(const ProgressCallback&)> run;
  } runs[] = {
      {"Verify", 40,
       [&](const ProgressCallback& progress) {
         VerifyOptions options;
         options.jobs = 4;
         options.progress = progress;
         Verify(*chunked, options);
       }},
      {"Extract", 3000,
       [&](const ProgressCallback& progress) {
         ExtractOptions options;
         options.directory = dir.Join("out");
         options.base_name = "pack";
         options.jobs = 4;
         options.progress = progress;
         Extract(*package, options);
       }},
      {"Write", 3000,
       [&](const ProgressCallback& progress) {
         BuildOptions options;
         options.jobs = 4;
         options.progress = progress;
         builder.Write(dir.Join("pack.toc"), dir.Join("pack.data"), options);
       }},
      {"PackageListing", 3000,
       [&](const ProgressCallback& progress) {
         BuildOptions options;
         options.jobs = 4;
         options.progress = progress;
         PackageListing(dir.Join("pack.toc.data.csv"), options);
       }},
  };
  for (const auto& r : runs) {
    for (const uint64_t after : {uint64_t{0}, uint64_t{5}, r.records - 1}) {
      SCOPED_TRACE(testing::Message() << r.name << " after " << after);
      Stopper stopper(Stop::kThrow, after);
      // Passes only if the exception arrives with its own type; one turned into an error result,
      // or replaced by an unrelated type, fails.
      EXPECT_THROW(r.run(stopper.Callback()), std::runtime_error);
      EXPECT_EQ(0u, stopper.other_threads);
      // Stricter than for the other ways of stopping: after the throw not even the records in hand
      // may be reported.
      EXPECT_EQ(0u, stopper.after_stop);
      EXPECT_EQ("earlier toc", ReadBytes(dir.Join("pack.toc")));
      EXPECT_EQ("earlier data", ReadBytes(dir.Join("pack.data")));
      // The Extract runs share this directory and it is not emptied between them, so only the
      // place of the files is checked, not their number.
      for (const std::string& entry : ListTree(dir.Join("out"))) {
        EXPECT_EQ(0u, entry.rfind("pack/", 0)) << "besides the resources: " << entry;
      }
      std::vector<std::string> outside;
      for (const std::string& entry : ListTree(dir.path())) {
        // Extraction may leave resources under out/, which was empty when `before` was taken, so
        // both lists drop that part. What remains has to match exactly, and a stray temporary
        // beside the package would show.
        if (entry.rfind("out/", 0) != 0) outside.push_back(entry);
      }
      std::vector<std::string> before_outside;
      for (const std::string& entry : before) {
        if (entry.rfind("out/", 0) != 0) before_outside.push_back(entry);
      }
      EXPECT_EQ(before_outside, outside) << "a temporary or the lock stayed";
    }
  }
}

}  // namespace

}  // namespace morvale
