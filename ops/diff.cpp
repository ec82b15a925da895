// The diff of two packages: both TOCs walked and narrowed to the same
// patterns, their records paired by cleaned name, and every pair compared
// on a pool of threads: resources of one size byte by byte, and the SHA-256
// of each side taken only for the records that changed. The changes are
// taken in order on the calling thread: the first package's records in its
// record order, then those only the second holds.
#include "morvale/diff.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "morvale/ops/walked_records.h"
#include "morvale/support/digest.h"
#include "morvale/support/parallel.h"
#include "package_state.h"
#include "run_reporter.h"

namespace morvale {

const char* ChangeKindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kChanged: return "changed";
    case ChangeKind::kAttributes: return "attributes";
    case ChangeKind::kRemoved: return "removed";
    case ChangeKind::kAdded: return "added";
  }
  return "";
}

namespace {

constexpr const char* kTag = "DiffResourcePackages";

// Items compared by one piece of work: this many, or fewer where their
// resources reach kBytesPerBlock, so that the threads share the reading.
constexpr size_t kItemsPerBlock = 1024;
constexpr uint64_t kBytesPerBlock = 4 * 1024 * 1024;
// Each resource of a pair is read this much at a time.
constexpr uint32_t kComparePiece = 256 * 1024;
// Threads that read at most, however many are asked for: each holds two
// buffers of a piece.
constexpr unsigned kMostReaders = 64;

// One package as the diff takes it: its records, walked in the diff's voice
// and narrowed to the patterns.
struct Side {
  const PackageState* package = nullptr;
  const std::vector<Entry>* entries = nullptr;
  std::string which;  // ` "b.toc"`, after "TOC resource package file"
  WalkVoice voice{};
  WalkedRecords records;
};

// A record of the first package with its partner in the second, or a
// record of either alone.
struct Item {
  const Entry* first = nullptr;
  const Entry* second = nullptr;
};

// What one block of items came to, kept until it is taken in order.
struct BlockOutcome {
  MessageLog log;
  Error failure;
  std::vector<Change> changes;
};

// What one thread keeps from block to block: the buffers it reads through.
struct CompareWorker {
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
};

struct CompareContext {
  const Side* first;
  const Side* second;
  const std::vector<Item>* items;
  const CancelToken* cancel;
};

// Reports that the resource of `entry` in `side` could be read no further
// than `read` bytes; the failure.
Error ReportShortRead(const Reporter& reporter, const Side& side, const Entry& entry,
                      uint32_t read) {
  return ReportFailure(reporter, ErrorKind::kIo, {},
                       "%s error did not read whole resource of element 0x%x (whole 0x%08x) "
                       "(read 0x%08x) (file \"%ls\").\n",
                       kTag, entry.ordinal, entry.size, read, side.package->data_shown.c_str());
}

// The SHA-256 of the resource of `entry` in `side` into `digest`; false,
// after the failure's message, when it cannot be had (or the run stops).
bool DigestOf(const CompareContext& context, const Side& side, const Entry& entry,
              std::vector<uint8_t>* buffer, BlockOutcome* out, Sha256Digest* digest) {
  uint32_t read = 0;
  switch (Sha256OfRange(side.package->data, entry.offset, entry.size, buffer, digest->data(),
                        &read, context.cancel)) {
    case RangeDigest::kDone: return true;
    case RangeDigest::kCancelled: return false;
    case RangeDigest::kShortRead:
      KeepFirst(&out->failure, ReportShortRead(out->log.reporter(), side, entry, read));
      return false;
    case RangeDigest::kCryptoFailed: break;
  }
  KeepFirst(&out->failure,
            ReportFailure(out->log.reporter(), ErrorKind::kCrypto, {},
                          "%s error TOC resource package file%s element 0x%x: the SHA-256 of its "
                          "resource could not be calculated.\n",
                          kTag, side.which.c_str(), entry.ordinal));
  return false;
}

enum class Comparison { kSame, kDifferent, kFailed };

// Whether the two resources of a pair, of one size, hold the same bytes;
// kFailed after the message of one that could not be read whole (or when
// the run stops).
Comparison CompareBytes(const CompareContext& context, const Item& item, CompareWorker* worker,
                        BlockOutcome* out) {
  const uint32_t size = item.first->size;
  const size_t buffer = std::min(size, kComparePiece);
  if (worker->first.size() < buffer) worker->first.resize(buffer);
  if (worker->second.size() < buffer) worker->second.resize(buffer);
  for (uint32_t done = 0; done < size;) {
    if (context.cancel->cancelled()) return Comparison::kFailed;
    const uint32_t piece = std::min(size - done, kComparePiece);
    const size_t got_first = ReadAt(context.first->package->data, uint64_t{item.first->offset} + done,
                                    worker->first.data(), piece);
    const size_t got_second = ReadAt(context.second->package->data,
                                     uint64_t{item.second->offset} + done,
                                     worker->second.data(), piece);
    if (got_first < piece || got_second < piece) {
      const Reporter& reporter = out->log.reporter();
      if (got_first < piece) {
        KeepFirst(&out->failure, ReportShortRead(reporter, *context.first, *item.first,
                                                 done + static_cast<uint32_t>(got_first)));
      }
      if (got_second < piece) {
        KeepFirst(&out->failure, ReportShortRead(reporter, *context.second, *item.second,
                                                 done + static_cast<uint32_t>(got_second)));
      }
      return Comparison::kFailed;
    }
    if (std::memcmp(worker->first.data(), worker->second.data(), piece) != 0) {
      return Comparison::kDifferent;
    }
    done += piece;
  }
  return Comparison::kSame;
}

// The change that `item` makes, if any, into `out`.
void CompareItem(const CompareContext& context, const Item& item, CompareWorker* worker,
                 BlockOutcome* out) {
  Change change;
  change.name = item.first != nullptr ? item.first->name : item.second->name;
  if (item.first == nullptr || item.second == nullptr) {
    const bool removed = item.second == nullptr;
    const Side& side = removed ? *context.first : *context.second;
    ChangeSide only{removed ? *item.first : *item.second, {}};
    if (!DigestOf(context, side, only.entry, &worker->first, out, &only.sha256)) return;
    change.kind = removed ? ChangeKind::kRemoved : ChangeKind::kAdded;
    (removed ? change.first : change.second) = std::move(only);
    out->changes.push_back(std::move(change));
    return;
  }
  Comparison bytes = Comparison::kDifferent;
  if (item.first->size == item.second->size) {
    bytes = CompareBytes(context, item, worker, out);
    if (bytes == Comparison::kFailed) return;
  }
  const bool same_attributes =
      item.first->class_object_type_node == item.second->class_object_type_node &&
      item.first->flag == item.second->flag;
  if (bytes == Comparison::kSame && same_attributes) return;
  ChangeSide first{*item.first, {}};
  ChangeSide second{*item.second, {}};
  if (!DigestOf(context, *context.first, first.entry, &worker->first, out, &first.sha256)) return;
  if (bytes == Comparison::kSame) {
    // The same bytes: the same digest.
    second.sha256 = first.sha256;
  } else if (!DigestOf(context, *context.second, second.entry, &worker->second, out,
                       &second.sha256)) {
    return;
  }
  change.kind = bytes == Comparison::kSame ? ChangeKind::kAttributes : ChangeKind::kChanged;
  change.first = std::move(first);
  change.second = std::move(second);
  out->changes.push_back(std::move(change));
}

// Opens up one side: walked in the diff's voice, narrowed to the patterns
// (their matches added to `matched`), every record picked checked to be
// comparable. The first failure after its message.
Error TakeSide(const Reporter& reporter, const Package& package, const char* ordinal_word,
               const std::vector<std::string>& patterns, std::vector<uint64_t>* matched,
               Side* side) {
  const PackageState& state = StateOf(package);
  side->package = &state;
  side->entries = &package.entries();
  side->which = state.toc_shown.empty()
                    ? FormatNarrow(" of the %s package", ordinal_word)
                    : FormatNarrow(" \"%ls\"", state.toc_shown.c_str());
  side->voice = {kTag, "compare", "compared", side->which.c_str()};
  if (!state.has_data) {
    return ReportFailure(reporter, ErrorKind::kInvalidArgument, {},
                         "%s error TOC resource package file%s cannot be compared without its "
                         "DATA file.\n",
                         kTag, side->which.c_str());
  }
  WalkedRecords& records = side->records;
  Error error = WalkInVoice(reporter, side->voice, state.toc, state.toc_length, DataOf(state),
                            &records);
  if (!error.ok()) return error;
  if (!patterns.empty()) {
    Selection selection = SelectionOfBytes(patterns);
    NarrowToSelection(&records, &selection);
    for (size_t p = 0; p < patterns.size(); ++p) (*matched)[p] += selection.matched[p];
  }
  for (size_t index = 0; index < records.record_ordinals.size(); ++index) {
    const Entry& entry = (*side->entries)[records.record_ordinals[index] - 1];
    if (entry.refusal == Refusal::kOutsideData || entry.refusal == Refusal::kLineEnd) {
      KeepFirst(&error, ReportRefusal(reporter, records, CleanedRecordAt(records, index)));
    }
  }
  if (records.stopped_at != 0) KeepFirst(&error, ReportWalkStopped(reporter, records));
  return error;
}

// The items to compare, in the order their changes are given: each record
// of the first package with the record of its name and rank in the second,
// then the second's records that found no partner.
std::vector<Item> PairUp(const Side& first, const Side& second) {
  auto entry_at = [](const Side& side, size_t index) {
    return &(*side.entries)[side.records.record_ordinals[index] - 1];
  };
  const size_t second_count = second.records.record_ordinals.size();
  // For each name of the second, its records in order, and how many of
  // them the first has taken.
  struct Named {
    std::vector<uint32_t> indexes;
    size_t taken = 0;
  };
  std::unordered_map<std::string_view, Named> by_name;
  by_name.reserve(second_count);
  for (size_t i = 0; i < second_count; ++i) {
    by_name[entry_at(second, i)->name].indexes.push_back(static_cast<uint32_t>(i));
  }
  std::vector<bool> paired(second_count, false);
  std::vector<Item> items;
  items.reserve(first.records.record_ordinals.size() + second_count);
  for (size_t i = 0; i < first.records.record_ordinals.size(); ++i) {
    Item item;
    item.first = entry_at(first, i);
    const auto found = by_name.find(item.first->name);
    if (found != by_name.end() && found->second.taken < found->second.indexes.size()) {
      const uint32_t partner = found->second.indexes[found->second.taken++];
      item.second = entry_at(second, partner);
      paired[partner] = true;
    }
    items.push_back(item);
  }
  for (size_t i = 0; i < second_count; ++i) {
    if (!paired[i]) items.push_back({nullptr, entry_at(second, i)});
  }
  return items;
}

// Where each block of items starts, and the end.
std::vector<size_t> BlockStarts(const std::vector<Item>& items) {
  std::vector<size_t> starts;
  size_t in_block = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (in_block == 0) starts.push_back(i);
    ++in_block;
    bytes += uint64_t{items[i].first != nullptr ? items[i].first->size : 0} +
             (items[i].second != nullptr ? items[i].second->size : 0);
    if (in_block == kItemsPerBlock || bytes >= kBytesPerBlock) {
      in_block = 0;
      bytes = 0;
    }
  }
  starts.push_back(items.size());
  return starts;
}

