// Extraction: each resource of a package to a file of its own below the
// extract path, and one listing line for every resource written whole. The
// records are planned and written on a pool of threads; their messages and
// listing lines are taken in record order on the calling thread.
#include "morvale/ops/extract.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvale/ops/extract_plan.h"
#include "morvale/support/parallel.h"
#include "morvale/support/paths.h"
#include "morvale/support/platform.h"
#include "morvale/support/resource_files.h"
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
struct ListingFile {
  ReplacingFile file;
  WideString path;  // as messages show it
  std::string pending;
  bool whole = true;  // every piece so far reached the file
};

bool WritePending(ListingFile* listing) {
  const bool written =
      listing->file.file().Write(listing->pending.data(), listing->pending.size()) ==
      listing->pending.size();
  listing->pending.clear();
  if (!written) listing->whole = false;
  return written;
}

// Writes out the rest and gives the listing its name; false after the
// message, with the failure noted, and then no listing stands there. A
// listing that missed a piece would have lines cut short or missing, and
// packaging it would build another package: it does not take its name
// either.
bool FinishListing(const Reporter& reporter, ListingFile* listing) {
  WritePending(listing);
  int error_number = 0;
  if (listing->file.Finish() && listing->whole &&
      (error_number = listing->file.Commit()) == 0) {
    return true;
  }
  listing->file.Discard();
  Report(reporter, "%s error could not finish writing file \"%ls\".\n", kTag,
         listing->path.c_str());
  NoteFailure(reporter, ErrorKind::kIo, error_number);
  return false;
}

// Removes an earlier listing and starts the new one under a temporary name,
// so that a run that is stopped leaves no listing at all; false after the
// message, with the failure noted.
bool StartListing(const Reporter& reporter, Directory& directory, std::wstring_view name,
                  const std::vector<FileIdentity>& keep, ListingFile* listing) {
  const DirectoryEntry entry = directory.Look(name);
  for (size_t i = 0; i < keep.size(); ++i) {
    if (SameFile(entry.itself, keep[i]) || SameFile(entry.target, keep[i])) {
      Report(reporter, "%s error listing file \"%ls\" cannot be written as it is the %s.\n",
             kTag, listing->path.c_str(), kKeptFileNames[i]);
      NoteFailure(reporter, ErrorKind::kIo);
      return false;
    }
  }
  int error_number = entry.kind == EntryKind::kDirectory ? DirectoryOpenError()
                                                         : directory.Remove(name);
  if (error_number == 0 && listing->file.Create(directory, name, &error_number)) return true;
  ReportOpenWriteFailure(reporter, listing->path, error_number);
  NoteFailure(reporter, ErrorKind::kIo, error_number);
  return false;
}

// What writing one record came to, kept until it is taken in record order.
struct RecordOutcome {
  MessageLog log;
  bool failed = false;
  ErrorKind failure = ErrorKind::kIo;  // what kind, when it failed
  bool listed = false;  // written whole: `line` goes to the listing
  bool stopped = false;  // its file was removed part-written as the run stopped
  std::string line;
  uint32_t bytes_inside = 0;  // of the DATA, for the progress
};

// What a record's writing left, kept for every record taken, so that a run
// that stops can still tell the records taken beyond its last commit.
enum class RecordFate : uint8_t { kNotDone, kWhole, kRemoved, kNoFile };

// What one thread keeps from record to record.
struct WorkerState {
  std::optional<DirectoryWalk> walk;  // below the extract directory
  std::vector<uint8_t> buffer;        // for copies the system cannot make itself
};

