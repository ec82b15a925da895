// The integrity check: every rule of the TOC and DATA layout, one message per
// defect, stopping only where the TOC is too short to read on or its identity
// is wrong. Every size derived from header counts is 64-bit, and each area is
// read only after the TOC has been found long enough to hold it. The DATA
// chunks are read by position and digested on several threads; their
// outcomes are reported in chunk order, so the messages do not depend on the
// number of threads.
#include "morvale/verify.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "morvale/ops/package_check.h"
#include "package_state.h"
#include "run_reporter.h"

#include "morvale/format/package_layout.h"
#include "morvale/support/buffer.h"
#include "morvale/support/digest.h"
#include "morvale/support/parallel.h"
#include "morvale/support/report.h"

namespace morvale {

namespace {

constexpr const char* kTag = "VerifyResourcePackage";
constexpr Activity kActivity = Activity::kVerifying;
// The most threads that digest chunks, whatever the job count: each holds a
// chunk buffer, and 128 of them stay within 40 MiB.
constexpr unsigned kMostDigestThreads = 128;
constexpr const char* kCannotParseArrays =
    "Cannot parse HashTypeA, ItemB and ItemResource array.";

// What every step looks at; `ok` falls to false at the first defect.
struct CheckState {
  const Reporter& reporter;  // takes the progress
  const DefectSink& found;
  const uint8_t* toc;
  uint64_t toc_length;
  const DataSource* data;  // null when no DATA file was named
  uint32_t data_length;
  unsigned jobs;
  const KeySet& keys;
  const CancelToken* cancel;  // may be null
  bool ok = true;
};

// Where a defect lies, when it lies at a chunk, a record or a HashTypeD entry.
struct At {
  std::optional<uint32_t> chunk;
  std::optional<uint32_t> record;
  std::optional<uint32_t> hash_type_d;
};

At Chunk(uint32_t index) { return {index, std::nullopt, std::nullopt}; }
At Record(uint32_t ordinal) { return {std::nullopt, ordinal, std::nullopt}; }

// Hands a defect to the sink, its message formatted; the check goes on
// unless the caller stops it.
void Found(CheckState* check, Check what, const At& at, const char* format, ...)
    MORVALE_PRINTF(4, 5);
void Found(CheckState* check, Check what, const At& at, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Defect defect;
  defect.check = what;
  defect.chunk = at.chunk;
  defect.record = at.record;
  defect.hash_type_d = at.hash_type_d;
  defect.message = FormatNarrowV(format, args);
  va_end(args);
  check->ok = false;
  check->found(std::move(defect));
}

// What became of one chunk's digest.
enum class ChunkOutcome : uint8_t { kCorrect, kNotBigEnough, kNotCalculated, kIncorrect };

bool AllZero(const uint8_t* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The last 12 bytes of a 32-byte entry, behind its 20-byte value.
bool HasZeroPadding(const uint8_t* entry) {
  return AllZero(entry + kDigestSize, kHashEntrySize - kDigestSize);
}

// True when the TOC holds `required` bytes; otherwise reports the "smaller
// than expected" message. A required size above 32 bits (only a header count
// no legal TOC can satisfy gives one) prints with all its digits.
bool HasLength(CheckState* check, uint64_t required, const char* what) {
  if (check->toc_length >= required) return true;
  Found(check, Check::kTocEndsEarly, {},
        "%s error TOC resource package file smaller than expected (0x%08llx). %s\n", kTag,
        static_cast<unsigned long long>(required), what);
  return false;
}

// The header up to the record counts: identity, version and size. False
// when the check must stop.
bool CheckHeader(CheckState* check) {
  if (check->toc == nullptr || check->toc_length == 0) {
    Found(check, Check::kTocEmpty, {},
          "%s error cannot verify TOC resource package if not given or empty.\n", kTag);
    return false;
  }
  if (check->toc_length < 4) {
    Found(check, Check::kTocTooSmallForMagic, {},
          "%s error TOC resource package smaller than 4 cannot verify magic header.\n", kTag);
    return false;
  }
  if (!HasMagic(check->toc + kMagicOffset, kMagic)) {
    Found(check, Check::kTocMagic, {},
          "%s error TOC resource package magic header does not match expected \"1rrs\".\n",
          kTag);
    return false;
  }
  if (check->toc_length < 8) {
    Found(check, Check::kTocTooSmallForVersion, {},
          "%s error TOC resource package smaller than 8 cannot verify version.\n", kTag);
    return false;
  }
  if (LoadU32Le(check->toc + kVersionOffset) != kTocVersion) {
    Found(check, Check::kVersion, {},
          "%s error TOC resource package version does not match expected value of 1.\n", kTag);
    return false;
  }
  if (check->toc_length > kLargestTocSize) {
    Found(check, Check::kTocTooLarge, {},
          "%s error TOC resource package file larger than maximum (0x6400000) specified by "
          "game code.\n",
          kTag);
  }
  return HasLength(check, kSmallestTocSize, "Cannot parse header.");
}

// The header's claims about the DATA file: its chunk count and its size.
void CheckDataClaims(CheckState* check, uint32_t chunk_count, uint32_t data_in_use) {
  if (check->data == nullptr) return;
  const uint64_t data_chunks = ChunkCount(check->data_length);
  if (chunk_count != data_chunks) {
    Found(check, Check::kChunkCount, {},
          "%s error TOC resource package numOfData0x50000SizedChunks (0x%x) not expected "
          "value (0x%x).\n",
          kTag, chunk_count, static_cast<uint32_t>(data_chunks));
  }
  if (data_in_use > check->data_length) {
    Found(check, Check::kDataInUse, {},
          "%s error TOC resource package sizeofResourceArrayInData (0x%x) is greater than "
          "size of .DATA resource package (0x%x).\n",
          kTag, data_in_use, check->data_length);
  }
}

// Reads chunk `index` and compares its digest with the HashTypeA entry. A
// chunk that reads short (the file was cut short since it was opened) is one
// the DATA is not big enough for.
ChunkOutcome DigestChunk(const CheckState& check, const TocAreas& areas, uint32_t chunk_count,
                         uint32_t index, uint8_t* buffer) {
  const DataChunk chunk = ChunkOf(check.data_length, chunk_count, index);
  if (ReadAt(*check.data, chunk.offset, buffer, chunk.length) < chunk.length) {
    return ChunkOutcome::kNotBigEnough;
  }
  uint8_t digest[kDigestSize];
  if (!SaltedSha1(check.keys, buffer, chunk.length, digest)) return ChunkOutcome::kNotCalculated;
  const uint8_t* entry = check.toc + areas.hash_type_a + kHashEntrySize * index;
  return std::memcmp(digest, entry, kDigestSize) == 0 ? ChunkOutcome::kCorrect
                                                      : ChunkOutcome::kIncorrect;
}

// How many of the claimed chunks lie inside the DATA: the first ones, since
// every chunk but the last is a whole one.
uint32_t ChunksInside(uint32_t data_length, uint32_t chunk_count) {
  uint32_t inside = std::min(chunk_count, data_length / kDataChunkSize);
  if (inside + 1 == chunk_count) {
    const DataChunk last = ChunkOf(data_length, chunk_count, inside);
    if (HasRange(data_length, last.offset, last.length)) inside = chunk_count;
  }
  return inside;
}

// The messages of HashTypeA entry `index`: its digest (with DATA), then its
// zero padding.
void ReportHashTypeA(CheckState* check, const TocAreas& areas, uint32_t index,
                     ChunkOutcome outcome) {
  switch (outcome) {
    case ChunkOutcome::kCorrect:
      break;
    case ChunkOutcome::kNotBigEnough:
      Found(check, Check::kChunkNotInData, Chunk(index),
            "%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt cannot be "
            "verified as the .DATA resource package is not big enough.\n",
            kTag, index);
      break;
    case ChunkOutcome::kNotCalculated:
      Found(check, Check::kChunkDigestFailed, Chunk(index),
            "%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt could not "
            "be calculated.\n",
            kTag, index);
      break;
    case ChunkOutcome::kIncorrect:
      Found(check, Check::kChunkDigestIncorrect, Chunk(index),
            "%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt is "
            "incorrect.\n",
            kTag, index);
      break;
  }
  if (!HasZeroPadding(check->toc + areas.hash_type_a + kHashEntrySize * index)) {
    Found(check, Check::kHashTypeAPadding, Chunk(index),
          "%s error TOC resource package HashTypeA index 0x%x does not have expected 0 "
          "padding.\n",
          kTag, index);
  }
}

// The HashTypeA entries: each chunk's digest (with DATA) and zero padding.
// The chunks inside the DATA are digested on the run's threads, each into a
// buffer of its own, and reported as they come due in chunk order.
void CheckHashTypeA(CheckState* check, const TocAreas& areas, uint32_t chunk_count) {
  const uint64_t data_bytes = check->data != nullptr ? check->data_length : 0;
  ReportProgress(check->reporter, {kActivity, 0, chunk_count, 0, data_bytes});
  auto report = [&](uint32_t index, ChunkOutcome outcome) {
    ReportHashTypeA(check, areas, index, outcome);
    const uint64_t checked = uint64_t{index} + 1;
    ReportProgress(check->reporter, {kActivity, checked, chunk_count,
                                     std::min(data_bytes, checked * kDataChunkSize), data_bytes});
  };
  if (check->data == nullptr) {
    for (uint32_t i = 0; i < chunk_count; ++i) report(i, ChunkOutcome::kCorrect);
    return;
  }
  const uint32_t inside = ChunksInside(check->data_length, chunk_count);
  // Each thread reads into a chunk buffer of its own, made for its first chunk.
  OrderedWork<ChunkOutcome, AlignedBytes> run;
  run.count = inside;
  run.jobs = std::min(check->jobs, kMostDigestThreads);
  run.work = [&](size_t i, ChunkOutcome& outcome, AlignedBytes& buffer) {
    if (!buffer) buffer = NewAlignedBytes(kDataChunkSize);
    outcome = DigestChunk(*check, areas, chunk_count, static_cast<uint32_t>(i), buffer.get());
  };
  run.commit = [&](size_t i, ChunkOutcome& outcome) { report(static_cast<uint32_t>(i), outcome); };
  run.cancel = check->cancel;
  if (!RunInOrder(run)) {
    check->ok = false;
    return;
  }
  for (uint32_t i = inside; i < chunk_count; ++i) report(i, ChunkOutcome::kNotBigEnough);
}

void CheckItemB(CheckState* check, const TocAreas& areas, uint32_t chunk_count) {
  for (uint32_t i = 0; i < chunk_count; ++i) {
    if (!AllZero(check->toc + areas.item_b + kHashEntrySize * i, kHashEntrySize)) {
      Found(check, Check::kItemBNotZero, Chunk(i),
            "%s error TOC resource package ItemB index 0x%x is not all zeros.\n", kTag, i);
    }
  }
}

// The ItemResource walk: fit, Flag, placement and, with DATA, room for the
// alignment padding after each resource.
void CheckItemResources(CheckState* check, const TocAreas& areas, uint32_t array_size,
                        uint32_t record_count) {
  RecordWalk walk{check->toc + areas.item_resources, array_size};
  uint32_t position = 0;
  for (uint64_t ordinal = 1; ordinal <= record_count; ++ordinal) {
    ItemResource record;
    if (!NextItemResource(&walk, &record)) {
      Found(check, Check::kRecordsDoNotFit, Record(static_cast<uint32_t>(ordinal)),
            "%s error TOC resource package file could not fit all ItemResource elements in "
            "designated space and stopped at 0x%x of 0x%x.\n",
            kTag, static_cast<uint32_t>(ordinal), record_count);
      return;
    }
    if (record.flag > kLargestValidFlag) {
      Found(check, Check::kRecordFlag, Record(static_cast<uint32_t>(ordinal)),
            "%s error TOC resource package file invalid ItemResource Flag on element 0x%x.\n",
            kTag, static_cast<uint32_t>(ordinal));
    }
    if (record.resource_offset != PlacedOffset(position, record.resource_size)) {
      Found(check, Check::kRecordOffset, Record(static_cast<uint32_t>(ordinal)),
            "%s error TOC resource package file invalid ItemResource offset in .DATA file on "
            "element 0x%x.\n",
            kTag, static_cast<uint32_t>(ordinal));
    }
    // The end in 64 bits, so a resource reaching past 4 GiB cannot wrap to
    // a small end that the DATA seems to have room for.
    const uint64_t end = uint64_t{record.resource_offset} + record.resource_size;
    const uint64_t aligned_end = AlignUp(end);
    if (aligned_end != end && check->data != nullptr && aligned_end > check->data_length) {
      Found(check, Check::kRecordPaddingOutside, Record(static_cast<uint32_t>(ordinal)),
            "%s error DATA resource package file not big enough as it does not have space "
            "for 0x10 alignment padding on end of resource 0x%x.\n",
            kTag, static_cast<uint32_t>(ordinal));
    }
    position = static_cast<uint32_t>(aligned_end);  // the placement rule's 32 bits
  }
}

void CheckSignature(CheckState* check, uint64_t signed_length, int number) {
  if (!VerifyEncryptionSignature(check->keys, check->toc, static_cast<uint32_t>(signed_length),
                                 check->toc + signed_length)) {
    Found(check, number == 1 ? Check::kSignature1 : Check::kSignature2, {},
          "%s error TOC resource package EncryptionSignature%d is invalid.\n", kTag, number);
  }
}

// Everything after the ItemResource array: the signatures, Hash2,
// ZeroPadding1, the HashTypeD entries and the TOC's exact size. False when
// the TOC ends before a field it must hold, which stops the check.
bool CheckTail(CheckState* check, uint32_t chunk_count, uint32_t array_size,
               bool check_signatures) {
  // D is read once the TOC is known to hold it.
  const TocAreas fixed = ComputeTocAreas(chunk_count, array_size, 0);
  if (!HasLength(check, fixed.hash2, "Cannot verify EncryptionSignature1.")) return false;
  if (check_signatures) CheckSignature(check, fixed.encryption_signature1, 1);
  if (!HasLength(check, fixed.zero_padding1, "Cannot verify Hash2.")) return false;
  if (!HasZeroPadding(check->toc + fixed.hash2)) {
    Found(check, Check::kHash2Padding, {},
          "%s error TOC resource package Hash2 does not have expected 0 padding.\n", kTag);
  }
  if (!HasLength(check, fixed.num_hash_type_d, "Cannot verify ZeroPadding1.")) return false;
  if (!AllZero(check->toc + fixed.zero_padding1, kZeroPadding1Checked)) {
    Found(check, Check::kZeroPadding1, {},
          "%s error TOC resource package ZeroPadding1 is not all zeros.\n", kTag);
  }
  if (!HasLength(check, fixed.hash_type_d, "Cannot parse NumofHashTypeD.")) return false;

  const uint32_t hash_d_count = LoadU32Le(check->toc + fixed.num_hash_type_d);
  const TocAreas areas = ComputeTocAreas(chunk_count, array_size, hash_d_count);
  if (!HasLength(check, areas.encryption_signature2, kCannotParseArrays)) return false;
  for (uint32_t i = 0; i < hash_d_count; ++i) {
    if (!HasZeroPadding(check->toc + areas.hash_type_d + kHashEntrySize * i)) {
      Found(check, Check::kHashTypeDPadding, {std::nullopt, std::nullopt, i},
            "%s error TOC resource package HashTypeD index 0x%x does not have expected 0 "
            "padding.\n",
            kTag, i);
    }
  }
  if (!HasLength(check, areas.end, "Cannot verify EncryptionSignature2.")) return false;
  if (check_signatures) CheckSignature(check, areas.encryption_signature2, 2);
  if (check->toc_length > areas.end) {
    Found(check, Check::kTocLargerThanExpected, {},
          "%s error TOC resource package file larger than expected (0x%08llx).\n", kTag,
          static_cast<unsigned long long>(areas.end));
  }
  return true;
}

}  // namespace

VerifyOutcome CheckPackage(const Reporter& reporter, const PackageCheck& what,
                           const DefectSink& found) {
  const uint8_t* const toc = what.toc;
  const DataSource* const data = what.data;
  const bool check_signatures = what.check_signatures;
  const CancelToken* const cancel = what.cancel;
  CheckState check{reporter, found, toc, what.toc_length, data,
                   data != nullptr ? data->size : 0, ResolveJobCount(what.jobs), *what.keys,
                   cancel};
  constexpr VerifyOutcome kStopped = VerifyOutcome::kCouldNotCheck;
  if (!CheckHeader(&check)) return kStopped;

  const uint32_t record_count = LoadU32Le(toc + kNumOfItemResourcesOffset);
  const uint32_t chunk_count = LoadU32Le(toc + kNumOfChunksOffset);
  const uint32_t array_size = LoadU32Le(toc + kSizeofItemResourceArrayOffset);
  CheckDataClaims(&check, chunk_count, LoadU32Le(toc + kSizeofResourceArrayInDataOffset));
  if (!HasMagic(toc + kOffsetMagicOffset, kOffsetMagic)) {
    Found(&check, Check::kTocOffsetMagic, {},
          "%s error TOC resource package offset magic value does not match expected "
          "\"dssb\".\n",
          kTag);
    return kStopped;
  }

  const TocAreas areas = ComputeTocAreas(chunk_count, array_size, 0);
  if (!HasLength(&check, areas.encryption_signature1, kCannotParseArrays)) return kStopped;
  CheckHashTypeA(&check, areas, chunk_count);
  if (cancel != nullptr && cancel->cancelled()) return kStopped;  // no verdict
  CheckItemB(&check, areas, chunk_count);
  CheckItemResources(&check, areas, array_size, record_count);
  if (!CheckTail(&check, chunk_count, array_size, check_signatures)) return kStopped;
  return check.ok ? VerifyOutcome::kValid : VerifyOutcome::kInvalid;
}

const char* CheckName(Check check) {
  switch (check) {
    case Check::kTocEmpty: return "toc_empty";
    case Check::kTocTooSmallForMagic: return "toc_too_small_for_magic";
    case Check::kTocMagic: return "toc_magic";
    case Check::kTocTooSmallForVersion: return "toc_too_small_for_version";
    case Check::kVersion: return "version";
    case Check::kTocTooLarge: return "toc_too_large";
    case Check::kTocEndsEarly: return "toc_ends_early";
    case Check::kChunkCount: return "chunk_count";
    case Check::kDataInUse: return "data_in_use";
    case Check::kTocOffsetMagic: return "toc_offset_magic";
    case Check::kChunkNotInData: return "chunk_not_in_data";
    case Check::kChunkDigestFailed: return "chunk_digest_failed";
    case Check::kChunkDigestIncorrect: return "chunk_digest_incorrect";
    case Check::kHashTypeAPadding: return "hash_type_a_padding";
    case Check::kItemBNotZero: return "item_b_not_zero";
    case Check::kRecordsDoNotFit: return "records_do_not_fit";
    case Check::kRecordFlag: return "record_flag";
    case Check::kRecordOffset: return "record_offset";
    case Check::kRecordPaddingOutside: return "record_padding_outside";
    case Check::kSignature1: return "signature1";
    case Check::kHash2Padding: return "hash2_padding";
    case Check::kZeroPadding1: return "zero_padding1";
    case Check::kHashTypeDPadding: return "hash_type_d_padding";
    case Check::kSignature2: return "signature2";
    case Check::kTocLargerThanExpected: return "toc_larger_than_expected";
  }
  return "";
}

VerifyReport Verify(const Package& package, const VerifyOptions& options) {
  const PackageState& state = StateOf(package);
  VerifyReport report;
  // The defects' messages go to the caller's callback as they are found;
  // the run's reporter takes the progress, and the stop.
  RunReporter run(nullptr, options.progress, options.cancel);
  const DefectSink keep = [&](Defect&& defect) {
    if (options.messages) options.messages(defect.message);
    report.defects.push_back(std::move(defect));
  };
  PackageCheck check;
  check.toc = state.toc;
  check.toc_length = state.toc_length;
  check.data = DataOf(state);
  check.check_signatures = options.check_signatures;
  check.jobs = options.jobs;
  check.keys = &options.keys;
  check.cancel = run.cancel();
  report.outcome = CheckPackage(run.reporter(), check, keep);
  if (run.stopped()) {
    report.outcome = VerifyOutcome::kCouldNotCheck;
    report.error = run.ErrorOf(Cancelled(), "Interrupted: the check is incomplete.\n");
  }
  return report;
}

}  // namespace morvale