// Compares the packages as Diff says, handing each change to `take`. The
// first failure after the messages, or kCancelled when stopped.
Error Compare(const Reporter& reporter, const Package& first_package,
              const Package& second_package, const DiffOptions& options,
              const CancelToken* cancel, const std::function<void(Change&&)>& take,
              DiffResult* result) {
  std::vector<uint64_t> matched(options.only.size(), 0);
  Side first;
  Side second;
  Error error = TakeSide(reporter, first_package, "first", options.only, &matched, &first);
  KeepFirst(&error, TakeSide(reporter, second_package, "second", options.only, &matched, &second));
  if (!error.ok()) return error;
  result->pattern_matches = std::move(matched);

  const std::vector<Item> items = PairUp(first, second);
  const std::vector<size_t> starts = BlockStarts(items);
  const CompareContext context{&first, &second, &items, cancel};
  OrderedWork<BlockOutcome, CompareWorker> run;
  run.count = starts.size() - 1;
  run.jobs = std::min(ResolveJobCount(options.jobs), kMostReaders);
  run.cancel = cancel;
  run.work = [&](size_t block, BlockOutcome& out, CompareWorker& worker) {
    out.log.Clear();
    out.failure = Error();
    out.changes.clear();
    for (size_t i = starts[block]; i < starts[block + 1]; ++i) {
      if (cancel->cancelled()) return;
      CompareItem(context, items[i], &worker, &out);
    }
  };
  run.commit = [&](size_t, BlockOutcome& out) {
    out.log.ForwardTo(reporter);
    KeepFirst(&error, out.failure);
    for (Change& change : out.changes) take(std::move(change));
  };
  if (!RunInOrder(run)) return Cancelled();
  return error;
}

}  // namespace

DiffResult Diff(const Package& first, const Package& second, const DiffOptions& options) {
  RunReporter run(options.messages, nullptr, options.cancel);
  DiffResult result;
  const std::function<void(Change&&)> take = [&](Change&& change) {
    ++result.change_count;
    if (options.changes) {
      options.changes(change);
    } else {
      result.changes.push_back(std::move(change));
    }
  };
  const Error failure =
      Compare(run.reporter(), first, second, options, run.cancel(), take, &result);
  result.error = run.ErrorOf(failure, "Interrupted: the comparison is incomplete.\n");
  result.messages = run.TakeMessages();
  return result;
}

}  // namespace morvale