// What every record's writing shares.
struct WriteContext {
  const ExtractionPlan* plan;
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
// after the message, with the failure noted where it has a system code.
Directory* EnterRecordDirectory(const WriteContext& context, WorkerState* worker,
                                const PlannedRecord& planned, const Reporter& reporter) {
  const WideString relative =
      context.resource_prefix + WideString(DirectoryPartOf(planned.name_on_disk));
  DirectoryFailure failure;
  size_t failed_end = 0;
  Directory* directory = nullptr;
  if (PathFitsTheSystem(planned.directory)) {
    directory = worker->walk->Enter(relative, true, &failure, &failed_end);
  } else {
    failure.code = 206;  // ERROR_FILENAME_EXCED_RANGE
  }
  if (directory != nullptr) return directory;
  if (failure.link) {
    Report(reporter, "%s error TOC resource package file element 0x%x cannot be extracted as "
           "\"%ls%ls\" is a link, and no link below the extract path is followed.\n",
           kTag, planned.ordinal, context.plan->extract_path.c_str(),
           relative.substr(0, failed_end).c_str());
  } else if (failure.not_directory && failed_end == WithoutTrailingSeparators(relative)) {
    // A file where the record's own directory should be: the file cannot be
    // created below it.
    ReportOpenWriteFailure(reporter, planned.open_path, kErrnoNotFound);
    NoteFailure(reporter, ErrorKind::kIo, kErrnoNotFound);
  } else {
    Report(reporter, "%s error TOC resource package file element 0x%x cannot be extracted as the "
           "directory the resource is to be placed at could not be created with error 0x%08x "
           "\"%ls\".\n",
           kTag, planned.ordinal, failure.code, planned.directory.c_str());
    NoteFailure(reporter, ErrorKind::kIo, static_cast<int>(failure.code));
  }
  return nullptr;
}

void WriteRecord(const WriteContext& context, WorkerState* worker, const PlannedRecord& planned,
                 RecordOutcome* outcome) {
  const Reporter& reporter = outcome->log.reporter();
  if (planned.refusal != RecordRefusal::None) {
    ReportRefusal(reporter, *context.plan, planned);
    outcome->failed = true;
    outcome->failure = ErrorKind::kFormat;
    return;
  }
  Directory* directory = EnterRecordDirectory(context, worker, planned, reporter);
  if (directory == nullptr) {
    outcome->failed = true;
    return;
  }
  // A name of a directory describes no file: the message an open of it
  // gives, and the result stays as it is.
  if (planned.names_directory) {
    ReportOpenWriteFailure(reporter, planned.open_path, DirectoryOpenError());
    return;
  }
  const std::wstring_view file_name = FilePartOf(planned.name_on_disk);
  if (!PathFitsTheSystem(planned.open_path)) {
    ReportOpenWriteFailure(reporter, planned.open_path, kErrnoNameTooLong);
    NoteFailure(reporter, ErrorKind::kIo, kErrnoNameTooLong);
    outcome->failed = true;
    return;
  }
  NewFile created =
      CreateFileAnew(*directory, file_name, reporter, planned.open_path, context.keep);
  if (created.kept != nullptr) {
    Report(reporter, "%s error TOC resource package file element 0x%x cannot be extracted as its "
           "file \"%ls\" is the %s.\n",
           kTag, planned.ordinal, planned.open_path.c_str(),
           kKeptFileNames[created.kept - context.keep.data()]);
    outcome->failed = true;
    return;
  }
  if (created.file == nullptr) {
    outcome->failed = true;
    return;
  }
  const ItemResource& record = planned.record;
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
    Report(reporter, "%s error did not write whole file (whole 0x%08x) (written 0x%08x) (file "
           "\"%ls\").\n",
           "WriteBufferToFile", record.resource_size, static_cast<unsigned>(written),
           planned.open_path.c_str());
    // No truncated file stands under the resource's name.
    created.file->Close();
    directory->Remove(file_name);
    outcome->failed = true;
    return;
  }
  if (!created.file->Close()) {
    Report(reporter, "%s error could not finish writing file \"%ls\".\n", kTag,
           planned.open_path.c_str());
    directory->Remove(file_name);
    outcome->failed = true;
    return;
  }
  outcome->listed = true;
  outcome->line = ListingLineOf(planned);
}

