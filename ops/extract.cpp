// Extraction: the options checked by the rules the command line applies,
// the selection made from patterns and a predicate, then each resource of a
// package to a file of its own below the extract path, and one listing line
// for every resource written whole. The records are walked and written on a
// pool of threads; their messages and listing lines are taken in record
// order on the calling thread.
#include "morvale/extract.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvale/ops/walked_records.h"
#include "morvale/support/file_system.h"
#include "morvale/support/parallel.h"
#include "morvale/support/paths.h"
#include "morvale/support/resource_files.h"
#include "morvale/support/run_lock.h"
#include "morvale/support/system_names.h"
#include "morvale/support/system_text.h"
#include "morvale/support/thread_limits.h"
#include "package_state.h"
#include "run_reporter.h"
#include "write_order.h"

namespace morvale {

namespace {

constexpr const char* kTag = "ExtractResourcePackage";

// The listing is written in pieces of about this size.
constexpr size_t kListingPiece = 8192;

// Threads that write resource files at most, however many are asked for:
// each holds a file open, and each slot of the run a record's outcome.
constexpr unsigned kMostWriters = 64;
constexpr unsigned kHandlesPerWriter = 2;

// What the files of an extraction must not become, in the order of `keep`.
const char* const kKeptFileNames[] = {"TOC file being read", "DATA file being read",
                                      "lock file of this extraction"};

// The listing file, written to a temporary file beside its name from the
// calling thread as records are taken, and given its name at the end.
struct NewListing {
  ReplacingFile file;
  WideString path;  // as messages show it
  std::string pending;
  bool whole = true;  // every piece so far reached the file
};

bool WritePending(NewListing* listing) {
  const bool written =
      listing->file.file().Write(listing->pending.data(), listing->pending.size()) ==
      listing->pending.size();
  listing->pending.clear();
  if (!written) listing->whole = false;
  return written;
}

// Writes out the rest and gives the listing its name; the failure after its
// message when that fails, and then no listing stands there. A listing that
// missed a piece would have lines cut short or missing, and packaging it
// would build another package: it does not take its name either.
Error FinishListing(const Reporter& reporter, NewListing* listing) {
  WritePending(listing);
  int error_number = 0;
  if (listing->file.Finish() && listing->whole &&
      (error_number = listing->file.Commit()) == 0) {
    return {};
  }
  listing->file.Discard();
  return ReportFailure(reporter, ErrorKind::kIo, RuntimeCause(error_number),
                       "%s error could not finish writing file \"%ls\".\n", kTag,
                       listing->path.c_str());
}

// Removes an earlier listing and starts the new one under a temporary name,
// so that a run that is stopped leaves no listing at all; the failure after
// its message when it cannot.
Error StartListing(const Reporter& reporter, Directory& directory, std::wstring_view name,
                   const std::vector<FileIdentity>& keep, RunLock* lock, NewListing* listing) {
  const DirectoryEntry entry = directory.Look(name);
  for (size_t i = 0; i < keep.size(); ++i) {
    if (SameFile(entry.itself, keep[i]) || SameFile(entry.target, keep[i])) {
      return ReportFailure(reporter, ErrorKind::kIo, {},
                           "%s error listing file \"%ls\" cannot be written as it is the %s.\n",
                           kTag, listing->path.c_str(), kKeptFileNames[i]);
    }
  }
  int error_number = entry.kind == EntryKind::kDirectory ? DirectoryOpenError()
                                                         : directory.Remove(name);
  if (error_number == 0 && listing->file.Create(directory, name, &error_number, lock)) return {};
  return ReportOpenWriteFailure(reporter, listing->path, error_number);
}

// What writing one record came to, kept until it is taken in record order.
struct RecordOutcome {
  MessageLog log;
  Error failure;        // of the record, when it failed
  // Why the record has no file where that is no failure of the run (its
  // name names a directory).
  Error unwritten;
  bool listed = false;   // written whole: `line` goes to the listing
  bool stopped = false;  // its file was removed part-written as the run stopped
  std::string line;
  uint32_t bytes_inside = 0;  // of the DATA, for the progress

