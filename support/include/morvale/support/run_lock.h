// The lock file of a run: "<name>.toc.lock" beside the TOC that a run writes,
// or beside the listing that an extraction writes, which keeps a second run
// from working on the same files meanwhile. It is also the run's journal: it
// names every temporary file the run makes before it makes it, and, while
// the run gives a new TOC and DATA their names, the record of that commit.
// The system lets go of the lock when a process ends however it ends; the
// file then stays behind. The next run that would take the lock knows such
// a file by its first line, finishes or undoes the commit it records (and so
// would a reader of that pair), removes the temporary files it names, says
// so in one line, and only then makes a lock file of its own. Any other file
// at the lock's name is left as it is, and the run fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/support/file_system.h"
#include "morvale/support/report.h"

namespace morvale {

// A file that a run makes: its name in the lock file's own directory when
// `directory` is empty, otherwise in the directory of that absolute path.
struct JournalFile {
  WideString directory;
  WideString name;
};

// The record of a commit: the new TOC and DATA, complete and on disk under
// temporary names, are about to take the names of the pair, the DATA first;
// the earlier DATA, where there was one, is kept aside under a name of its
// own until the TOC has taken its name. The TOC is in the lock file's
// directory; the DATA's directory is as JournalFile::directory says.
struct CommitRecord {
  WideString toc_name;
  WideString toc_temporary;
  FileIdentity toc_identity;  // of the new TOC
  uint64_t toc_size = 0;
  WideString data_directory;
  WideString data_name;
  WideString data_temporary;
  FileIdentity data_identity;  // of the new DATA
  uint64_t data_size = 0;
  WideString data_aside;  // empty: there was no earlier DATA
};

// What a lock file holds beyond its first line.
struct LockJournal {
  std::vector<JournalFile> made;
  std::optional<CommitRecord> commit;
};

// The first line of every lock file, by which a run knows one.
extern const char kLockFileFirstLine[];

// The text of a lock file that holds `journal`, first line included; and
// the journal that a lock file's text holds, false when the text is not a
// lock file's (an unfinished last line, which a run that ended as it wrote
// left, is passed over, as are lines of kinds not known here).
std::string LockFileText(const LockJournal& journal);
bool ParseLockFile(std::string_view text, LockJournal* journal);

// Reads what a lock file holds, up to a size that no lock file reaches:
// false when it cannot be read whole.
bool ReadLockFile(const File& file, std::string* text);

// What a run locks, and what its messages say of it.
struct LockRequest {
  FileSystem* files = nullptr;  // for the directories a journal names
  Directory* directory = nullptr;  // where the lock file is
  WideString directory_shown;  // as messages show it: "" or ending in a separator
  WideString name;             // the lock file's name in it
  WideString guarded_shown;    // what the lock guards: "out/pack/", "out/pack.toc"
  const char* tag = "";        // of the run's messages
  const char* not_done = "";   // "extracted", "packaged"
  // Files the run reads, which a lock file never is: a TOC, DATA or listing
  // at the lock's name is refused, whatever it holds.
  std::vector<FileIdentity> keep;
};

// The lock a run holds: its file, locked, which the run writes its journal
// to. Released (the file removed, then the lock let go) when it goes.
class RunLock {
 public:
  RunLock() = default;
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { Release(); }

  bool held() const { return holder_ != nullptr; }
  Directory& directory() const { return *directory_; }
  const WideString& name() const { return name_; }

  // Notes that the run is about to make `file`, so that a run after it
  // removes it should this one end first. False when the journal could not
  // be written, and then the file must not be made.
  bool NoteMade(const JournalFile& file);
  // Writes the record of a commit and takes it to the disk; false when it
  // could not.
  bool RecordCommit(const CommitRecord& record);
  // Takes the record out again once the commit is complete or undone.
  bool ClearCommit();
  // Removes the lock file, then lets go of the lock. Nothing when not held.
  void Release();

 private:
  friend Error TakeLockFile(const Reporter& reporter, const LockRequest& request,
                            RunLock* lock);
  bool WriteJournal();

  Directory* directory_ = nullptr;
  WideString name_;
  std::unique_ptr<File> writer_;  // the file as made: the journal goes through it
  std::unique_ptr<File> holder_;  // the file opened again, locked
  LockJournal journal_;
  std::string written_;  // the journal's text on disk
};

// Takes the lock of `request` into `lock`: makes the lock file anew, or
// takes over one that a run left as it ended (once it has finished or undone
// that run's commit and removed its temporary files, which one line says).
// The failure, after its message, when another run holds the lock or it
// cannot be taken at all: what stands at the name then stays as it is,
// unless it is such a lock file.
Error TakeLockFile(const Reporter& reporter, const LockRequest& request, RunLock* lock);

// What stands at `file` (a JournalFile of the lock file in `directory`) is
// removed when it is a file; true when one was. `files` opens the directories
// that the journal names by path.
bool RemoveJournalFile(FileSystem& files, Directory& directory, const JournalFile& file);

}  // namespace morvale
