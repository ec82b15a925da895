// Giving a TOC and DATA their names as a pair: both take them or neither
// does, the earlier DATA kept aside under a second name (or moved there,
// without hard links) until the TOC has its name; temporaries that another
// process cut or replaced take no name; and the record of the commit is out
// of the lock file once it is done or undone.
#include "morvale/support/pair_commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <memory>
#include <string>
#include <vector>

#include "tests/fault_file_system.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

using Step = CommitFailure::Step;

struct CommitCase {
  const char* name;
  bool earlier;  // an earlier pair stands there
  std::vector<Fault> faults;
  Step fails;
  // Done to a temporary by another process before the commit.
  enum class Meddling { kNone, kDataCut, kTocReplaced } meddling = Meddling::kNone;
  // The files noted in the journal: the two temporaries, and the third
  // name of an earlier DATA that could not be replaced in place.
  size_t made = 2;
};

TEST(CommitPair, BothTakeTheirNamesOrNeitherDoes) {
  const CommitCase cases[] = {
      {"an earlier pair", true, {}, Step::kNone},
      {"no earlier pair", false, {}, Step::kNone},
      {"the earlier DATA moved aside, without hard links", true,
       {FailWithError(FileOp::kLink, "/pack.data", kErrnoAccess)}, Step::kNone},
      {"the earlier DATA cannot be kept aside", true,
       {FailWithError(FileOp::kLink, "/pack.data", kErrnoAccess),
        FailWithError(FileOp::kRename, "/pack.data", kErrnoAccess)},
       Step::kData},
      {"the record cannot be written", true, {Fail(FileOp::kSyncFile, "pack.toc.lock")},
       Step::kRecord},
      {"the earlier DATA's name moved away, as Windows replaces no file held open", true,
       {FailWithError(FileOp::kRename, "/.pack.data.", kErrnoAccess)}, Step::kNone,
       CommitCase::Meddling::kNone, 3},
      {"the DATA cannot take its name", true,
       {FailWithError(FileOp::kRename, "/.pack.data.", kErrnoAccess).AndAfter()}, Step::kData,
       CommitCase::Meddling::kNone, 3},
      {"the earlier DATA's name cannot be moved away either", true,
       {FailWithError(FileOp::kRename, "/.pack.data.", kErrnoAccess),
        FailWithError(FileOp::kRename, "/pack.data", kErrnoAccess).Nth(2)},
       Step::kData, CommitCase::Meddling::kNone, 3},
      {"the DATA cannot take its name once the earlier's has moved away", true,
       {FailWithError(FileOp::kRename, "/.pack.data.", kErrnoAccess),
        FailWithError(FileOp::kRename, "/.pack.data.", kErrnoAccess).Nth(3)},
       Step::kData, CommitCase::Meddling::kNone, 3},
      {"the DATA cannot take its name after a move aside", true,
       {FailWithError(FileOp::kLink, "/pack.data", kErrnoAccess),
        FailWithError(FileOp::kRename, "/.pack.data.", kErrnoAccess)},
       Step::kData},
      {"the TOC cannot take its name", true,
       {FailWithError(FileOp::kRename, "/.pack.toc.", kErrnoAccess)}, Step::kToc},
      {"the TOC cannot take its name, with no earlier pair", false,
       {FailWithError(FileOp::kRename, "/.pack.toc.", kErrnoAccess)}, Step::kToc},
      {"the new DATA cut by another process", true, {}, Step::kDataChanged,
       CommitCase::Meddling::kDataCut},
      {"the new TOC replaced by another process", true, {}, Step::kTocChanged,
       CommitCase::Meddling::kTocReplaced},
  };
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    if (c.earlier) {
      ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("earlier toc")));
      ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), std::string("earlier data")));
    }
    FaultFileSystem files(c.faults);
    DirectoryFailure failure;
    const std::unique_ptr<Directory> directory = files.OpenDirectory(Wide(dir.path()), &failure);
    ASSERT_NE(nullptr, directory);
    LockRequest request;
    request.files = &files;
    request.directory = directory.get();
    request.name = L"pack.toc.lock";
    RunLock lock;
    ASSERT_TRUE(TakeLockFile(Reporter(), request, &lock).ok());
    CommitFailure committed;
    {
      ReplacingFile toc;
      ReplacingFile data;
      int error_number = 0;
      ASSERT_TRUE(toc.Create(*directory, L"pack.toc", &error_number, &lock));
      ASSERT_TRUE(data.Create(*directory, L"pack.data", &error_number, &lock));
      ASSERT_EQ(7u, toc.file().Write("new toc", 7));
      ASSERT_EQ(8u, data.file().Write("new data", 8));
      ASSERT_TRUE(toc.Finish());
      ASSERT_TRUE(data.Finish());
      const std::string data_temporary = dir.Join(DisplayBytes(data.temporary_name().data(),
                                                               data.temporary_name().size()));
      const std::string toc_temporary = dir.Join(DisplayBytes(toc.temporary_name().data(),
                                                              toc.temporary_name().size()));
      if (c.meddling == CommitCase::Meddling::kDataCut) {
        ASSERT_TRUE(ResizeFile(data_temporary, 3));
      }
      if (c.meddling == CommitCase::Meddling::kTocReplaced) {
        ASSERT_TRUE(WriteBytes(dir.Join("other"), std::string("NEW TOC")));
        std::error_code error;
        std::filesystem::rename(dir.Join("other"), toc_temporary, error);
        ASSERT_FALSE(error);
      }
      committed = CommitPair(lock, data, 8, L"", toc, 7);
    }
    EXPECT_EQ(c.fails, committed.step);
    const bool ok = c.fails == Step::kNone;
    if (ok || c.earlier) {
      EXPECT_EQ(ok ? "new toc" : "earlier toc", ReadBytes(dir.Join("pack.toc")));
      EXPECT_EQ(ok ? "new data" : "earlier data", ReadBytes(dir.Join("pack.data")));
    }
    // No second name of the earlier DATA, no temporary, no record.
    std::vector<std::string> expected = {"pack.toc.lock"};
    if (ok || c.earlier) expected = {"pack.data", "pack.toc", "pack.toc.lock"};
    EXPECT_EQ(expected, ListTree(dir.path()));
    LockJournal journal;
    ASSERT_TRUE(ParseLockFile(ReadBytes(dir.Join("pack.toc.lock")), &journal));
    EXPECT_FALSE(journal.commit);
    EXPECT_EQ(c.made, journal.made.size());
  }
}