  // Made ready for the next record that takes the slot.
  void Reset() {
    log.Clear();
    failure = Error();
    unwritten = Error();
    listed = false;
    stopped = false;
    line.clear();
    bytes_inside = 0;
  }
};

// What a record's writing left, kept for every record taken, so that a run
// that stops can still tell of the records taken beyond its last commit.
enum class RecordFate : uint8_t { kNotDone, kWhole, kRemoved, kNoFile };

// What one thread keeps from record to record.
struct WorkerState {
  std::optional<DirectoryWalk> walk;  // below the extract directory
  std::vector<uint8_t> buffer;        // for copies the system cannot make itself
};

// What every record's writing shares.
struct WriteContext {
  const WalkedRecords* records;
  const DataSource* data;
  Directory* extract_directory;
  // Where the resources go below the extract directory: the base name and a
  // separator, or nothing when they go straight into it.
  WideString resource_prefix;
  std::vector<FileIdentity> keep;  // the TOC, the DATA and, there, the lock file
  const CancelToken* cancel;
};

// Records that a record is written (or passed over) when its writing ends,
// also by an exception, so that the records waiting for it go on.
class MarkWrittenAtEnd {
 public:
  MarkWrittenAtEnd(WrittenRecords* written, size_t index) : written_(written), index_(index) {}
  MarkWrittenAtEnd(const MarkWrittenAtEnd&) = delete;
  MarkWrittenAtEnd& operator=(const MarkWrittenAtEnd&) = delete;
  ~MarkWrittenAtEnd() { written_->MarkWritten(index_); }

