// Extraction: each resource of a package to a file of its own below the
// extract path, and one listing line for every resource written whole. The
// records are planned and written on a pool of threads; their messages and
// listing lines are taken in record order on the calling thread.
#include "morvale/ops/extract.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "morvale/ops/extract_plan.h"
#include "morvale/support/parallel.h"
#include "morvale/support/platform.h"
#include "write_order.h"

namespace morvale {

namespace {

constexpr const char* kTag = "ExtractResourcePackage";

// The listing is written in pieces of about this size.
constexpr size_t kListingPiece = 8192;

// Threads that write resource files at most, however many are asked for:
// each holds a file open, and each slot of the run a record's outcome.
constexpr unsigned kMostWriters = 64;

// What the files of an extraction must not become, in the order of `keep`.
const char* const kKeptFileNames[] = {"TOC file being read", "DATA file being read",
                                      "listing file being written"};

// The listing file, written from the calling thread as records are taken.
struct ListingFile {
  NativeFile file;
  WideString path;
  std::string pending;
};

bool WritePending(ListingFile* listing) {
  const bool whole = WriteFileAll(listing->file, listing->pending.data(),
                                  listing->pending.size()) == listing->pending.size();
  listing->pending.clear();
  return whole;
}

// Writes out the rest and closes the listing; false after the message.
bool FinishListing(const Reporter& reporter, ListingFile* listing) {
  const bool written = WritePending(listing);
  if (listing->file.Close() && written) return true;
  Report(reporter, "%s error could not finish writing file \"%ls\".\n", kTag,
         listing->path.c_str());
  return false;
}

// What writing one record came to, kept until it is taken in record order.
struct RecordOutcome {
  MessageLog log;
  bool failed = false;
  bool listed = false;  // written whole: `line` goes to the listing
  std::string line;
  uint32_t bytes_inside = 0;  // of the DATA, for the progress
};

// What one thread keeps from record to record.
struct WorkerState {
  WideString created_directory;  // the directory it created last
  std::vector<uint8_t> buffer;   // for copies the system cannot make itself
};

// What every record's writing shares.
struct WriteContext {
  const ExtractionPlan* plan;
  const DataSource* data;
  std::vector<FileIdentity> keep;  // the TOC, the DATA and the listing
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

// Creates `directory` unless this thread created it a moment ago, for the
// record before: records mostly share their directory with it. Nothing
// removes a directory during a run, so one that was created stays.
uint32_t CreateRecordDirectory(WorkerState* worker, const WideString& directory) {
  if (worker->created_directory == directory) return 0;
  const uint32_t code = CreateDirectoryTree(directory);
  if (code == 0) worker->created_directory = directory;
  return code;
}

void WriteRecord(const WriteContext& context, WorkerState* worker, const PlannedRecord& planned,
                 RecordOutcome* outcome) {
  const Reporter& reporter = outcome->log.reporter();
  if (planned.refusal != RecordRefusal::None) {
    ReportRefusal(reporter, *context.plan, planned);
    outcome->failed = true;
    return;
  }
  const uint32_t code = CreateRecordDirectory(worker, planned.system_directory);
  if (code != 0) {
    Report(reporter, "%s error TOC resource package file element 0x%x cannot be extracted as the "
           "directory the resource is to be placed at could not be created with error 0x%08x "
           "\"%ls\".\n",
           kTag, planned.ordinal, code, planned.directory.c_str());
    outcome->failed = true;
    return;
  }
  // A name of a directory describes no file: the message an open of it
  // gives, and the result stays as it is.
  if (planned.names_directory) {
    ReportOpenWriteFailure(reporter, planned.open_path, DirectoryOpenError());
    return;
  }
  NewFile created = CreateFileAnew(reporter, planned.open_path, context.keep);
  if (created.kept != nullptr) {
    Report(reporter, "%s error TOC resource package file element 0x%x cannot be extracted as its "
           "file \"%ls\" is the %s.\n",
           kTag, planned.ordinal, planned.open_path.c_str(),
           kKeptFileNames[created.kept - context.keep.data()]);
    outcome->failed = true;
    return;
  }
  if (!created.file.is_open()) {
    outcome->failed = true;
    return;
  }
  const ItemResource& record = planned.record;
  const uint64_t written =
      CopyToFile(*context.data, record.resource_offset, record.resource_size, created.file,
                 &worker->buffer);
  if (written < record.resource_size) {
    Report(reporter, "%s error did not write whole file (whole 0x%08x) (written 0x%08x) (file "
           "\"%ls\").\n",
           "WriteBufferToFile", record.resource_size, static_cast<unsigned>(written),
           planned.open_path.c_str());
    outcome->failed = true;
    return;
  }
  if (!created.file.Close()) {
    Report(reporter, "%s error could not finish writing file \"%ls\".\n", kTag,
           planned.open_path.c_str());
    outcome->failed = true;
    return;
  }
  outcome->listed = true;
  outcome->line = ListingLineOf(planned);
}

}  // namespace

bool ExtractResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                            const DataSource* data, const wchar_t* extract_path,
                            const wchar_t* toc_base_name, unsigned jobs,
                            const FileIdentity& toc_file, Selection* selection) {
  ExtractionPlan plan;
  if (!PlanExtraction(reporter, toc, toc_length, data, extract_path, toc_base_name, &plan)) {
    return false;
  }
  if (selection != nullptr) NarrowToSelection(&plan, selection);
  const uint32_t root_code = CreateDirectoryTree(plan.extract_path);
  if (root_code != 0) {
    Report(reporter, "%s error resource filepath could not be created with error 0x%08x \"%ls\".\n",
           kTag, root_code, plan.extract_path.c_str());
    return false;
  }

  WriteContext context;
  context.plan = &plan;
  context.data = data;
  context.keep = {toc_file, data->bytes == nullptr ? IdentifyFile(data->file) : FileIdentity()};
  ListingFile listing;
  listing.path = plan.listing_path;
  {
    NewFile created = CreateFileAnew(reporter, listing.path, context.keep);
    if (created.kept != nullptr) {
      Report(reporter, "%s error listing file \"%ls\" cannot be written as it is the %s.\n", kTag,
             listing.path.c_str(), kKeptFileNames[created.kept - context.keep.data()]);
      return false;
    }
    if (!created.file.is_open()) return false;
    listing.file = std::move(created.file);
  }
  context.keep.push_back(IdentifyFile(listing.file));

  const size_t count = plan.record_starts.size();
  Progress progress;
  progress.activity = "Extracting resources";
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
  OrderedWork<RecordOutcome, WorkerState> run;
  run.count = count;
  run.jobs = std::min(ResolveJobCount(jobs), kMostWriters);
  run.window = 8 * size_t{run.jobs};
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
    WriteRecord(context, &worker, planned, &outcome);
    outcome.bytes_inside =
        planned.refusal == RecordRefusal::OutsideData ? 0 : planned.record.resource_size;
  };
  run.commit = [&](size_t index, RecordOutcome& outcome) {
    outcome.log.ForwardTo(reporter);
    if (outcome.failed) result = false;
    if (outcome.listed) {
      listing.pending += outcome.line;
      if (listing.pending.size() >= kListingPiece && !WritePending(&listing)) {
        Report(reporter, "%s error could not write the listing line of element 0x%x to \"%ls\".\n",
               kTag, plan.record_ordinals[index], listing.path.c_str());
        result = false;
      }
    }
    outcome.failed = false;
    outcome.listed = false;
    outcome.line.clear();
    progress.records_done = index + 1;
    progress.bytes_done += outcome.bytes_inside;
    ReportProgress(reporter, progress);
  };
  RunInOrder(run);

  if (plan.stopped_at != 0) {
    ReportWalkStopped(reporter, plan);
    FinishListing(reporter, &listing);
    return false;
  }
  if (!FinishListing(reporter, &listing)) result = false;
  return result;
}

}  // namespace morvale
