// The lock file of a run and its journal: made anew or taken over from a run
// that ended, written as the run makes its temporary files and commits its
// pair, and removed when the run lets go.
#include "morvale/support/run_lock.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "morvale/support/pair_commit.h"
#include "morvale/support/print.h"

namespace morvale {

const char kLockFileFirstLine[] = "Morvale-TOC-DATA-Tool lock\n";

namespace {

// No journal comes near this size.
constexpr size_t kLargestLockFile = size_t{1} << 20;
// How long a lock file that holds no more than a part of its first line is
// taken for one that another run is making this moment.
constexpr auto kMakingTime = std::chrono::milliseconds(200);
constexpr auto kRetryPause = std::chrono::milliseconds(2);
// Attempts at the lock before another run's churn counts as holding it.
constexpr int kMostAttempts = 1000;

// A field of a journal line: the name's bytes with '%', spaces, controls and
// bytes outside ASCII as %XX, "-" for an empty one.
std::string Field(const WideString& text) {
  if (text.empty()) return "-";
  const std::string bytes = DisplayBytes(text.data(), text.size());
  if (bytes == "-") return "%2d";
  std::string field;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || byte == '%') {
      field += FormatNarrow("%%%02x", byte);
    } else {
      field += c;
    }
  }
  return field;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseField(std::string_view field, WideString* text) {
  text->clear();
  if (field == "-") return true;
  std::string bytes;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      bytes += field[i];
      continue;
    }
    if (field.size() - i < 3) return false;
    const int high = HexDigit(field[i + 1]);
    const int low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high << 4 | low);
    i += 2;
  }
  *text = NameToWide(bytes);
  return !text->empty();
}

std::string Number(uint64_t value) {
  return FormatNarrow("%llx", static_cast<unsigned long long>(value));
}

