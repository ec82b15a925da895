// Packaging that dies at any moment, at each call of the file system in turn,
// as a run killed there would (the fault-injecting file system's dying
// fault): the next run, a reader (Package::Open, which -I, -L and -E open
// their package with) or packaging, sees the earlier pair or the new one,
// never one file of each; it finishes or undoes a commit that was under way
// and says so in one line; a reader that can change nothing there (read-only
// media) reads the earlier pair and says that instead; and once packaging
// has run again, neither a temporary file nor a lock file remains.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morvale/builder.h"
#include "morvale/package.h"
#include "morvale/verify.h"
#include "tests/fault_file_system.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const std::vector<TestResource>& NewResources() {
  static const std::vector<TestResource> resources = {
      Resource("a.bin", 100), Resource("sub/b.bin", 400000), Resource("c.bin", 20)};
  return resources;
}

const std::vector<TestResource>& EarlierResources() {
  static const std::vector<TestResource> resources = {Resource("old.bin", 300, 7, 2)};
  return resources;
}

enum class PairOnDisk { kEarlier, kNew, kMixed };

const char* NameOf(PairOnDisk pair) {
  switch (pair) {
    case PairOnDisk::kEarlier: return "the earlier pair";
    case PairOnDisk::kNew: return "the new pair";
    case PairOnDisk::kMixed: return "one file of each";
  }
  return "";
}

class KilledPackagingTest : public testing::Test {
 protected:
  KilledPackagingTest()
      : earlier_(BuildTestPackage(EarlierResources(), false)),
        fresh_(BuildTestPackage(NewResources(), false)) {}

  // A scratch directory with the tree of the new package, its listing, and
  // the earlier pair.
  void Prepare(const ScopedTempDir& dir) const {
    ASSERT_TRUE(WriteTree(dir.path(), "pack", NewResources()));
    ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), earlier_.toc));
    ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), earlier_.data));
  }

  static BuildResult PackageIn(const ScopedTempDir& dir, FileSystem* files = nullptr) {
    BuildOptions options;
    options.jobs = 1;
    options.file_system = files;
    return PackageListing(dir.Join("pack.toc.data.csv"), options);
  }

  PairOnDisk PairAt(const ScopedTempDir& dir) const {
    const std::string toc = ReadBytes(dir.Join("pack.toc"));
    const std::string data = ReadBytes(dir.Join("pack.data"));
    if (toc == AsString(earlier_.toc) && data == AsString(earlier_.data)) {
      return PairOnDisk::kEarlier;
    }
    if (toc == AsString(fresh_.toc) && data == AsString(fresh_.data)) return PairOnDisk::kNew;
    return PairOnDisk::kMixed;
  }

  // The pair that `package` was read as: its TOC one pair's, and its
  // resources those that TOC describes, read from the DATA it opened.
  PairOnDisk PairRead(const Package& package) const {
    const std::string toc(reinterpret_cast<const char*>(package.toc_bytes()), package.toc_size());
    const std::vector<TestResource>* resources = nullptr;
    PairOnDisk pair = PairOnDisk::kMixed;
    if (toc == AsString(earlier_.toc)) {
      resources = &EarlierResources();
      pair = PairOnDisk::kEarlier;
    } else if (toc == AsString(fresh_.toc)) {
      resources = &NewResources();
      pair = PairOnDisk::kNew;
    } else {
      return PairOnDisk::kMixed;
    }
    VerifyOptions check;
    check.check_signatures = false;
    if (!Verify(package, check).valid()) return PairOnDisk::kMixed;
    for (size_t i = 0; i < resources->size(); ++i) {
      if (AsString(package.Read(package.entries()[i])) != (*resources)[i].bytes) {
        return PairOnDisk::kMixed;
      }
    }
    return pair;
  }

  static std::vector<std::string> BesideTheTree(const ScopedTempDir& dir) {
    std::vector<std::string> beside;
    for (const std::string& entry : ListTree(dir.path())) {
      if (entry.rfind("pack/", 0) != 0) beside.push_back(entry);
    }
    return beside;
  }

  TestPackage earlier_;
  TestPackage fresh_;
};

const std::string kMendedStart =
    "PackageResources WARNING a run of the program ended before it had finished replacing \"";

