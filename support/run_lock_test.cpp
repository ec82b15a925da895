// The lock file of a run: one run's at a time, gone when it is released;
// whatever else stands at its name left as it is and the run refused; a lock
// file that a run left as it ended taken over once its temporaries are gone;
// and the journal's text, which names any file, read back as written.
#include "morvale/support/run_lock.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/fault_file_system.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

std::unique_ptr<Directory> OpenDir(FileSystem& files, const std::string& path) {
  DirectoryFailure failure;
  std::unique_ptr<Directory> directory = files.OpenDirectory(Wide(path), &failure);
  EXPECT_NE(nullptr, directory) << failure.code;
  return directory;
}

// Takes the lock "pack.toc.lock" of `directory` (shown as `shown`, ending in
// a separator) for an extraction; its messages.
std::string Take(FileSystem& files, Directory& directory, const std::string& shown, RunLock* lock,
                 const std::vector<FileIdentity>& keep = {}) {
  LockRequest request;
  request.files = &files;
  request.directory = &directory;
  request.directory_shown = Wide(shown);
  request.name = L"pack.toc.lock";
  request.guarded_shown = Wide(shown + "pack/");
  request.tag = "ExtractResourcePackage";
  request.not_done = "extracted";
  request.keep = keep;
  MessageCapture messages;
  const Error error = TakeLockFile(messages.reporter(), request, lock);
  EXPECT_EQ(error.ok(), lock->held());
  EXPECT_EQ(error.message, error.ok() ? "" : messages.text());
  return messages.text();
}

TEST(RunLock, IsOneRunsAtATimeAndGoesWithItsFile) {
  ScopedTempDir dir;
  const std::string shown = dir.path() + "/";
  const std::unique_ptr<Directory> directory = OpenDir(SystemFileSystem(), dir.path());
  const std::unique_ptr<Directory> other = OpenDir(SystemFileSystem(), dir.path());
  RunLock lock;
  EXPECT_EQ("", Take(SystemFileSystem(), *directory, shown, &lock));
  EXPECT_EQ(kLockFileFirstLine, ReadBytes(dir.Join("pack.toc.lock")));
  RunLock second;
  EXPECT_EQ("ExtractResourcePackage error \"" + shown + "pack/\" is in use by another run of "
            "the program (lock file \"" + shown + "pack.toc.lock\"), so nothing is extracted.\n",
            Take(SystemFileSystem(), *other, shown, &second));
  EXPECT_TRUE(PathExists(dir.Join("pack.toc.lock")));
  // What the run makes goes into its journal first.
  EXPECT_TRUE(lock.NoteMade({L"", L".pack.toc.data.csv.0000abcd.tmp"}));
  LockJournal journal;
  ASSERT_TRUE(ParseLockFile(ReadBytes(dir.Join("pack.toc.lock")), &journal));
  ASSERT_EQ(1u, journal.made.size());
  EXPECT_EQ(L".pack.toc.data.csv.0000abcd.tmp", journal.made[0].name);
  // A file noted while a commit is recorded comes before the record, which
  // stays whole (the journal on disk was cut inside it before), and goes
  // when the record does.
  CommitRecord record;
  record.toc_name = L"pack.toc";
  record.toc_temporary = L".pack.toc.00000001.tmp";
  record.data_name = L"pack.data";
  record.data_temporary = L".pack.data.00000002.tmp";
  record.data_aside = L".pack.data.00000003.tmp";
  ASSERT_TRUE(lock.RecordCommit(record));
  EXPECT_TRUE(lock.NoteMade({L"", L".pack.data.00000004.tmp"}));
  ASSERT_TRUE(ParseLockFile(ReadBytes(dir.Join("pack.toc.lock")), &journal));
  ASSERT_EQ(2u, journal.made.size());
  EXPECT_EQ(L".pack.data.00000004.tmp", journal.made[1].name);
  ASSERT_TRUE(journal.commit);
  EXPECT_EQ(L".pack.data.00000003.tmp", journal.commit->data_aside);
  ASSERT_TRUE(lock.ClearCommit());
  ASSERT_TRUE(ParseLockFile(ReadBytes(dir.Join("pack.toc.lock")), &journal));
  EXPECT_EQ(2u, journal.made.size());
  EXPECT_FALSE(journal.commit);
  lock.Release();
  EXPECT_FALSE(PathExists(dir.Join("pack.toc.lock")));
  EXPECT_EQ("", Take(SystemFileSystem(), *other, shown, &second));
}