// The error of a record whose file a stopped run removed part-written.
Error RemovedError(const PlannedRecord& planned) {
  return {ErrorKind::kCancelled, 0,
          FormatNarrow("%s error TOC resource package file element 0x%x was being extracted as "
                       "the run stopped, and its file \"%ls\" was removed.\n",
                       kTag, planned.ordinal, planned.open_path.c_str())};
}

// What the outcome of the record at `index` tells of it for
// ExtractionExtras::record_done: kNone for a file written whole, else why
// there is none, in its messages (taken before they are forwarded).
Error ErrorOfRecord(const ExtractionPlan& plan, size_t index, const RecordOutcome& outcome) {
  if (outcome.listed) return {};
  if (outcome.stopped) return RemovedError(PlanRecord(plan, index));
  // A name of a directory is no failure of the run, but it has no file.
  return {outcome.failed ? outcome.failure : ErrorKind::kIo, outcome.log.system_code(),
          outcome.log.text()};
}

}  // namespace

bool ExtractResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                            const DataSource* data, const wchar_t* extract_path,
                            const wchar_t* toc_base_name, unsigned jobs,
                            const FileIdentity& toc_file, Selection* selection,
                            FileSystem& files, const CancelToken* cancel, bool write_listing,
                            uint64_t* files_written, const ExtractionExtras& extras) {
  ExtractionPlan plan;
  if (!PlanExtraction(reporter, toc, toc_length, data, extract_path, toc_base_name, &plan)) {
    NoteFailure(reporter, ErrorKind::kFormat);
    return false;
  }
  if (selection != nullptr) NarrowToSelection(&plan, selection);
  if (!extras.base_directory) plan.root = ResourceDirectoryAt(plan.extract_path);
  uint32_t root_code = CreateDirectoryTree(files, plan.extract_path);
  std::unique_ptr<Directory> extract_directory;
  if (root_code == 0) extract_directory = files.OpenDirectory(plan.extract_path, &root_code);
  if (extract_directory == nullptr) {
    Report(reporter, "%s error resource filepath could not be created with error 0x%08x \"%ls\".\n",
           kTag, root_code, plan.extract_path.c_str());
    NoteFailure(reporter, ErrorKind::kIo, static_cast<int>(root_code));
    return false;
  }
  // One run at a time in a resource directory: another would mix its files
  // with this one's under one listing. Where no lock can be made, nothing
  // else can be either, and what follows says why.
  bool in_use = false;
  int lock_error = 0;
  const WideString lock_name = plan.base_on_disk + L".toc.lock";
  const std::unique_ptr<FileLock> lock = extract_directory->Lock(lock_name, &in_use, &lock_error);
  if (in_use) {
    Report(reporter, "%s error \"%ls\" is in use by another run of the program (lock file "
           "\"%ls%ls.toc.lock\"), so nothing is extracted.\n",
           kTag, plan.root.shown.c_str(), plan.extract_path.c_str(), plan.base_name.c_str());
    NoteFailure(reporter, ErrorKind::kIo);
    return false;
  }

  WriteContext context;
  context.plan = &plan;
  context.data = data;
  context.extract_directory = extract_directory.get();
  context.cancel = cancel;
  context.resource_prefix = extras.base_directory ? plan.base_on_disk + L"/" : WideString();
  context.keep = {toc_file, data->file != nullptr ? data->file->Identity() : FileIdentity()};
  // Resources that go straight into the extract directory meet the lock file
  // there: a record of its name must not take its place.
  if (!extras.base_directory && lock != nullptr) {
    context.keep.push_back(extract_directory->Look(lock_name).itself);
  }
  // A selection leaves any listing as it is and writes none: a listing names
  // every resource of a tree, and packaging a tree that lacks some would
  // build a smaller package without a word. Nor does a tree without its
  // base directory have one: the listing names the tree beside it.
  const bool writes_listing = selection == nullptr && write_listing && extras.base_directory;
  ListingFile listing;
  listing.path = plan.listing_path;
  if (writes_listing && !StartListing(reporter, *extract_directory,
                                      plan.base_on_disk + L".toc.data.csv", context.keep,
                                      &listing)) {
    return false;
  }

  const size_t count = plan.record_starts.size();
  Progress progress;
  progress.activity = Activity::kExtracting;
  progress.records_total = count;
  progress.bytes_total = plan.bytes_total;
  ReportProgress(reporter, progress);

  // Which records must wait for which is settled before any is written.
  const std::vector<uint32_t> write_after = WriteAfter(count, [&](size_t index) {
    const PlannedRecord planned = PlanRecordNames(plan, index);
    return planned.refusal == RecordRefusal::None
               ? NamesOf(planned.name_on_disk, planned.names_directory)
               : RecordNames();  // a refused record touches nothing
  });

  bool result = true;
  WrittenRecords written(count);
  std::vector<RecordFate> fates(count, RecordFate::kNotDone);
  size_t committed = 0;  // records committed so far
  OrderedWork<RecordOutcome, WorkerState> run;
  run.count = count;
  // Each thread holds a directory and the file it writes open: no more
  // threads than the process may hold files for.
  run.jobs = std::max(1u, std::min({ResolveJobCount(jobs), kMostWriters,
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
    const PlannedRecord planned = PlanRecord(plan, index);
    written.WaitWritten(write_after[index]);
    if (!worker.walk) worker.walk.emplace(*context.extract_directory);
    WriteRecord(context, &worker, planned, &outcome);
    outcome.bytes_inside =
        planned.refusal == RecordRefusal::OutsideData ? 0 : planned.record.resource_size;
    fates[index] = outcome.listed    ? RecordFate::kWhole
                   : outcome.stopped ? RecordFate::kRemoved
                                     : RecordFate::kNoFile;
  };
  run.commit = [&](size_t index, RecordOutcome& outcome) {
    committed = index + 1;
    const Error done = extras.record_done ? ErrorOfRecord(plan, index, outcome) : Error();
    outcome.log.ForwardTo(reporter);
    if (extras.record_done) extras.record_done(plan.record_ordinals[index], done);
    if (outcome.failed) {
      NoteFailure(reporter, outcome.failure);
      result = false;
    }
    if (outcome.listed && files_written != nullptr) ++*files_written;
    if (outcome.listed && writes_listing) {
      listing.pending += outcome.line;
      if (listing.pending.size() >= kListingPiece && !WritePending(&listing)) {
        Report(reporter, "%s error could not write the listing line of element 0x%x to \"%ls\".\n",
               kTag, plan.record_ordinals[index], listing.path.c_str());
        NoteFailure(reporter, ErrorKind::kIo);
        result = false;
      }
    }
    outcome.failed = false;
    outcome.listed = false;
    outcome.stopped = false;
    outcome.line.clear();
    progress.records_done = index + 1;
    progress.bytes_done += outcome.bytes_inside;
    ReportProgress(reporter, progress);
  };
  if (!RunInOrder(run)) {
    // Stopped before every record was taken: no listing names what is there.
    listing.file.Discard();
    // The records taken beyond the last commit finished or went: every file
    // left whole is counted and told of, and so is every file removed.
    for (size_t index = committed; index < count; ++index) {
      const uint32_t ordinal = plan.record_ordinals[index];
      if (fates[index] == RecordFate::kWhole) {
        if (files_written != nullptr) ++*files_written;
        if (extras.record_done) extras.record_done(ordinal, Error());
      } else if (fates[index] == RecordFate::kRemoved && extras.record_done) {
        extras.record_done(ordinal, RemovedError(PlanRecord(plan, index)));
      }
    }
    return false;
  }

  if (plan.stopped_at != 0) {
    ReportWalkStopped(reporter, plan);
    NoteFailure(reporter, ErrorKind::kFormat);
    result = false;
  }
  if (writes_listing && !FinishListing(reporter, &listing)) result = false;
  return result;
}

}  // namespace morvale