// What the next run may say: nothing, or one line that says what it made of
// what the killed run left.
bool SaysAtMostOneLine(const std::string& messages) {
  if (messages.empty()) return true;
  return messages.find('\n') == messages.size() - 1 &&
         messages.rfind("PackageResources WARNING ", 0) == 0;
}

TEST_F(KilledPackagingTest, EachMomentLeavesOnePairOrTheOtherToTheNextRun) {
  uint64_t calls = 0;
  {
    ScopedTempDir dir;
    Prepare(dir);
    FaultFileSystem counting;
    ASSERT_TRUE(PackageIn(dir, &counting).ok());
    calls = counting.AllCalls();
  }
  ASSERT_GT(calls, 30u);
  enum class Next { kReader, kPackaging, kReadOnlyReader };
  int mixed = 0;
  int recorded_count = 0;
  for (uint64_t call = 1; call <= calls; ++call) {
    for (const Next next : {Next::kReader, Next::kPackaging, Next::kReadOnlyReader}) {
      SCOPED_TRACE("killed at call " + std::to_string(call) + " of " + std::to_string(calls) +
                   ", then " +
                   (next == Next::kReader      ? "a reader"
                    : next == Next::kPackaging ? "packaging"
                                               : "a reader on read-only media"));
      ScopedTempDir dir;
      Prepare(dir);
      {
        // Dead once the TOC has its name, it has done what it was for,
        // and says so; before, it fails.
        FaultFileSystem dying({DyingAt(call)});
        const bool done = PackageIn(dir, &dying).ok();
        ASSERT_TRUE(dying.Dead());
        EXPECT_EQ(done, PairAt(dir) == PairOnDisk::kNew);
      }
      const bool recorded =
          ReadBytes(dir.Join("pack.toc.lock")).find("\ncommit ") != std::string::npos;
      const PairOnDisk left = PairAt(dir);
      if (recorded) ++recorded_count;
      if (left == PairOnDisk::kMixed) ++mixed;
      // One file of each only while a commit is recorded.
      if (!recorded) {
        EXPECT_NE(PairOnDisk::kMixed, left);
      }

      MessageCapture messages;
      if (next == Next::kPackaging) {
        const BuildResult built = PackageIn(dir);
        EXPECT_TRUE(built.ok()) << Joined(built.messages);
        EXPECT_TRUE(SaysAtMostOneLine(Joined(built.messages))) << Joined(built.messages);
        EXPECT_EQ(PairOnDisk::kNew, PairAt(dir));
      } else {
        // Read-only media: nothing can be made, renamed or removed there.
        FaultFileSystem read_only(
            {FailWithError(FileOp::kRename, "", 30).AndAfter(),
             FailWithError(FileOp::kRemove, "", 30).AndAfter(),
             FailWithError(FileOp::kLink, "", 30).AndAfter(),
             FailWithError(FileOp::kCreateNewFile, "", 30).AndAfter()});
        OpenOptions open;
        open.messages = MessagesTo(messages.reporter());
        if (next == Next::kReadOnlyReader) open.file_system = &read_only;
        Error error;
        const std::optional<Package> package =
            Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"), open, &error);
        ASSERT_TRUE(package) << error.message;
        const PairOnDisk read = PairRead(*package);
        EXPECT_NE(PairOnDisk::kMixed, read) << NameOf(left) << " was left";
        const std::string said = messages.text();
        EXPECT_TRUE(SaysAtMostOneLine(said)) << said;
        // A commit that was under way is finished or undone, or, where
        // nothing can be changed, the pair read as it was before it.
        EXPECT_EQ(recorded, said.rfind(kMendedStart, 0) == 0) << said;
        if (next == Next::kReader) {
          EXPECT_NE(PairOnDisk::kMixed, PairAt(dir));
          EXPECT_EQ(read, PairAt(dir));
        } else if (left == PairOnDisk::kMixed) {
          EXPECT_EQ(PairOnDisk::kEarlier, read);
          EXPECT_NE(std::string::npos, said.find("which cannot be finished here (error 30): the "
                                                 "pair is read as it was before that run.\n"))
              << said;
        }
      }
      // Once packaging has run, nothing of the killed run remains.
      ASSERT_TRUE(PackageIn(dir).ok());
      EXPECT_EQ(PairOnDisk::kNew, PairAt(dir));
      EXPECT_EQ((std::vector<std::string>{"pack.data", "pack.toc", "pack.toc.data.csv"}),
                BesideTheTree(dir));
    }
  }
  // The moments between the renames, and around them, were met.
  EXPECT_GT(mixed, 0);
  EXPECT_GT(recorded_count, mixed);
}