 private:
  WrittenRecords* written_;
  size_t index_;
};

// The length of `path` without the separators at its end.
size_t WithoutTrailingSeparators(std::wstring_view path) {
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  return end;
}

// Enters the record's directory below the extract directory (the resource
// root, then the directories of its name), making what is missing; null
// with `failure` kept after its message when it cannot.
Directory* EnterRecordDirectory(const WriteContext& context, WorkerState* worker,
                                const WalkedRecord& walked, const Reporter& reporter,
                                Error* error) {
  const WideString relative =
      context.resource_prefix + WideString(DirectoryPartOf(walked.name_on_disk));
  DirectoryFailure failure;
  size_t failed_end = 0;
  Directory* directory = nullptr;
  if (PathFitsTheSystem(walked.directory)) {
    directory = worker->walk->Enter(relative, true, &failure, &failed_end);
  } else {
    failure.code = 206;  // ERROR_FILENAME_EXCED_RANGE
  }
  if (directory != nullptr) return directory;
  if (failure.link) {
    *error = ReportFailure(reporter, ErrorKind::kIo, {},
                           "%s error TOC resource package file element 0x%x cannot be extracted "
                           "as \"%ls%ls\" is a link, and no link below the extract path is "
                           "followed.\n",
                           kTag, walked.ordinal, context.records->extract_path.c_str(),
                           relative.substr(0, failed_end).c_str());
  } else if (failure.not_directory && failed_end == WithoutTrailingSeparators(relative)) {
    // A file where the record's own directory should be: the file cannot be
    // created below it.
    *error = ReportOpenWriteFailure(reporter, walked.open_path, kErrnoNotFound);
  } else {
    *error = ReportFailure(reporter, ErrorKind::kIo, WindowsCause(failure.code),
                           "%s error TOC resource package file element 0x%x cannot be extracted "
                           "as the directory the resource is to be placed at could not be "
                           "created with error 0x%08x \"%ls\".\n",
                           kTag, walked.ordinal, failure.code, walked.directory.c_str());
  }
  return nullptr;
}

void WriteRecord(const WriteContext& context, WorkerState* worker, const WalkedRecord& walked,
                 RecordOutcome* outcome) {
  const Reporter& reporter = outcome->log.reporter();
  if (walked.refusal != RecordRefusal::None) {
    outcome->failure = ReportRefusal(reporter, *context.records, walked);
    return;
  }
  Directory* directory =
      EnterRecordDirectory(context, worker, walked, reporter, &outcome->failure);
  if (directory == nullptr) return;
  // A name of a directory describes no file: the message an open of it
  // gives, and the result stays as it is.
  if (walked.names_directory) {
    outcome->unwritten = ReportOpenWriteFailure(reporter, walked.open_path, DirectoryOpenError());
    return;
  }
  const std::wstring_view file_name = FilePartOf(walked.name_on_disk);
  if (!PathFitsTheSystem(walked.open_path)) {
    outcome->failure = ReportOpenWriteFailure(reporter, walked.open_path, kErrnoNameTooLong);
    return;
  }
  NewFile created =
      CreateFileAnew(*directory, file_name, reporter, walked.open_path, context.keep);
  if (created.kept != nullptr) {
    outcome->failure = ReportFailure(reporter, ErrorKind::kIo, {},
                                     "%s error TOC resource package file element 0x%x cannot be "
                                     "extracted as its file \"%ls\" is the %s.\n",
                                     kTag, walked.ordinal, walked.open_path.c_str(),
                                     kKeptFileNames[created.kept - context.keep.data()]);
    return;
  }
  if (created.file == nullptr) {
    outcome->failure = created.error;
    return;
  }
  const ItemResource& record = walked.record;
  const uint64_t written =
      CopyToFile(*context.data, record.resource_offset, record.resource_size, *created.file,
                 &worker->buffer, context.cancel);
  if (written < record.resource_size && context.cancel != nullptr &&
      context.cancel->cancelled()) {
    // Stopped: the file goes, and the run says so once it has ended.
    created.file->Close();
    directory->Remove(file_name);
    outcome->stopped = true;
    return;
  }
  if (written < record.resource_size) {
    outcome->failure = ReportFailure(reporter, ErrorKind::kIo, {},
                                     "%s error did not write whole file (whole 0x%08x) (written "
                                     "0x%08x) (file \"%ls\").\n",
                                     "WriteBufferToFile", record.resource_size,
                                     static_cast<unsigned>(written), walked.open_path.c_str());
    // No truncated file stands under the resource's name.
    created.file->Close();
    directory->Remove(file_name);
    return;
  }
  if (!created.file->Close()) {
    outcome->failure = ReportFailure(reporter, ErrorKind::kIo, {},
                                     "%s error could not finish writing file \"%ls\".\n", kTag,
                                     walked.open_path.c_str());
    directory->Remove(file_name);
    return;
  }
  outcome->listed = true;
  outcome->line = ListingLineOf(walked);
}

// The error of a record whose file a stopped run removed part-written.
Error RemovedError(const WalkedRecord& walked) {
  return FailureOf(ErrorKind::kCancelled, {},
                   FormatNarrow("%s error TOC resource package file element 0x%x was being "
                                "extracted as the run stopped, and its file \"%ls\" was "
                                "removed.\n",
                                kTag, walked.ordinal, walked.open_path.c_str()));
}

// What the outcome of the record at `index` tells of it to the caller's
// record_done: nothing for a file written whole, else why there is none.
Error ErrorOfRecord(const WalkedRecords& records, size_t index, const RecordOutcome& outcome) {
  if (outcome.listed) return {};
  if (outcome.stopped) return RemovedError(RecordToExtractAt(records, index));
  return outcome.failure.ok() ? outcome.unwritten : outcome.failure;
}

// Reports an argument that cannot be used; its failure.
Error Refuse(const Reporter& reporter, const std::string& message) {
  return ReportFailure(reporter, ErrorKind::kInvalidArgument, {}, "%s", message.c_str());
}

// The extract path as extraction takes it, ending in a separator; the
// failure after its message when there is none.
Error ExtractPathOf(const Reporter& reporter, const std::filesystem::path& directory,
                   WideString* path) {
  *path = PathToWide(directory);
  if (path->empty()) return Refuse(reporter, "Error: no extract directory was given.\n");
  if (!IsPathSeparator(path->back())) path->push_back(std::filesystem::path::preferred_separator);
  return {};
}

// The base name the options give, or the TOC file's; the failure after its
// message when it would put the resources anywhere but one directory below
// the extract path.
Error BaseNameOf(const Reporter& reporter, const PackageState& state,
                const ExtractOptions& options, WideString* base) {
  if (!options.base_name.empty()) {
    *base = NameToWide(options.base_name);
    bool one_name = BaseNameStaysBelow(*base);
    for (const wchar_t c : *base) one_name = one_name && !IsPathSeparator(c);
    if (one_name) return {};
    return Refuse(reporter, FormatNarrow("Error: the base name \"%ls\" is not one name below the "
                                         "extract directory.\n",
                                         base->c_str()));
  }
  if (state.toc_shown.empty()) {
    return Refuse(reporter, "Error: a package in memory has no TOC file name to take the base "
                            "name from: the options must give one.\n");
  }
  *base = TocBaseName(state.toc_shown);
  // A TOC named "...toc" has the base name "..": its resource directory
  // would be the extract path's parent, and every resource would land
  // outside the extract path; "." or "" would put them beside the listing,
  // in the extract path itself.
  if (BaseNameStaysBelow(*base)) return {};
  std::wstring_view shown = *base;
  while (!shown.empty() && IsPathSeparator(shown.front())) shown.remove_prefix(1);
  return Refuse(reporter, FormatNarrow("Error: the TOC file name \"%ls\" gives the resource "
                                       "directory \"%ls\", which lies outside the extract "
                                       "path.\n",
                                       state.toc_shown.c_str(), WideString(shown).c_str()));
}

// One extraction, as the options of Extract give it once they are checked.
struct ExtractionRequest {
  const PackageState* package = nullptr;
  WideString extract_path;  // as given, ending in a separator
  WideString base_name;     // the TOC base name
  Selection* selection = nullptr;  // null: every record
  bool write_listing = true;
  unsigned jobs = 0;
  FileSystem* files = nullptr;
  const CancelToken* cancel = nullptr;
  // False: the resources go straight below the extract path, with no
  // listing, the lock file among them.
  bool base_directory = true;
  // When set, told what became of each record taken (`ordinal` from 1 in
  // the TOC), as ExtractOptions::on_entry says: nothing when its file
  // stands whole, else why it does not.
  std::function<void(uint32_t ordinal, const Error& error)> record_done;
};

// Writes each record of the package below the extract path + base name +
// '/', and the listing extract path + base name + ".toc.data.csv", as
// Extract says; the files written whole are counted into `files_written`,
// also those of a stopped run. The first failure after the messages, or
// kCancelled when stopped.
Error ExtractRecords(const Reporter& reporter, const ExtractionRequest& request,
                     uint64_t* files_written) {
  const PackageState& package = *request.package;
  const DataSource* data = DataOf(package);
  FileSystem& files = *request.files;
  const CancelToken* cancel = request.cancel;
  Selection* selection = request.selection;
  WalkedRecords records;
  Error error = WalkForExtraction(reporter, package.toc, package.toc_length, data,
                                  request.extract_path.c_str(), request.base_name.c_str(),
                                  &records);
  if (!error.ok()) return error;
  if (selection != nullptr) NarrowToSelection(&records, selection);
  if (!request.base_directory) records.root = ResourceDirectoryAt(records.extract_path);
  uint32_t root_code = CreateDirectoryTree(files, records.extract_path);
  std::unique_ptr<Directory> extract_directory;
  if (root_code == 0) {
    DirectoryFailure failure;
    extract_directory = files.OpenDirectory(records.extract_path, &failure);
    root_code = failure.code;
  }
  if (extract_directory == nullptr) {
    return ReportFailure(reporter, ErrorKind::kIo, WindowsCause(root_code),
                         "%s error resource filepath could not be created with error 0x%08x "
                         "\"%ls\".\n",
                         kTag, root_code, records.extract_path.c_str());
  }
  // One run at a time in a resource directory: another would mix its files
  // with this one's under one listing.
  const std::vector<FileIdentity> keep = {
      package.toc_identity, data->file != nullptr ? data->file->Identity() : FileIdentity()};
  LockRequest request_lock;
  request_lock.files = &files;
  request_lock.directory = extract_directory.get();
  request_lock.directory_shown = records.extract_path;
  request_lock.name = records.base_on_disk + L".toc.lock";
  request_lock.guarded_shown = records.root.shown;
  request_lock.tag = kTag;
  request_lock.not_done = "extracted";
  request_lock.keep = keep;
  RunLock lock;
  error = TakeLockFile(reporter, request_lock, &lock);
  if (!error.ok()) return error;

  WriteContext context;
  context.records = &records;
  context.data = data;
  context.extract_directory = extract_directory.get();
  context.cancel = cancel;
  context.resource_prefix =
      request.base_directory ? records.base_on_disk + L"/" : WideString();
  context.keep = keep;
  // Resources that go straight into the extract directory meet the lock file
  // there: a record of its name must not take its place.
  if (!request.base_directory) context.keep.push_back(lock.directory().Look(lock.name()).itself);
  // A selection leaves any listing as it is and writes none: a listing names
  // every resource of a tree, and packaging a tree that lacks some would
  // build a smaller package without a word. Nor does a tree without its
  // base directory have one: the listing names the tree beside it.
  const bool writes_listing =
      selection == nullptr && request.write_listing && request.base_directory;
  NewListing listing;
  listing.path = records.listing_path;
  if (writes_listing) {
    error = StartListing(reporter, *extract_directory, records.base_on_disk + L".toc.data.csv",
                         context.keep, &lock, &listing);
    if (!error.ok()) return error;
  }

  const size_t count = records.record_starts.size();
  Progress progress;
  progress.activity = Activity::kExtracting;
  progress.records_total = count;
  progress.bytes_total = records.bytes_total;
  ReportProgress(reporter, progress);

  // Which records must wait for which is settled before any is written.
  const std::vector<uint32_t> write_after = WriteAfter(count, [&](size_t index) {
    const WalkedRecord walked = NamedRecordAt(records, index);
    return walked.refusal == RecordRefusal::None
               ? NamesOf(walked.name_on_disk, walked.names_directory)
               : RecordNames();  // a refused record touches nothing
  });

  Error first_failure;
  WrittenRecords written(count);
  std::vector<RecordFate> fates(count, RecordFate::kNotDone);
  size_t committed = 0;  // records committed so far
  OrderedWork<RecordOutcome, WorkerState> run;
  run.count = count;
  // Each thread holds a directory and the file it writes open: no more
  // threads than the process may hold files for.
  run.jobs = std::max(1u, std::min({ResolveJobCount(request.jobs), kMostWriters,
                                    ThreadsForFileHandles(kHandlesPerWriter)}));
  run.window = 8 * size_t{run.jobs};
  run.cancel = cancel;
  // Neighbouring records mostly share a directory, in which the system
  // creates one file at a time: spreading them over the threads keeps each
  // in a directory of its own, wherever the records do not wait for each
  // other.
  run.independent = [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      if (write_after[i] > first) return false;
    }
    return true;
  };
  run.work = [&](size_t index, RecordOutcome& outcome, WorkerState& worker) {
    const MarkWrittenAtEnd mark(&written, index);
    const WalkedRecord walked = RecordToExtractAt(records, index);
    written.WaitWritten(write_after[index]);
    if (!worker.walk) worker.walk.emplace(*context.extract_directory);
    WriteRecord(context, &worker, walked, &outcome);
    outcome.bytes_inside =
        walked.refusal == RecordRefusal::OutsideData ? 0 : walked.record.resource_size;
    fates[index] = outcome.listed    ? RecordFate::kWhole
                   : outcome.stopped ? RecordFate::kRemoved
                                     : RecordFate::kNoFile;
  };
  run.commit = [&](size_t index, RecordOutcome& outcome) {
    committed = index + 1;
    outcome.log.ForwardTo(reporter);
    if (request.record_done) {
      request.record_done(records.record_ordinals[index], ErrorOfRecord(records, index, outcome));
    }
    KeepFirst(&first_failure, outcome.failure);
    if (outcome.listed) ++*files_written;
    if (outcome.listed && writes_listing) {
      listing.pending += outcome.line;
      if (listing.pending.size() >= kListingPiece && !WritePending(&listing)) {
        KeepFirst(&first_failure, ReportFailure(reporter, ErrorKind::kIo, {},
                                        "%s error could not write the listing line of element "
                                        "0x%x to \"%ls\".\n",
                                        kTag, records.record_ordinals[index],
                                        listing.path.c_str()));
      }
    }
    progress.records_done = index + 1;
    progress.bytes_done += outcome.bytes_inside;
    outcome.Reset();
    ReportProgress(reporter, progress);
  };
  if (!RunInOrder(run)) {
    // Stopped before every record was taken: no listing names what is there.
    listing.file.Discard();
    // The records taken beyond the last commit finished or went: every file
    // left whole is counted and told of, and so is every file removed.
    for (size_t index = committed; index < count; ++index) {
      const uint32_t ordinal = records.record_ordinals[index];
      if (fates[index] == RecordFate::kWhole) {
        ++*files_written;
        if (request.record_done) request.record_done(ordinal, Error());
      } else if (fates[index] == RecordFate::kRemoved && request.record_done) {
        request.record_done(ordinal, RemovedError(RecordToExtractAt(records, index)));
      }
    }
    return Cancelled();
  }