// Replacing a file keeps the earlier one's permission bits: a read-only
// package stays read-only (on Windows, too, which otherwise refuses to
// replace a read-only file).
TEST(CommitPair, TheNewPairKeepsTheEarlierPermissionBits) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("earlier toc")));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), std::string("earlier data")));
#ifdef _WIN32
  const int toc_bits = 0444;
  const int data_bits = 0444;
#else
  const int toc_bits = 0444;
  const int data_bits = 0640;
#endif
  ASSERT_TRUE(SetPermissionBitsOf(dir.Join("pack.toc"), toc_bits));
  ASSERT_TRUE(SetPermissionBitsOf(dir.Join("pack.data"), data_bits));
  const std::unique_ptr<Directory> directory = [&] {
    DirectoryFailure failure;
    return SystemFileSystem().OpenDirectory(Wide(dir.path()), &failure);
  }();
  ASSERT_NE(nullptr, directory);
  LockRequest request;
  request.files = &SystemFileSystem();
  request.directory = directory.get();
  request.name = L"pack.toc.lock";
  RunLock lock;
  ASSERT_TRUE(TakeLockFile(Reporter(), request, &lock).ok());
  {
    ReplacingFile toc;
    ReplacingFile data;
    int error_number = 0;
    ASSERT_TRUE(toc.Create(*directory, L"pack.toc", &error_number, &lock));
    ASSERT_TRUE(data.Create(*directory, L"pack.data", &error_number, &lock));
    ASSERT_EQ(7u, toc.file().Write("new toc", 7));
    ASSERT_EQ(8u, data.file().Write("new data", 8));
    ASSERT_TRUE(toc.Finish());
    ASSERT_TRUE(data.Finish());
    EXPECT_TRUE(CommitPair(lock, data, 8, L"", toc, 7).ok());
  }
  EXPECT_EQ("new toc", ReadBytes(dir.Join("pack.toc")));
  EXPECT_EQ(toc_bits, PermissionBitsOf(dir.Join("pack.toc")));
  EXPECT_EQ(data_bits, PermissionBitsOf(dir.Join("pack.data")));
  SetPermissionBitsOf(dir.Join("pack.toc"), 0644);
  SetPermissionBitsOf(dir.Join("pack.data"), 0644);
}

}  // namespace

}  // namespace morvale