bool ParseNumber(std::string_view field, uint64_t* value) {
  if (field.empty() || field.size() > 16) return false;
  *value = 0;
  for (const char c : field) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    *value = *value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

std::string IdentityFields(const FileIdentity& identity) {
  return Number(identity.volume) + " " + Number(identity.index);
}

// The fields of one line, separated by single spaces.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0; at <= line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

bool ParseMade(const std::vector<std::string_view>& fields, JournalFile* file) {
  WideString directory;
  return fields.size() == 3 && ParseField(fields[1], &directory) &&
         (file->directory = std::move(directory), ParseField(fields[2], &file->name)) &&
         !file->name.empty();
}

bool ParseIdentity(std::string_view volume, std::string_view index, FileIdentity* identity) {
  identity->known = ParseNumber(volume, &identity->volume) && ParseNumber(index, &identity->index);
  return identity->known;
}

bool ParseCommit(const std::vector<std::string_view>& f, CommitRecord* record) {
  if (f.size() != 13) return false;
  WideString aside;
  const bool parsed =
      ParseField(f[1], &record->toc_name) && ParseField(f[2], &record->toc_temporary) &&
      ParseIdentity(f[3], f[4], &record->toc_identity) && ParseNumber(f[5], &record->toc_size) &&
      ParseField(f[6], &record->data_directory) && ParseField(f[7], &record->data_name) &&
      ParseField(f[8], &record->data_temporary) &&
      ParseIdentity(f[9], f[10], &record->data_identity) &&
      ParseNumber(f[11], &record->data_size) && ParseField(f[12], &record->data_aside);
  return parsed && !record->toc_name.empty() && !record->toc_temporary.empty() &&
         !record->data_name.empty() && !record->data_temporary.empty();
}

// The text of the file `name` of `directory` when it is a regular file,
// never through a link: what stands there, opened and locked against other
// runs. Null with the failure's runtime error number, or with `kind` what
// stands there when it is no regular file.
struct Opened {
  std::unique_ptr<File> file;
  OpenFailure failure;
};
Opened OpenExisting(Directory& directory, std::wstring_view name) {
  Opened opened;
  opened.file = directory.OpenFile(name, &opened.failure);
  return opened;
}

// The lock's messages; `reason` completes "... cannot be locked against
// other runs of the program as ...".
Error LockFailure(const Reporter& reporter, const LockRequest& request, SystemCause cause,
                  const std::string& reason) {
  return ReportFailure(reporter, ErrorKind::kIo, cause,
                       "%s error \"%ls\" cannot be locked against other runs of the program as "
                       "%s, so nothing is %s.\n",
                       request.tag, request.guarded_shown.c_str(), reason.c_str(),
                       request.not_done);
}

WideString LockShown(const LockRequest& request) { return request.directory_shown + request.name; }

// "\"<the lock file>\" <what it is>".
Error StandsThere(const Reporter& reporter, const LockRequest& request, const char* what) {
  return LockFailure(reporter, request, {},
                     FormatNarrow("\"%ls\" %s", LockShown(request).c_str(), what));
}

Error InUse(const Reporter& reporter, const LockRequest& request) {
  return ReportFailure(reporter, ErrorKind::kIo, {},
                       "%s error \"%ls\" is in use by another run of the program (lock file "
                       "\"%ls\"), so nothing is %s.\n",
                       request.tag, request.guarded_shown.c_str(), LockShown(request).c_str(),
                       request.not_done);
}

// The lock file could not be `done` ("made", "opened").
Error CannotMake(const Reporter& reporter, const LockRequest& request, int error_number,
                 const char* done = "made") {
  return LockFailure(reporter, request, RuntimeCause(error_number),
                     FormatNarrow("the lock file \"%ls\" could not be %s (error %d)",
                                  LockShown(request).c_str(), done, error_number));
}

Error NotALockFile(const Reporter& reporter, const LockRequest& request) {
  return StandsThere(reporter, request, "is not a lock file of the program");
}

// Finishes or undoes the commit that a run which ended left in `journal`,
// and removes its temporary files; one line says what was done. The
// failure, after its message, when the commit can be neither finished nor
// undone.
Error CleanUpAfter(const Reporter& reporter, const LockRequest& request,
                   const LockJournal& journal) {
  Directory& directory = *request.directory;
  Mended mended = Mended::kFinished;
  if (journal.commit) {
    const int error_number = MendCommit(*request.files, directory, *journal.commit, &mended);
    if (error_number != 0) {
      return LockFailure(
          reporter, request, RuntimeCause(error_number),
          FormatNarrow("a run of the program that ended left \"%ls\" and \"%ls\" half replaced, "
                       "which cannot be mended (error %d)",
                       TocShownOf(request.directory_shown, *journal.commit).c_str(),
                       DataShownOf(request.directory_shown, *journal.commit).c_str(),
                       error_number));
    }
  }
  unsigned removed = 0;
  for (const JournalFile& file : journal.made) {
    if (RemoveJournalFile(*request.files, directory, file)) ++removed;
  }
  if (journal.commit) {
    ReportMended(reporter, request.directory_shown, *journal.commit, mended);
  } else if (removed != 0) {
    Report(reporter,
           "%s WARNING a run of the program that ended before it was done left %u temporary "
           "file%s beside its lock file \"%ls%ls\", which %s removed.\n",
           request.tag, removed, removed == 1 ? "" : "s", request.directory_shown.c_str(),
           request.name.c_str(), removed == 1 ? "is" : "are");
  }
  return {};
}

bool Listed(const std::vector<FileIdentity>& keep, const FileIdentity& identity) {
  for (const FileIdentity& file : keep) {
    if (SameFile(file, identity)) return true;
  }
  return false;
}

}  // namespace

std::string LockFileText(const LockJournal& journal) {
  std::string text = kLockFileFirstLine;
  for (const JournalFile& file : journal.made) {
    text += "made " + Field(file.directory) + " " + Field(file.name) + "\n";
  }
  if (journal.commit) {
    const CommitRecord& r = *journal.commit;
    text += "commit " + Field(r.toc_name) + " " + Field(r.toc_temporary) + " " +
            IdentityFields(r.toc_identity) + " " + Number(r.toc_size) + " " +
            Field(r.data_directory) + " " + Field(r.data_name) + " " + Field(r.data_temporary) +
            " " + IdentityFields(r.data_identity) + " " + Number(r.data_size) + " " +
            Field(r.data_aside) + "\n";
  }
  return text;
}