// The same for a package whose DATA is written to another directory than
// its TOC (PackageBuilder::Write): the record names the DATA's directory by
// its path, and the next reader mends the pair there too.
TEST_F(KilledPackagingTest, ADataInAnotherDirectoryIsMendedThereToo) {
  PackageBuilder builder;
  for (const TestResource& resource : NewResources()) {
    ASSERT_TRUE(builder
                    .Add(resource.path, std::vector<uint8_t>(resource.bytes.begin(), resource.bytes.end()),
                         resource.class_object_type_node, resource.flag)
                    .ok());
  }
  const auto write = [&](const ScopedTempDir& dir, FileSystem* files) {
    BuildOptions options;
    options.jobs = 1;
    options.file_system = files;
    return builder.Write(dir.Join("toc/pack.toc"), dir.Join("data/pack.data"), options);
  };
  const auto prepare = [&](const ScopedTempDir& dir) {
    ASSERT_TRUE(MakeDir(dir.Join("toc")));
    ASSERT_TRUE(MakeDir(dir.Join("data")));
    ASSERT_TRUE(WriteBytes(dir.Join("toc/pack.toc"), earlier_.toc));
    ASSERT_TRUE(WriteBytes(dir.Join("data/pack.data"), earlier_.data));
  };
  uint64_t calls = 0;
  {
    ScopedTempDir dir;
    prepare(dir);
    FaultFileSystem counting;
    ASSERT_TRUE(write(dir, &counting).ok());
    calls = counting.AllCalls();
  }
  int mended = 0;
  for (uint64_t call = 1; call <= calls; ++call) {
    SCOPED_TRACE("killed at call " + std::to_string(call) + " of " + std::to_string(calls));
    ScopedTempDir dir;
    prepare(dir);
    {
      FaultFileSystem dying({DyingAt(call)});
      write(dir, &dying);
    }
    {
      // Let go of the package before packaging replaces its pair: Windows
      // does not replace a file that is held open.
      MessageCapture messages;
      OpenOptions open;
      open.messages = MessagesTo(messages.reporter());
      const std::optional<Package> package =
          Package::Open(dir.Join("toc/pack.toc"), dir.Join("data/pack.data"), open);
      ASSERT_TRUE(package);
      EXPECT_NE(PairOnDisk::kMixed, PairRead(*package));
      EXPECT_TRUE(SaysAtMostOneLine(messages.text())) << messages.text();
      if (!messages.text().empty()) ++mended;
    }
    ASSERT_TRUE(write(dir, nullptr).ok());
    EXPECT_EQ((std::vector<std::string>{"data/", "data/pack.data", "toc/", "toc/pack.toc"}),
              ListTree(dir.path()));
  }
  EXPECT_GT(mended, 0);
}

// A pair given its names by another run while a reader opens it, just
// before the reader opens the TOC or, the TOC read, the DATA: the reader
// reads the pair again and sees the new one, never the earlier TOC with the
// new DATA (which it used to).
TEST_F(KilledPackagingTest, APairGivenItsNamesWhileItIsOpenedIsReadAsOne) {
  for (const char* opened : {"/pack.toc", "/pack.data"}) {
    SCOPED_TRACE(opened);
    ScopedTempDir dir;
    Prepare(dir);
    bool packaged = false;
    FaultFileSystem reader({Calling(FileOp::kOpenFile, opened, [&] {
      packaged = PackageIn(dir).ok();
    })});
    OpenOptions open;
    open.file_system = &reader;
    const std::optional<Package> package =
        Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"), open);
    ASSERT_TRUE(packaged);
    ASSERT_TRUE(package);
    EXPECT_EQ(PairOnDisk::kNew, PairRead(*package)) << NameOf(PairRead(*package));
  }
}

}  // namespace

}  // namespace morvale