  if (records.stopped_at != 0) KeepFirst(&first_failure, ReportWalkStopped(reporter, records));
  if (writes_listing) KeepFirst(&first_failure, FinishListing(reporter, &listing));
  return first_failure;
}

}  // namespace

ExtractResult Extract(const Package& package, const ExtractOptions& options) {
  const PackageState& state = StateOf(package);
  RunReporter run(options.messages, options.progress, options.cancel);
  const Reporter& reporter = run.reporter();
  ExtractResult result;
  ExtractionRequest request;
  request.package = &state;
  request.write_listing = options.write_listing;
  request.jobs = options.jobs;
  request.files = options.file_system != nullptr ? options.file_system : &SystemFileSystem();
  request.cancel = run.cancel();
  Error failure = ExtractPathOf(reporter, options.directory, &request.extract_path);
  if (failure.ok()) failure = BaseNameOf(reporter, state, options, &request.base_name);
  Selection selection = SelectionOfBytes(options.only);
  if (options.predicate) {
    const std::vector<Entry>& entries = package.entries();
    selection.keep = [&](uint32_t ordinal) { return options.predicate(entries[ordinal - 1]); };
  }
  if (!options.only.empty() || options.predicate) request.selection = &selection;
  request.base_directory = options.base_directory;
  // Where the records' files go: the directory, then the base directory.
  std::filesystem::path resources = options.directory;
  if (failure.ok() && options.base_directory) {
    resources /= WideToPath(NameOnDisk(request.base_name));
  }
  if (options.on_entry) {
    request.record_done = [&](uint32_t ordinal, const Error& error) {
      const Entry& entry = package.entries()[ordinal - 1];
      options.on_entry(entry, resources / ExtractedPath(entry), error);
    };
  }
  if (failure.ok()) failure = ExtractRecords(reporter, request, &result.files_written);
  const bool listing =
      request.selection == nullptr && options.write_listing && options.base_directory;
  result.error = run.ErrorOf(failure, listing ? "Interrupted: the extraction is incomplete and "
                                                "has no listing file.\n"
                                              : "Interrupted: the extraction is incomplete.\n");
  if (!options.only.empty() && selection.narrowed) result.pattern_matches = selection.matched;
  result.messages = run.TakeMessages();
  return result;
}

}  // namespace morvale