bool ParseLockFile(std::string_view text, LockJournal* journal) {
  *journal = LockJournal();
  const std::string_view first = kLockFileFirstLine;
  if (text.substr(0, first.size()) != first) return false;
  text.remove_prefix(first.size());
  for (size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    const std::vector<std::string_view> fields = Fields(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (fields[0] == "made") {
      JournalFile file;
      if (ParseMade(fields, &file)) journal->made.push_back(std::move(file));
    } else if (fields[0] == "commit") {
      CommitRecord record;
      if (ParseCommit(fields, &record)) journal->commit = std::move(record);
    }
  }
  return true;
}

bool ReadLockFile(const File& file, std::string* text) {
  const int64_t length = file.Length();
  if (length < 0 || uint64_t(length) > kLargestLockFile) return false;
  text->assign(static_cast<size_t>(length), '\0');
  return file.ReadAt(0, text->data(), text->size()) == text->size();
}

RunLock::RunLock(RunLock&& other) noexcept
    : directory_(other.directory_),
      name_(std::move(other.name_)),
      writer_(std::move(other.writer_)),
      holder_(std::move(other.holder_)),
      journal_(std::move(other.journal_)),
      written_(std::move(other.written_)) {
  other.directory_ = nullptr;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    Release();
    directory_ = other.directory_;
    name_ = std::move(other.name_);
    writer_ = std::move(other.writer_);
    holder_ = std::move(other.holder_);
    journal_ = std::move(other.journal_);
    written_ = std::move(other.written_);
    other.directory_ = nullptr;
  }
  return *this;
}

bool RunLock::WriteJournal() {
  const std::string text = LockFileText(journal_);
  // Only what differs from the text on disk is written, in one piece, so
  // that what is on disk stays a journal at every moment: the journal only
  // grows but for its last line, the record, which a file noted while it
  // stands takes the place of, followed by it again.
  size_t same = 0;
  while (same < text.size() && same < written_.size() && text[same] == written_[same]) ++same;
  if (same < text.size() &&
      writer_->WriteAt(same, text.data() + same, text.size() - same) != text.size() - same) {
    return false;
  }
  if (text.size() < written_.size() && !writer_->Truncate(text.size())) return false;
  written_ = text;
  return true;
}

bool RunLock::NoteMade(const JournalFile& file) {
  if (!held()) return true;
  journal_.made.push_back(file);
  return WriteJournal();
}

bool RunLock::RecordCommit(const CommitRecord& record) {
  journal_.commit = record;
  return WriteJournal() && writer_->Sync();
}

bool RunLock::ClearCommit() {
  journal_.commit.reset();
  return WriteJournal();
}

void RunLock::Release() {
  if (directory_ == nullptr) return;
  // The file goes while it is still locked, so that a run waiting for it
  // finds the name gone (or made anew) rather than this file; it is closed
  // for writing first, as Windows removes no file that is open without
  // sharing its removal.
  writer_.reset();
  if (holder_ != nullptr) directory_->Remove(name_);
  holder_.reset();
  directory_ = nullptr;
}

bool RemoveJournalFile(FileSystem& files, Directory& directory, const JournalFile& file) {
  std::unique_ptr<Directory> elsewhere;
  Directory* in = &directory;
  if (!file.directory.empty()) {
    DirectoryFailure failure;
    elsewhere = files.OpenDirectory(file.directory, &failure);
    if (elsewhere == nullptr) return false;
    in = elsewhere.get();
  }
  return in->Look(file.name).kind == EntryKind::kOther && in->Remove(file.name) == 0;
}

