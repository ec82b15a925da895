// Listing: each record of a package as a line of standard output, from the
// same records that extraction writes from. Blocks of records are made into
// lines on a pool of threads and reported in record order on the calling
// thread.
#include "morvale/list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "morvale/ops/walked_records.h"
#include "morvale/support/parallel.h"
#include "package_state.h"
#include "run_reporter.h"

namespace morvale {

namespace {

// Records made into lines by one piece of work.
constexpr size_t kRecordsPerBlock = 1024;

// A stretch of a block's text: one message, or a run of listed lines.
struct BlockPiece {
  size_t end;  // in the block's text, where the next piece starts
  bool lines;
};

// What one block prints, one piece after another in `text`, and the first
// refusal of a record among them, which fails the listing.
struct BlockMessages {
  std::string text;
  std::vector<BlockPiece> pieces;
  Error refusal;
};

// Hands a block's pieces to the reporter in order: each message to
// `message`, each run of listed lines to `listed_lines`.
void HandOver(const Reporter& reporter, const BlockMessages& block) {
  const std::string_view text(block.text);
  size_t start = 0;
  for (const BlockPiece& piece : block.pieces) {
    const std::string_view bytes = text.substr(start, piece.end - start);
    start = piece.end;
    if (!piece.lines) {
      if (reporter.message) reporter.message(bytes);
    } else {
      reporter.listed_lines(bytes);
    }
  }
}

void ListBlock(const WalkedRecords& records, size_t block, BlockMessages* out) {
  out->text.clear();
  out->pieces.clear();
  out->refusal = Error();
  const Reporter collect{[out](std::string_view message) {
                           out->text.append(message);
                           out->pieces.push_back({out->text.size(), false});
                         },
                         nullptr};
  const size_t first = block * kRecordsPerBlock;
  const size_t end = std::min(first + kRecordsPerBlock, records.record_starts.size());
  for (size_t index = first; index < end; ++index) {
    const WalkedRecord walked = CleanedRecordAt(records, index);
    if (walked.refusal != RecordRefusal::None) {
      KeepFirst(&out->refusal, ReportRefusal(collect, records, walked));
      continue;
    }
    // Extraction writes no file and no listing line for such a record, and
    // the result stays as it is; so here.
    if (walked.names_directory) {
      ReportNamesDirectory(collect, *records.voice, walked.ordinal);
      continue;
    }
    // "0x%08x,0x%08x," and the listing line.
    out->text.append("0x");
    AppendHex(&out->text, walked.record.resource_size, 8);
    out->text.append(",0x");
    AppendHex(&out->text, walked.record.resource_offset, 8);
    out->text.push_back(',');
    AppendListingLineOf(&out->text, walked);
    if (!out->pieces.empty() && out->pieces.back().lines) {
      out->pieces.back().end = out->text.size();
    } else {
      out->pieces.push_back({out->text.size(), true});
    }
  }
}

// Lists the records of the TOC as ListOptions says, made into lines on
// `jobs` threads (0: one per processor) and handed over in record order; a
// reporter that takes listed lines gets them up to a thousand at a time.
// The first failure after the messages, or kCancelled when stopped.
Error ListRecords(const Reporter& reporter, const PackageState& package, unsigned jobs,
                  Selection* selection, const CancelToken* cancel) {
  WalkedRecords records;
  Error error =
      WalkForListing(reporter, package.toc, package.toc_length, DataOf(package), &records);
  if (!error.ok()) return error;
  if (selection != nullptr) NarrowToSelection(&records, selection);

  OrderedWork<BlockMessages> run;
  run.count = (records.record_starts.size() + kRecordsPerBlock - 1) / kRecordsPerBlock;
  run.jobs = ResolveJobCount(jobs);
  run.work = [&](size_t block, BlockMessages& messages, NoWorkerState&) {
    ListBlock(records, block, &messages);
  };
  run.commit = [&](size_t, const BlockMessages& messages) {
    HandOver(reporter, messages);
    KeepFirst(&error, messages.refusal);
  };
  run.cancel = cancel;
  if (!RunInOrder(run)) return Cancelled();
  if (records.stopped_at != 0) KeepFirst(&error, ReportWalkStopped(reporter, records));
  return error;
}

}  // namespace

ListResult List(const Package& package, const ListOptions& options) {
  const PackageState& state = StateOf(package);
  RunReporter run(options.messages, nullptr, options.cancel);
  Reporter reporter = run.reporter();
  reporter.listed_lines = options.lines;
  if (!options.lines) reporter.listed_lines = [](std::string_view) {};
  Selection selection = SelectionOfBytes(options.only);
  Selection* picked = options.only.empty() ? nullptr : &selection;
  const Error failure = ListRecords(reporter, state, options.jobs, picked, run.cancel());
  ListResult result;
  result.error = run.ErrorOf(failure, "Interrupted: the listing is incomplete.\n");
  if (picked != nullptr && selection.narrowed) result.pattern_matches = selection.matched;
  result.messages = run.TakeMessages();
  return result;
}

}  // namespace morvale