// Only a lock file is ever taken for one: what else stands at the name
// stays as it is, and the run is refused with what it is. An empty file,
// which a run that is making its lock file shows for a moment, is a lock
// file once that moment has passed; but not the TOC or DATA the run reads.
TEST(RunLock, WhatElseStandsAtItsNameIsLeftAsItIs) {
  const std::string as = "ExtractResourcePackage error \"{dir}/pack/\" cannot be locked against "
                         "other runs of the program as ";
  const std::string nothing = ", so nothing is extracted.\n";
  struct Case {
    const char* name;
    const char* what;  // "file", "empty", "directory", "link", "fifo", "kept"
    std::string message;
  };
  const Case cases[] = {
      {"a DATA file", "file", as + "\"{dir}/pack.toc.lock\" is not a lock file of the program" + nothing},
      {"the DATA being read, empty", "kept",
       as + "\"{dir}/pack.toc.lock\" is not a lock file of the program" + nothing},
      {"a directory", "directory", as + "\"{dir}/pack.toc.lock\" is a directory" + nothing},
#ifndef _WIN32
      {"a link", "link", as + "\"{dir}/pack.toc.lock\" is a link" + nothing},
      {"a FIFO", "fifo", as + "\"{dir}/pack.toc.lock\" is not a lock file of the program" + nothing},
#endif
      {"an empty file", "empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string lock_path = dir.Join("pack.toc.lock");
    std::unique_ptr<ScopedFifo> fifo;
    const std::string what = c.what;
    if (what == "file") {
      ASSERT_TRUE(WriteBytes(lock_path, std::string("the DATA's bytes")));
    }
    if (what == "empty" || what == "kept") {
      ASSERT_TRUE(WriteBytes(lock_path, std::string()));
    }
    if (what == "directory") {
      ASSERT_TRUE(MakeDir(lock_path));
    }
#ifndef _WIN32
    if (what == "link") {
      ASSERT_TRUE(WriteBytes(dir.Join("target"), std::string("target")));
      ASSERT_EQ(0, symlink("target", lock_path.c_str()));
    }
    if (what == "fifo") fifo = std::make_unique<ScopedFifo>(lock_path);
#endif
    const std::vector<std::string> before = ListTree(dir.path());
    const std::unique_ptr<Directory> directory = OpenDir(SystemFileSystem(), dir.path());
    std::vector<FileIdentity> keep;
    if (what == "kept") keep.push_back(SystemFileSystem().Identify(Wide(lock_path)));
    RunLock lock;
    std::string message = c.message;
    for (size_t at; (at = message.find("{dir}")) != std::string::npos;) {
      message.replace(at, 5, dir.path());
    }
    EXPECT_EQ(message, Take(SystemFileSystem(), *directory, dir.path() + "/", &lock, keep));
    if (what == "empty") {
      EXPECT_EQ(kLockFileFirstLine, ReadBytes(lock_path));
      continue;
    }
    EXPECT_EQ(before, ListTree(dir.path()));
    if (what == "file") {
      EXPECT_EQ("the DATA's bytes", ReadBytes(lock_path));
    }
#ifndef _WIN32
    if (what == "link") {
      EXPECT_EQ("target", ReadBytes(dir.Join("target")));
    }
#endif
  }
}

// Every other failure to take the lock fails the run with the lock's
// message; nothing is left behind.
TEST(RunLock, ALockThatCannotBeTakenFailsTheRun) {
  const std::string as = "ExtractResourcePackage error \"{dir}/pack/\" cannot be locked against "
                         "other runs of the program as the lock file \"{dir}/pack.toc.lock\" ";
  const struct {
    const char* name;
    Fault fault;
    bool earlier;  // a lock file that a run left stands there
    std::string message;
  } cases[] = {
      {"it cannot be made", FailWithError(FileOp::kCreateNewFile, "pack.toc.lock", kErrnoAccess).AndAfter(),
       false, as + "could not be made (error 13), so nothing is extracted.\n"},
      {"no space for its first line", Fail(FileOp::kWriteAt, "pack.toc.lock"), false,
       as + "could not be made (error 28), so nothing is extracted.\n"},
      {"it cannot be locked", FailWithError(FileOp::kTryLock, "pack.toc.lock", 37), false,
       as + "could not be made (error 37), so nothing is extracted.\n"},
      {"one that a run left cannot be opened",
       FailWithError(FileOp::kOpenFileIn, "pack.toc.lock", kErrnoAccess).AndAfter(), true,
       as + "could not be opened (error 13), so nothing is extracted.\n"},
      {"one that a run left cannot be removed",
       FailWithError(FileOp::kRemove, "pack.toc.lock", kErrnoAccess), true,
       as + "could not be made (error 13), so nothing is extracted.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    if (c.earlier) {
      ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.lock"), std::string(kLockFileFirstLine)));
    }
    FaultFileSystem files({c.fault});
    const std::unique_ptr<Directory> directory = OpenDir(files, dir.path());
    RunLock lock;
    std::string message = c.message;
    for (size_t at; (at = message.find("{dir}")) != std::string::npos;) {
      message.replace(at, 5, dir.path());
    }
    EXPECT_EQ(message, Take(files, *directory, dir.path() + "/", &lock));
    EXPECT_EQ(c.earlier ? std::vector<std::string>{"pack.toc.lock"} : std::vector<std::string>{},
              ListTree(dir.path()));
  }
}

// A lock file that a run left as it ended, unlocked: the files its journal
// names go (in the lock's directory and in another, by its path; a name
// that stands for a directory, or for nothing, is passed over), one line
// says so, and the lock is this run's, with a journal of its own.
TEST(RunLock, OneThatARunLeftIsTakenOverOnceItsTemporariesAreGone) {
  ScopedTempDir dir;
  ScopedTempDir elsewhere;
  ASSERT_TRUE(WriteBytes(dir.Join(".pack.toc.data.csv.00000001.tmp"), std::string("half")));
  ASSERT_TRUE(WriteBytes(elsewhere.Join(".pack.data.00000002.tmp"), std::string("half")));
  ASSERT_TRUE(MakeDir(dir.Join(".a-directory.tmp")));
  LockJournal left;
  left.made = {{L"", L".pack.toc.data.csv.00000001.tmp"},
               {Wide(elsewhere.path()), L".pack.data.00000002.tmp"},
               {L"", L".pack.toc.data.csv.00000003.tmp"},
               {L"", L".a-directory.tmp"}};
  // A line that the run was writing as it ended.
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.lock"), LockFileText(left) + "made - .pack.to"));
  const std::unique_ptr<Directory> directory = OpenDir(SystemFileSystem(), dir.path());
  RunLock lock;
  EXPECT_EQ("ExtractResourcePackage WARNING a run of the program that ended before it was done "
            "left 2 temporary files beside its lock file \"" + dir.Join("pack.toc.lock") +
            "\", which are removed.\n",
            Take(SystemFileSystem(), *directory, dir.path() + "/", &lock));
  EXPECT_EQ((std::vector<std::string>{".a-directory.tmp/", "pack.toc.lock"}), ListTree(dir.path()));
  EXPECT_EQ(std::vector<std::string>{}, ListTree(elsewhere.path()));
  EXPECT_EQ(kLockFileFirstLine, ReadBytes(dir.Join("pack.toc.lock")));
  // Left with nothing to remove, it says nothing.
  lock.Release();
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc.lock"), std::string(kLockFileFirstLine)));
  EXPECT_EQ("", Take(SystemFileSystem(), *directory, dir.path() + "/", &lock));
}

// The journal names any file: spaces, line ends, '%', '-' and bytes beyond
// ASCII in a name come back as they went.
TEST(RunLock, JournalTextGivesBackWhatItHolds) {
  LockJournal journal;
  journal.made = {{L"", Wide(". name with spaces\n%41.tmp")},
                  {Wide("/some dir/\xc3\xa9t\xc3\xa9"), L"-"}};
  CommitRecord record;
  record.toc_name = Wide("pack.toc");
  record.toc_temporary = Wide(".pack.toc.0000000a.tmp");
  record.toc_identity = {true, 0x801, 0x123456789abcdefull};
  record.toc_size = 0x1b0;
  record.data_directory = Wide("/some dir");
  record.data_name = Wide("p a c k.data");
  record.data_temporary = Wide(".p a c k.data.0000000b.tmp");
  record.data_identity = {true, 0, 7};
  record.data_size = 0xffffffff;
  journal.commit = record;
  const std::string text = LockFileText(journal);
  EXPECT_EQ(0u, text.rfind(kLockFileFirstLine, 0));
  // One line each, and no more fields than a line has.
  EXPECT_EQ(4, std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(2 + 2 + 12 + 1, std::count(text.begin(), text.end(), ' '));
  LockJournal read;
  ASSERT_TRUE(ParseLockFile(text, &read));
  ASSERT_EQ(2u, read.made.size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(journal.made[i].directory, read.made[i].directory);
    EXPECT_EQ(journal.made[i].name, read.made[i].name);
  }
  ASSERT_TRUE(read.commit);
  EXPECT_EQ(record.toc_temporary, read.commit->toc_temporary);
  EXPECT_TRUE(SameFile(record.toc_identity, read.commit->toc_identity));
  EXPECT_EQ(record.toc_size, read.commit->toc_size);
  EXPECT_EQ(record.data_directory, read.commit->data_directory);
  EXPECT_EQ(record.data_name, read.commit->data_name);
  EXPECT_TRUE(SameFile(record.data_identity, read.commit->data_identity));
  EXPECT_EQ(record.data_size, read.commit->data_size);
  EXPECT_EQ(L"", read.commit->data_aside);
  // Lines of kinds not known here, and one cut short, are passed over.
  ASSERT_TRUE(ParseLockFile(std::string(kLockFileFirstLine) + "shared 1\nmade - .a.tmp\ncommit a",
                            &read));
  EXPECT_EQ(1u, read.made.size());
  EXPECT_FALSE(read.commit);
  // Anything else is no lock file's text.
  EXPECT_FALSE(ParseLockFile("1rrs", &read));
  EXPECT_FALSE(ParseLockFile("", &read));
}

}  // namespace

}  // namespace morvale
