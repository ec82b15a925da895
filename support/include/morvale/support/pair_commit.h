// Giving a new TOC and DATA the names of their pair, so that whoever reads
// the pair sees the earlier one or the new one, never one file of each, also
// when the run is killed at any moment: the commit is recorded in the run's
// lock file (run_lock.h) before the first name changes, and a run that meets
// the record of a run that ended finishes it or undoes it; a reader that
// cannot do so where the pair lies reads the pair as it was before.
#pragma once

#include <cstdint>
#include <memory>

#include "morvale/support/file_system.h"
#include "morvale/support/files.h"
#include "morvale/support/report.h"
#include "morvale/support/run_lock.h"

namespace morvale {

// Where a commit failed, and why: the runtime error number (0 for a
// temporary file that is no longer the one written).
struct CommitFailure {
  enum class Step : uint8_t {
    kNone,
    kDataChanged,  // the DATA's temporary is not the file written, or not of its size
    kTocChanged,   // the same of the TOC's
    kRecord,       // the record could not be written to the lock file
    kData,         // the DATA could not take its name
    kToc,          // the TOC could not take its name
  };
  Step step = Step::kNone;
  int error_number = 0;

  bool ok() const { return step == Step::kNone; }
};

// Gives the finished temporaries `data`, then `toc`, their names under
// `lock`, which is held in the TOC's directory (`data_directory`: the DATA's
// as a JournalFile names it). First each temporary is checked to be the file
// the run made, at the size it wrote (`data_size`, `toc_size`); then the
// record of the commit is written and flushed, the earlier DATA kept aside,
// the DATA renamed, the TOC renamed, the earlier DATA removed and the record
// taken out. Both take their names or neither does: a failure puts the
// earlier DATA back.
CommitFailure CommitPair(RunLock& lock, ReplacingFile& data, uint64_t data_size,
                         const WideString& data_directory, ReplacingFile& toc,
                         uint64_t toc_size);

// What MendCommit made of a commit that a run left.
enum class Mended : uint8_t {
  kFinished,  // the new pair has the names (it had them already, or now)
  kUndone,    // the earlier pair has them back
};

// Finishes the commit of `record`, which a run left in the lock file in
// `directory` as it ended, where both new files stand intact; otherwise
// undoes it. The new files and the earlier DATA it kept aside are not left
// under their temporary names either way. 0, or the runtime error number of
// the step that failed (nothing could be changed at all when the first one
// fails, as on read-only media).
int MendCommit(FileSystem& files, Directory& directory, const CommitRecord& record,
               Mended* mended);

// How a journal names the DATA's directory (`data_shown`, as messages show
// it: "" or ending in a separator) when the TOC's is `toc_shown`: empty when
// they are the same, otherwise its absolute path.
WideString JournalDirectoryOf(const WideString& toc_shown, const WideString& data_shown);

// The paths that messages show for the TOC and the DATA of `record`, whose
// lock file is in the directory shown as `directory_shown`.
WideString TocShownOf(const WideString& directory_shown, const CommitRecord& record);
WideString DataShownOf(const WideString& directory_shown, const CommitRecord& record);

// Reports that a run left the pair of `record` half replaced and what was
// made of it (tag "PackageResources").
void ReportMended(const Reporter& reporter, const WideString& directory_shown,
                  const CommitRecord& record, Mended mended);

// Where the DATA of a pair is to be read from: where it was asked for,
// unless a run left the pair half replaced and it could not be mended,
// when the DATA as it was before that run is read (from the name it was
// kept aside under), or none stood there then.
struct DataToRead {
  std::unique_ptr<Directory> directory;  // when not where it was asked for
  WideString name;
  bool none = false;  // there was no DATA before
  // Read so, the new TOC of that run, which this DATA does not go with.
  FileIdentity new_toc;
};

// Before the pair of the TOC `toc_path` is read (with its DATA `data_path`,
// when there is one): where a run that ended left the pair half replaced (a
// commit record in the lock file beside the TOC, which nobody holds),
// finishes or undoes that commit and says so; where it cannot (read-only
// media), says that the pair is read as it was before. A run that holds the
// lock and gives the pair its names right now is waited for by no one: its
// pair is read as it was before it, too. What to read the DATA from.
DataToRead PrepareToRead(FileSystem& files, const Reporter& reporter, const WideString& toc_path,
                         const WideString* data_path);

// Whether the TOC of `toc_path` that a reader read (the file `toc_read`) and
// the DATA of `data_path` it then opened (`data_read`, from where `read`
// said) are one pair: false when a run gave the pair its names between the
// two, so that they are the earlier TOC and the new DATA (or the other way
// round), or the DATA could not be opened (`data_read` unknown) while a run
// gives the pair its names, and the reader reads them again. Asked once
// both are opened.
bool ReadAsOnePair(FileSystem& files, const WideString& toc_path, const WideString& data_path,
                   const DataToRead& read, const FileIdentity& toc_read,
                   const FileIdentity& data_read);

}  // namespace morvale
