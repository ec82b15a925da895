// Giving a new TOC and DATA their names under a record of the commit, and
// finishing or undoing a commit that a run left as it ended.
#include "morvale/support/pair_commit.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "morvale/support/paths.h"
#include "morvale/support/system_names.h"

namespace morvale {

namespace {

constexpr char kTag[] = "PackageResources";
constexpr int kErrnoInputOutput = 5;  // EIO

// True when `name` in `directory` is the file `identity` itself.
bool Is(Directory& directory, const WideString& name, const FileIdentity& identity) {
  const DirectoryEntry entry = directory.Look(name);
  return entry.kind == EntryKind::kOther && SameFile(entry.itself, identity);
}

// True when `name` in `directory` is the file `identity`, `size` bytes long.
bool Intact(Directory& directory, const WideString& name, const FileIdentity& identity,
            uint64_t size) {
  OpenFailure failure;
  const std::unique_ptr<File> file = directory.OpenFile(name, &failure);
  return file != nullptr && SameFile(file->Identity(), identity) && file->Length() >= 0 &&
         uint64_t(file->Length()) == size;
}

// The directory of the record's DATA: `directory` itself, or the one its
// path names, held in `elsewhere`. Null with the runtime error number when
// that cannot be opened.
Directory* DataDirectoryOf(FileSystem& files, Directory& directory, const CommitRecord& record,
                           std::unique_ptr<Directory>* elsewhere, int* error_number) {
  if (record.data_directory.empty()) return &directory;
  DirectoryFailure failure;
  *elsewhere = files.OpenDirectory(record.data_directory, &failure);
  *error_number = failure.error_number != 0 ? failure.error_number : kErrnoNotFound;
  return elsewhere->get();
}

// Where a commit of `record` stands: which names lead to what.
struct CommitState {
  bool toc_named = false;   // the new TOC has the TOC's name: the commit went through
  bool data_named = false;  // the new DATA has the DATA's name
  bool aside = false;       // the earlier DATA stands under the name it was kept aside as
};

CommitState StateOf(Directory& toc_directory, Directory& data_directory,
                    const CommitRecord& record) {
  CommitState state;
  state.toc_named = Is(toc_directory, record.toc_name, record.toc_identity);
  state.data_named = Is(data_directory, record.data_name, record.data_identity);
  state.aside = !record.data_aside.empty() &&
                data_directory.Look(record.data_aside).kind == EntryKind::kOther;
  return state;
}

// The absolute, lexically normal form of the directory shown as `shown`
// ("" for the working directory), without a separator at its end.
WideString AbsoluteDirectory(const WideString& shown) {
  std::error_code error;
  std::filesystem::path path =
      std::filesystem::absolute(WideToPath(shown.empty() ? WideString(L".") : shown), error);
  if (error) path = WideToPath(shown);
  WideString absolute = PathToWide(path.lexically_normal());
  while (absolute.size() > 1 && IsPathSeparator(absolute.back())) absolute.pop_back();
  return absolute;
}

// True when `data_path` names the DATA of `record` (in the directory shown
// as `directory_shown` when the record names none).
bool NamesTheData(FileSystem& files, const WideString& directory_shown, const CommitRecord& record,
                  const WideString& data_path) {
  if (SameFile(files.Identify(data_path), record.data_identity)) return true;
  const std::wstring_view name = FileNamePart(data_path);
  const WideString directory(std::wstring_view(data_path).substr(0, data_path.size() - name.size()));
  const WideString record_directory =
      record.data_directory.empty() ? AbsoluteDirectory(directory_shown) : record.data_directory;
  return NameKey(NameOnDisk(name)) == NameKey(record.data_name) &&
         AbsoluteDirectory(directory) == AbsoluteDirectory(record_directory);
}

}  // namespace

WideString JournalDirectoryOf(const WideString& toc_shown, const WideString& data_shown) {
  if (data_shown == toc_shown) return WideString();
  return AbsoluteDirectory(data_shown);
}

WideString TocShownOf(const WideString& directory_shown, const CommitRecord& record) {
  return directory_shown + record.toc_name;
}

WideString DataShownOf(const WideString& directory_shown, const CommitRecord& record) {
  if (record.data_directory.empty()) return directory_shown + record.data_name;
  return record.data_directory + WideString(1, std::filesystem::path::preferred_separator) +
         record.data_name;
}

void ReportMended(const Reporter& reporter, const WideString& directory_shown,
                  const CommitRecord& record, Mended mended) {
  Report(reporter,
         "%s WARNING a run of the program ended before it had finished replacing \"%ls\" and "
         "\"%ls\": %s.\n",
         kTag, TocShownOf(directory_shown, record).c_str(),
         DataShownOf(directory_shown, record).c_str(),
         mended == Mended::kFinished ? "the new pair it wrote now has their names"
                                     : "the earlier pair has its names back");
}

CommitFailure CommitPair(RunLock& lock, ReplacingFile& data, uint64_t data_size,
                         const WideString& data_directory, ReplacingFile& toc,
                         uint64_t toc_size) {
  using Step = CommitFailure::Step;
  // Cut or replaced by another process while they were written, they must
  // not take the names.
  if (!data.IsTheFileWritten(data_size)) return {Step::kDataChanged, 0};
  if (!toc.IsTheFileWritten(toc_size)) return {Step::kTocChanged, 0};
  Directory& toc_directory = toc.directory();
  Directory& data_directory_held = data.directory();
  CommitRecord record;
  record.toc_name = toc.name();
  record.toc_temporary = toc.temporary_name();
  record.toc_identity = toc.identity();
  record.toc_size = toc_size;
  record.data_directory = data_directory;
  record.data_name = data.name();
  record.data_temporary = data.temporary_name();
  record.data_identity = data.identity();
  record.data_size = data_size;
  // Only a file is kept aside: a link is replaced, and what it leads to
  // stays as it is.
  const bool earlier = data_directory_held.Look(data.name()).kind == EntryKind::kOther;
  if (earlier) record.data_aside = TemporaryNameFor(data.name());
  if (!lock.RecordCommit(record)) {
    lock.ClearCommit();
    return {Step::kRecord, kErrnoInputOutput};
  }
  const auto undone = [&lock](Step step, int error_number) {
    lock.ClearCommit();
    return CommitFailure{step, error_number};
  };
  // The earlier DATA keeps its name while it gets a second one, so that a
  // system that shows a link as the file it leads to (Wine does) links to
  // that file rather than moving it; where there are no hard links, it is
  // moved aside.
  bool linked = false;
  if (earlier) {
    linked = data_directory_held.Link(record.data_name, record.data_aside) == 0;
    if (!linked) {
      const int error_number = data_directory_held.Rename(record.data_name, record.data_aside);
      if (error_number != 0) return undone(Step::kData, error_number);
    }
  }
  int error_number = data_directory_held.Rename(record.data_temporary, record.data_name);
  if (error_number != 0 && linked) {
    // Windows does not replace a file that is held open (a package being
    // changed holds the earlier DATA it reads), but it moves one: the
    // earlier DATA's name moves to a third one, noted in the journal (its
    // second keeps it aside as the record says), and the new DATA takes the
    // name then. The third goes at once, or gives the name back.
    const WideString moved = TemporaryNameFor(record.data_name);
    if (lock.NoteMade({data_directory, moved}) &&
        data_directory_held.Rename(record.data_name, moved) == 0) {
      error_number = data_directory_held.Rename(record.data_temporary, record.data_name);
      if (error_number == 0) {
        data_directory_held.Remove(moved);
      } else if (data_directory_held.Rename(moved, record.data_name) != 0) {
        linked = false;  // its second name is its last: it takes the name back below
      }
    }
  }
  if (error_number != 0) {
    if (linked) {
      data_directory_held.Remove(record.data_aside);
    } else if (earlier) {
      data_directory_held.Rename(record.data_aside, record.data_name);
    }
    return undone(Step::kData, error_number);
  }
  data.Named();
  // Until the TOC follows, the earlier TOC stands beside a DATA it does not
  // describe; the record tells a reader, and a later run, which DATA is its.
  error_number = toc_directory.Rename(record.toc_temporary, record.toc_name);
  if (error_number != 0) {
    if (earlier) {
      data_directory_held.Rename(record.data_aside, record.data_name);
    } else {
      data_directory_held.Remove(record.data_name);
    }
    return undone(Step::kToc, error_number);
  }
  toc.Named();
  toc_directory.Sync();
  if (&data_directory_held != &toc_directory) data_directory_held.Sync();
  if (earlier) data_directory_held.Remove(record.data_aside);
  lock.ClearCommit();
  return {};
}

int MendCommit(FileSystem& files, Directory& directory, const CommitRecord& record,
               Mended* mended) {
  std::unique_ptr<Directory> elsewhere;
  int error_number = 0;
  Directory* data_directory = DataDirectoryOf(files, directory, record, &elsewhere, &error_number);
  if (data_directory == nullptr) return error_number;
  const CommitState state = StateOf(directory, *data_directory, record);
  *mended = Mended::kFinished;
  if (state.toc_named) {
    // It went through: what it kept aside goes, where that can be done.
    if (state.aside) data_directory->Remove(record.data_aside);
    return 0;
  }
  // Both new files were whole and on disk before the record was written:
  // the commit is finished where they still are.
  if (Intact(directory, record.toc_temporary, record.toc_identity, record.toc_size) &&
      (state.data_named ||
       Intact(*data_directory, record.data_temporary, record.data_identity, record.data_size))) {
    if (!state.data_named) {
      error_number = data_directory->Rename(record.data_temporary, record.data_name);
      if (error_number != 0) return error_number;
    }
    error_number = directory.Rename(record.toc_temporary, record.toc_name);
    if (error_number != 0) return error_number;
    directory.Sync();
    data_directory->Sync();
    if (state.aside) data_directory->Remove(record.data_aside);
    return 0;
  }
  // Otherwise it is undone: the earlier DATA takes its name back.
  *mended = Mended::kUndone;
  if (state.data_named) {
    error_number = state.aside ? data_directory->Rename(record.data_aside, record.data_name)
                               : data_directory->Remove(record.data_name);
  } else if (state.aside) {
    // Kept aside under a second name, or moved there.
    error_number = data_directory->Look(record.data_name).kind == EntryKind::kMissing
                       ? data_directory->Rename(record.data_aside, record.data_name)
                       : data_directory->Remove(record.data_aside);
  }
  if (error_number != 0) return error_number;
  if (Is(directory, record.toc_temporary, record.toc_identity)) {
    directory.Remove(record.toc_temporary);
  }
  if (Is(*data_directory, record.data_temporary, record.data_identity)) {
    data_directory->Remove(record.data_temporary);
  }
  data_directory->Sync();
  return 0;
}

namespace {

// The lock file beside a TOC, and the commit its journal records.
struct JournalBeside {
  WideString directory_shown;  // the TOC's: "" or ending in a separator
  std::unique_ptr<Directory> directory;
  WideString lock_name;
  std::unique_ptr<File> lock;
  LockJournal journal;
};

// Reads the journal of the lock file beside the TOC `toc_path` into
// `beside`; false when there is no lock file there, or it records no commit.
bool ReadCommitBeside(FileSystem& files, const WideString& toc_path, JournalBeside* beside) {
  const std::wstring_view toc_name = FileNamePart(toc_path);
  if (NameLeadsAway(toc_name)) return false;
  beside->directory_shown =
      WideString(std::wstring_view(toc_path).substr(0, toc_path.size() - toc_name.size()));
  DirectoryFailure failure;
  beside->directory = files.OpenDirectory(
      beside->directory_shown.empty() ? WideString(L".") : beside->directory_shown, &failure);
  if (beside->directory == nullptr) return false;
  // Mostly there is no lock file at all, and nothing more is looked at.
  beside->lock_name = NameOnDisk(toc_name) + L".lock";
  if (beside->directory->Look(beside->lock_name).kind != EntryKind::kOther) return false;
  OpenFailure open_failure;
  beside->lock = beside->directory->OpenFile(beside->lock_name, &open_failure);
  std::string text;
  return beside->lock != nullptr && ReadLockFile(*beside->lock, &text) &&
         ParseLockFile(text, &beside->journal) && beside->journal.commit;
}

}  // namespace

DataToRead PrepareToRead(FileSystem& files, const Reporter& reporter, const WideString& toc_path,
                         const WideString* data_path) {
  DataToRead read;
  JournalBeside beside;
  if (!ReadCommitBeside(files, toc_path, &beside)) return read;
  const WideString& directory_shown = beside.directory_shown;
  std::unique_ptr<Directory>& directory = beside.directory;
  const CommitRecord& record = *beside.journal.commit;
  int error_number = beside.lock->TryLock(true);
  if (error_number == 0) {
    // Nobody holds it: the run that wrote the record has ended.
    if (!SameFile(beside.lock->Identity(), directory->Look(beside.lock_name).itself)) return read;
    Mended mended = Mended::kFinished;
    error_number = MendCommit(files, *directory, record, &mended);
    if (error_number == 0) {
      for (const JournalFile& file : beside.journal.made) {
        RemoveJournalFile(files, *directory, file);
      }
      directory->Remove(beside.lock_name);
      ReportMended(reporter, directory_shown, record, mended);
      return read;
    }
  }
  if (error_number != kErrnoAgain) {
    Report(reporter,
           "%s WARNING a run of the program ended before it had finished replacing \"%ls\" and "
           "\"%ls\", which cannot be finished here (error %d): the pair is read as it was before "
           "that run.\n",
           kTag, TocShownOf(directory_shown, record).c_str(),
           DataShownOf(directory_shown, record).c_str(), error_number);
  }
  // Read as it was before that run: the TOC is the earlier one until the
  // new one has its name, and beside it stands the earlier DATA.
  std::unique_ptr<Directory> elsewhere;
  Directory* data_directory = DataDirectoryOf(files, *directory, record, &elsewhere, &error_number);
  if (data_directory == nullptr || data_path == nullptr) return read;
  const CommitState state = StateOf(*directory, *data_directory, record);
  if (state.toc_named || !NamesTheData(files, directory_shown, record, *data_path)) return read;
  read.new_toc = record.toc_identity;
  if (state.aside) {
    read.directory = elsewhere != nullptr ? std::move(elsewhere) : std::move(directory);
    read.name = record.data_aside;
  } else if (state.data_named) {
    read.none = true;  // there was no DATA before
  }
  return read;
}

bool ReadAsOnePair(FileSystem& files, const WideString& toc_path, const WideString& data_path,
                   const DataToRead& read, const FileIdentity& toc_read,
                   const FileIdentity& data_read) {
  // The DATA as it was before a run goes with the TOC as it was before it.
  if ((read.directory != nullptr || read.none) && SameFile(toc_read, read.new_toc)) return false;
  // While a run gives a pair its names, its new TOC goes with its new DATA
  // alone, and the DATA's name may stand empty for a moment.
  JournalBeside beside;
  if (ReadCommitBeside(files, toc_path, &beside) &&
      NamesTheData(files, beside.directory_shown, *beside.journal.commit, data_path) &&
      ((!data_read.known && !read.none) ||
       SameFile(toc_read, beside.journal.commit->toc_identity) !=
           SameFile(data_read, beside.journal.commit->data_identity))) {
    return false;
  }
  // Otherwise no run gave the pair its names between the reads, unless the
  // TOC that was read has lost its name since.
  return SameFile(files.Identify(toc_path), toc_read);
}

}  // namespace morvale