Error TakeLockFile(const Reporter& reporter, const LockRequest& request, RunLock* lock) {
  lock->Release();
  Directory& directory = *request.directory;
  const std::wstring_view name = request.name;
  const auto start = std::chrono::steady_clock::now();
  const auto waited = [&start] { return std::chrono::steady_clock::now() - start; };
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    int error_number = 0;
    std::unique_ptr<File> writer = directory.CreateNewFile(name, &error_number);
    if (writer != nullptr) {
      // Made here: it says what it is before it is locked, so that a run
      // that meets it meanwhile knows it.
      const std::string first = kLockFileFirstLine;
      Opened holder;
      // What was made here and cannot serve goes again (closed first:
      // Windows removes no file that is open without sharing its removal).
      const auto unmade = [&](int cause) {
        holder.file.reset();
        writer.reset();
        directory.Remove(name);
        return CannotMake(reporter, request, cause);
      };
      if (writer->WriteAt(0, first.data(), first.size()) != first.size()) {
        return unmade(kErrnoNoSpace);
      }
      holder = OpenExisting(directory, name);
      if (holder.file == nullptr) {
        // Taken over and removed meanwhile, or it cannot be opened again.
        if (holder.failure.error_number == kErrnoNotFound) continue;
        return unmade(holder.failure.error_number);
      }
      error_number = holder.file->TryLock(true);
      if (error_number == kErrnoAgain) return InUse(reporter, request);
      if (error_number != 0) return unmade(error_number);
      // Still the file made here under that name: no other run took it
      // over meanwhile.
      const FileIdentity held = holder.file->Identity();
      if (!SameFile(held, writer->Identity()) || !SameFile(held, directory.Look(name).itself)) {
        continue;
      }
      lock->directory_ = &directory;
      lock->name_ = WideString(name);
      lock->writer_ = std::move(writer);
      lock->holder_ = std::move(holder.file);
      lock->journal_ = LockJournal();
      lock->written_ = first;
      return {};
    }
    // Windows refuses a name whose removal another run has not yet seen
    // through for a moment.
    if (error_number == kErrnoAccess && waited() < kMakingTime) {
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    if (error_number != kErrnoExists) return CannotMake(reporter, request, error_number);

    // Something stands there: only a lock file that a run left as it
    // ended is taken over.
    const DirectoryEntry entry = directory.Look(name);
    if (entry.kind == EntryKind::kMissing) continue;
    if (entry.kind == EntryKind::kDirectory) {
      return StandsThere(reporter, request, "is a directory");
    }
    if (entry.kind == EntryKind::kLink) return StandsThere(reporter, request, "is a link");
    if (Listed(request.keep, entry.itself)) return NotALockFile(reporter, request);
    Opened existing = OpenExisting(directory, name);
    if (existing.file == nullptr) {
      if (existing.failure.kind == FileKind::kLink) {
        return StandsThere(reporter, request, "is a link");
      }
      if (existing.failure.kind != FileKind::kRegular &&
          existing.failure.kind != FileKind::kDirectory) {
        return NotALockFile(reporter, request);
      }
      if (existing.failure.error_number == kErrnoNotFound) continue;
      if (existing.failure.error_number == kErrnoAccess && waited() < kMakingTime) {
        std::this_thread::sleep_for(kRetryPause);
        continue;
      }
      return CannotMake(reporter, request, existing.failure.error_number, "opened");
    }
    File& file = *existing.file;
    if (Listed(request.keep, file.Identity())) return NotALockFile(reporter, request);
    error_number = file.TryLock(true);
    if (error_number == kErrnoAgain) return InUse(reporter, request);
    if (error_number != 0) return CannotMake(reporter, request, error_number);
    // Let go of by its holder, who removed it, since it was opened here.
    if (!SameFile(file.Identity(), directory.Look(name).itself)) continue;
    std::string text;
    if (!ReadLockFile(file, &text)) return NotALockFile(reporter, request);
    LockJournal journal;
    if (!ParseLockFile(text, &journal)) {
      const std::string_view first = kLockFileFirstLine;
      if (first.substr(0, text.size()) != text) return NotALockFile(reporter, request);
      // Being made by a run that has yet to say what it is, or left so by
      // a run that ended as it made it.
      if (waited() < kMakingTime) {
        existing.file.reset();
        std::this_thread::sleep_for(kRetryPause);
        continue;
      }
    }
    // A run that ended left it: what it left half done is done first.
    Error error = CleanUpAfter(reporter, request, journal);
    if (!error.ok()) return error;
    error_number = directory.Remove(name);
    if (error_number != 0) return CannotMake(reporter, request, error_number);
    existing.file.reset();
  }
  return InUse(reporter, request);
}

}  // namespace morvale
