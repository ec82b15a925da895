// Listing: each record of a package as a line of standard output, from the
// same records that extraction writes from. Blocks of records are made into
// lines on a pool of threads and reported in record order on the calling
// thread.
#include "morvale/list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "morvale/ops/list.h"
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
  bool refusal = false;  // a record's refusal, which fails the listing
};

// What one block prints, one piece after another in `text`.
struct BlockMessages {
  std::string text;
  std::vector<BlockPiece> pieces;
  bool refused = false;
};

// Hands a block's pieces to the reporter in order: each message to
// `message`, each run of listed lines to `listed_lines`, or line by line to
// `message` when the reporter does not take runs. A listed line holds no
// line end but its last byte, so a run splits at its line feeds.
void HandOver(const Reporter& reporter, const BlockMessages& block) {
  const std::string_view text(block.text);
  size_t start = 0;
  for (const BlockPiece& piece : block.pieces) {
    const std::string_view bytes = text.substr(start, piece.end - start);
    start = piece.end;
    if (!piece.lines) {
      if (reporter.message) reporter.message(bytes);
      if (piece.refusal) NoteFailure(reporter, ErrorKind::kFormat);
    } else if (reporter.listed_lines) {
      reporter.listed_lines(bytes);
    } else if (reporter.message) {
      for (size_t at = 0; at < bytes.size();) {
        const size_t end = bytes.find('\n', at) + 1;
        reporter.message(bytes.substr(at, end - at));
        at = end;
      }
    }
  }
}

void ListBlock(const WalkedRecords& records, size_t block, BlockMessages* out) {
  out->text.clear();
  out->pieces.clear();
  out->refused = false;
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
      ReportRefusal(collect, records, walked);
      out->pieces.back().refusal = true;
      out->refused = true;
      continue;
    }
    // Extraction writes no file and no listing line for such a record, and
    // the result stays as it is; so here.
    if (walked.names_directory) {
      Report(collect, "%s error TOC resource package file element 0x%x cannot be %s as its path "
             "names a directory, not a file.\n",
             records.voice->tag, walked.ordinal, records.voice->verb_done);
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

}  // namespace

bool ListResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                         const DataSource* data, unsigned jobs, Selection* selection,
                         const CancelToken* cancel) {
  WalkedRecords records;
  if (!WalkForListing(reporter, toc, toc_length, data, &records)) {
    NoteFailure(reporter, ErrorKind::kFormat);
    return false;
  }
  if (selection != nullptr) NarrowToSelection(&records, selection);

  bool result = true;
  OrderedWork<BlockMessages> run;
  run.count = (records.record_starts.size() + kRecordsPerBlock - 1) / kRecordsPerBlock;
  run.jobs = ResolveJobCount(jobs);
  run.work = [&](size_t block, BlockMessages& messages, NoWorkerState&) {
    ListBlock(records, block, &messages);
  };
  run.commit = [&](size_t, const BlockMessages& messages) {
    HandOver(reporter, messages);
    if (messages.refused) result = false;
  };
  run.cancel = cancel;
  if (!RunInOrder(run)) return false;

  if (records.stopped_at != 0) {
    ReportWalkStopped(reporter, records);
    NoteFailure(reporter, ErrorKind::kFormat);
    return false;
  }
  return result;
}

ListResult List(const Package& package, const ListOptions& options) {
  const PackageState& state = StateOf(package);
  RunReporter run(options.messages, nullptr, options.cancel);
  Reporter reporter = run.reporter();
  reporter.listed_lines = options.lines;
  if (!options.lines) reporter.listed_lines = [](std::string_view) {};
  Selection selection = SelectionOfBytes(options.only);
  Selection* picked = options.only.empty() ? nullptr : &selection;
  const bool ok = ListResourcePackage(reporter, state.toc, state.toc_length, DataOf(state),
                                      options.jobs, picked, run.cancel());
  ListResult result;
  result.error = run.ErrorOf(ok, ErrorKind::kFormat, "Interrupted: the listing is incomplete.\n");
  if (picked != nullptr && selection.narrowed) result.pattern_matches = selection.matched;
  result.messages = run.TakeMessages();
  return result;
}

}  // namespace morvale
