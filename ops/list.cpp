// Listing: each record of a package as a line of standard output, from the
// same records that extraction writes from, with the SHA-256 of each
// resource in front where asked. Blocks of records are made into lines on a
// pool of threads and reported in record order on the calling thread.
#include "morvale/list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "morvale/ops/walked_records.h"
#include "morvale/support/digest.h"
#include "morvale/support/parallel.h"
#include "package_state.h"
#include "run_reporter.h"

namespace morvale {

namespace {

// Records made into lines by one piece of work.
constexpr size_t kRecordsPerBlock = 1024;
// With digests, a block also ends once its resources hold this many bytes,
// so that the threads share the reading however the sizes fall.
constexpr uint64_t kBytesPerBlock = 4 * 1024 * 1024;
// Threads that read and digest resources at most, however many are asked
// for: each holds a buffer of a piece.
constexpr unsigned kMostReaders = 64;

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
  uint64_t lines = 0;
};

// What one thread keeps from block to block: the buffer it reads resources
// through.
struct ListWorker {
  std::vector<uint8_t> buffer;
};

// What every block's lines are made from.
struct ListContext {
  const WalkedRecords* records;
  const PackageState* package;
  const ListOptions* options;
  const CancelToken* cancel;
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

// The SHA-256 of the record's resource into `digest`; false, with the
// failure after its message, when it cannot be had (or the run stops).
bool DigestRecord(const ListContext& context, const Reporter& reporter, const WalkedRecord& walked,
                  ListWorker* worker, Sha256Digest* digest, Error* failure) {
  const ItemResource& record = walked.record;
  uint32_t read = 0;
  const RangeDigest outcome =
      Sha256OfRange(context.package->data, record.resource_offset, record.resource_size,
                    &worker->buffer, digest->data(), &read, context.cancel);
  switch (outcome) {
    case RangeDigest::kDone: return true;
    case RangeDigest::kCancelled: return false;  // the run says so once it has ended
    case RangeDigest::kShortRead:
      KeepFirst(failure, ReportFailure(reporter, ErrorKind::kIo, {},
                                       "%s error did not read whole resource of element 0x%x "
                                       "(whole 0x%08x) (read 0x%08x) (file \"%ls\").\n",
                                       kListingVoice.tag, walked.ordinal, record.resource_size,
                                       read, context.package->data_shown.c_str()));
      return false;
    case RangeDigest::kCryptoFailed: break;
  }
  KeepFirst(failure, ReportFailure(reporter, ErrorKind::kCrypto, {},
                                   "%s error the SHA-256 of element 0x%x could not be "
                                   "calculated.\n",
                                   kListingVoice.tag, walked.ordinal));
  return false;
}

// Appends the line of `walked` (whose digest is `digest`, or null) to `text`.
void AppendLine(const ListOptions& options, const WalkedRecord& walked,
                const Sha256Digest* digest, std::string* text) {
  const ItemResource& record = walked.record;
  if (options.format) {
    ListedRecord listed;
    listed.ordinal = walked.ordinal;
    listed.raw_path = std::string_view(reinterpret_cast<const char*>(record.path),
                                       record.path_length);
    listed.name = walked.cleaned_name;
    listed.size = record.resource_size;
    listed.offset = record.resource_offset;
    listed.class_object_type_node = record.class_object_type_node;
    listed.flag = record.flag;
    listed.sha256 = digest;
    options.format(listed, text);
    return;
  }
  if (digest != nullptr) {
    for (const uint8_t byte : *digest) AppendHex(text, byte, 2);
    text->push_back(',');
  }
  // "0x%08x,0x%08x," and the listing line.
  text->append("0x");
  AppendHex(text, record.resource_size, 8);
  text->append(",0x");
  AppendHex(text, record.resource_offset, 8);
  text->push_back(',');
  AppendListingLineOf(text, walked);
}

void ListBlock(const ListContext& context, size_t first, size_t end, ListWorker* worker,
               BlockMessages* out) {
  out->text.clear();
  out->pieces.clear();
  out->refusal = Error();
  out->lines = 0;
  const WalkedRecords& records = *context.records;
  const Reporter collect{[out](std::string_view message) {
                           out->text.append(message);
                           out->pieces.push_back({out->text.size(), false});
                         },
                         nullptr};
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
    Sha256Digest digest;
    if (context.options->digest &&
        !DigestRecord(context, collect, walked, worker, &digest, &out->refusal)) {
      if (context.cancel->cancelled()) return;
      continue;
    }
    AppendLine(*context.options, walked, context.options->digest ? &digest : nullptr,
               &out->text);
    ++out->lines;
    if (!out->pieces.empty() && out->pieces.back().lines) {
      out->pieces.back().end = out->text.size();
    } else {
      out->pieces.push_back({out->text.size(), true});
    }
  }
}

// Where each block of records starts, and the end: kRecordsPerBlock records
// a block, and with digests fewer where their resources reach
// kBytesPerBlock.
std::vector<size_t> BlockStarts(const WalkedRecords& records, bool digest) {
  const size_t count = records.record_starts.size();
  std::vector<size_t> starts;
  size_t in_block = 0;
  uint64_t bytes = 0;
  for (size_t index = 0; index < count; ++index) {
    if (in_block == 0) starts.push_back(index);
    ++in_block;
    if (digest) bytes += RecordOf(records, index).resource_size;
    if (in_block == kRecordsPerBlock || bytes >= kBytesPerBlock) {
      in_block = 0;
      bytes = 0;
    }
  }
  starts.push_back(count);
  return starts;
}

// Lists the records of the TOC as ListOptions says, made into lines on
// `jobs` threads (0: one per processor) and handed over in record order; a
// reporter that takes listed lines gets them up to a thousand at a time.
// The first failure after the messages, or kCancelled when stopped.
Error ListRecords(const Reporter& reporter, const PackageState& package,
                  const ListOptions& options, Selection* selection, const CancelToken* cancel,
                  uint64_t* listed) {
  if (options.digest && !package.has_data) {
    return ReportFailure(reporter, ErrorKind::kInvalidArgument, {},
                         "%s error the resources cannot be digested as the package was opened "
                         "without a DATA file.\n",
                         kListingVoice.tag);
  }
  WalkedRecords records;
  Error error =
      WalkForListing(reporter, package.toc, package.toc_length, DataOf(package), &records);
  if (!error.ok()) return error;
  if (selection != nullptr) NarrowToSelection(&records, selection);

  const ListContext context{&records, &package, &options, cancel};
  const std::vector<size_t> starts = BlockStarts(records, options.digest);
  OrderedWork<BlockMessages, ListWorker> run;
  run.count = starts.size() - 1;
  run.jobs = options.digest ? std::min(ResolveJobCount(options.jobs), kMostReaders)
                            : ResolveJobCount(options.jobs);
  run.work = [&](size_t block, BlockMessages& messages, ListWorker& worker) {
    ListBlock(context, starts[block], starts[block + 1], &worker, &messages);
  };
  run.commit = [&](size_t, const BlockMessages& messages) {
    HandOver(reporter, messages);
    KeepFirst(&error, messages.refusal);
    *listed += messages.lines;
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
  ListResult result;
  const Error failure =
      ListRecords(reporter, state, options, picked, run.cancel(), &result.records_listed);
  result.error = run.ErrorOf(failure, "Interrupted: the listing is incomplete.\n");
  if (picked != nullptr && selection.narrowed) result.pattern_matches = selection.matched;
  result.messages = run.TakeMessages();
  return result;
}

}  // namespace morvale
