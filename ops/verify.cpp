// The integrity check: every rule of the TOC and DATA layout, one message per
// defect, stopping only where the TOC is too short to read on or its identity
// is wrong. Every size derived from header counts is 64-bit, and each area is
// read only after the TOC has been found long enough to hold it. The DATA
// chunks are read by position and digested on several threads; their
// outcomes are reported in chunk order, so the messages do not depend on the
// number of threads.
#include "morvale/ops/verify.h"

#include <algorithm>
#include <cstring>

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
struct Check {
  const Reporter& reporter;
  const uint8_t* toc;
  uint64_t toc_length;
  const DataSource* data;  // null when no DATA file was named
  uint32_t data_length;
  unsigned jobs;
  const KeySet& keys;
  const CancelToken* cancel;  // may be null
  bool ok = true;
};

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
bool HasLength(const Check& check, uint64_t required, const char* what) {
  if (check.toc_length >= required) return true;
  Report(check.reporter,
         "%s error TOC resource package file smaller than expected (0x%08llx). %s\n", kTag,
         static_cast<unsigned long long>(required), what);
  return false;
}

// The header up to the record counts: identity, version and size. False
// when the check must stop.
bool CheckHeader(Check* check) {
  const Reporter& reporter = check->reporter;
  if (check->toc == nullptr || check->toc_length == 0) {
    Report(reporter, "%s error cannot verify TOC resource package if not given or empty.\n",
           kTag);
    return false;
  }
  if (check->toc_length < 4) {
    Report(reporter, "%s error TOC resource package smaller than 4 cannot verify magic header.\n",
           kTag);
    return false;
  }
  if (!HasMagic(check->toc + kMagicOffset, kMagic)) {
    Report(reporter,
           "%s error TOC resource package magic header does not match expected \"1rrs\".\n",
           kTag);
    return false;
  }
  if (check->toc_length < 8) {
    Report(reporter, "%s error TOC resource package smaller than 8 cannot verify version.\n",
           kTag);
    return false;
  }
  if (LoadU32Le(check->toc + kVersionOffset) != kTocVersion) {
    Report(reporter,
           "%s error TOC resource package version does not match expected value of 1.\n", kTag);
    return false;
  }
  if (check->toc_length > kLargestTocSize) {
    Report(reporter,
           "%s error TOC resource package file larger than maximum (0x6400000) specified by "
           "game code.\n",
           kTag);
    check->ok = false;
  }
  return HasLength(*check, kSmallestTocSize, "Cannot parse header.");
}

// The header's claims about the DATA file: its chunk count and its size.
void CheckDataClaims(Check* check, uint32_t chunk_count, uint32_t data_in_use) {
  if (check->data == nullptr) return;
  const uint64_t data_chunks = ChunkCount(check->data_length);
  if (chunk_count != data_chunks) {
    Report(check->reporter,
           "%s error TOC resource package numOfData0x50000SizedChunks (0x%x) not expected "
           "value (0x%x).\n",
           kTag, chunk_count, static_cast<uint32_t>(data_chunks));
    check->ok = false;
  }
  if (data_in_use > check->data_length) {
    Report(check->reporter,
           "%s error TOC resource package sizeofResourceArrayInData (0x%x) is greater than "
           "size of .DATA resource package (0x%x).\n",
           kTag, data_in_use, check->data_length);
    check->ok = false;
  }
}

// Reads chunk `index` and compares its digest with the HashTypeA entry. A
// chunk that reads short (the file was cut short since it was opened) is one
// the DATA is not big enough for.
ChunkOutcome DigestChunk(const Check& check, const TocAreas& areas, uint32_t chunk_count,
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
void ReportHashTypeA(Check* check, const TocAreas& areas, uint32_t index,
                     ChunkOutcome outcome) {
  const Reporter& reporter = check->reporter;
  switch (outcome) {
    case ChunkOutcome::kCorrect:
      break;
    case ChunkOutcome::kNotBigEnough:
      Report(reporter,
             "%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt cannot be "
             "verified as the .DATA resource package is not big enough.\n",
             kTag, index);
      check->ok = false;
      break;
    case ChunkOutcome::kNotCalculated:
      Report(reporter,
             "%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt could not "
             "be calculated.\n",
             kTag, index);
      check->ok = false;
      break;
    case ChunkOutcome::kIncorrect:
      Report(reporter,
             "%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt is "
             "incorrect.\n",
             kTag, index);
      check->ok = false;
      break;
  }
  if (!HasZeroPadding(check->toc + areas.hash_type_a + kHashEntrySize * index)) {
    Report(reporter,
           "%s error TOC resource package HashTypeA index 0x%x does not have expected 0 "
           "padding.\n",
           kTag, index);
    check->ok = false;
  }
}

// The HashTypeA entries: each chunk's digest (with DATA) and zero padding.
// The chunks inside the DATA are digested on the run's threads, each into a
// buffer of its own, and reported as they come due in chunk order.
void CheckHashTypeA(Check* check, const TocAreas& areas, uint32_t chunk_count) {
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

void CheckItemB(Check* check, const TocAreas& areas, uint32_t chunk_count) {
  for (uint32_t i = 0; i < chunk_count; ++i) {
    if (!AllZero(check->toc + areas.item_b + kHashEntrySize * i, kHashEntrySize)) {
      Report(check->reporter, "%s error TOC resource package ItemB index 0x%x is not all zeros.\n",
             kTag, i);
      check->ok = false;
    }
  }
}

// The ItemResource walk: fit, Flag, placement and, with DATA, room for the
// alignment padding after each resource.
void CheckItemResources(Check* check, const TocAreas& areas, uint32_t array_size,
                        uint32_t record_count) {
  const Reporter& reporter = check->reporter;
  RecordWalk walk{check->toc + areas.item_resources, array_size};
  uint32_t position = 0;
  for (uint64_t ordinal = 1; ordinal <= record_count; ++ordinal) {
    ItemResource record;
    if (!NextItemResource(&walk, &record)) {
      Report(reporter,
             "%s error TOC resource package file could not fit all ItemResource elements in "
             "designated space and stopped at 0x%x of 0x%x.\n",
             kTag, static_cast<uint32_t>(ordinal), record_count);
      check->ok = false;
      return;
    }
    if (record.flag > kLargestValidFlag) {
      Report(reporter,
             "%s error TOC resource package file invalid ItemResource Flag on element 0x%x.\n",
             kTag, static_cast<uint32_t>(ordinal));
      check->ok = false;
    }
    if (record.resource_offset != PlacedOffset(position, record.resource_size)) {
      Report(reporter,
             "%s error TOC resource package file invalid ItemResource offset in .DATA file on "
             "element 0x%x.\n",
             kTag, static_cast<uint32_t>(ordinal));
      check->ok = false;
    }
    // The end in 64 bits, so a resource reaching past 4 GiB cannot wrap to
    // a small end that the DATA seems to have room for.
    const uint64_t end = uint64_t{record.resource_offset} + record.resource_size;
    const uint64_t aligned_end = AlignUp(end);
    if (aligned_end != end && check->data != nullptr && aligned_end > check->data_length) {
      Report(reporter,
             "%s error DATA resource package file not big enough as it does not have space "
             "for 0x10 alignment padding on end of resource 0x%x.\n",
             kTag, static_cast<uint32_t>(ordinal));
      check->ok = false;
    }
    position = static_cast<uint32_t>(aligned_end);  // the placement rule's 32 bits
  }
}

void CheckSignature(Check* check, uint64_t signed_length, int number) {
  if (!VerifyEncryptionSignature(check->keys, check->toc, static_cast<uint32_t>(signed_length),
                                 check->toc + signed_length)) {
    Report(check->reporter, "%s error TOC resource package EncryptionSignature%d is invalid.\n",
           kTag, number);
    check->ok = false;
  }
}

// Everything after the ItemResource array: the signatures, Hash2,
// ZeroPadding1, the HashTypeD entries and the TOC's exact size. False when
// the TOC ends before a field it must hold, which stops the check.
bool CheckTail(Check* check, uint32_t chunk_count, uint32_t array_size,
               bool check_signatures) {
  const Reporter& reporter = check->reporter;
  // D is read once the TOC is known to hold it.
  const TocAreas fixed = ComputeTocAreas(chunk_count, array_size, 0);
  if (!HasLength(*check, fixed.hash2, "Cannot verify EncryptionSignature1.")) return false;
  if (check_signatures) CheckSignature(check, fixed.encryption_signature1, 1);
  if (!HasLength(*check, fixed.zero_padding1, "Cannot verify Hash2.")) return false;
  if (!HasZeroPadding(check->toc + fixed.hash2)) {
    Report(reporter, "%s error TOC resource package Hash2 does not have expected 0 padding.\n",
           kTag);
    check->ok = false;
  }
  if (!HasLength(*check, fixed.num_hash_type_d, "Cannot verify ZeroPadding1.")) return false;
  if (!AllZero(check->toc + fixed.zero_padding1, kZeroPadding1Checked)) {
    Report(reporter, "%s error TOC resource package ZeroPadding1 is not all zeros.\n", kTag);
    check->ok = false;
  }
  if (!HasLength(*check, fixed.hash_type_d, "Cannot parse NumofHashTypeD.")) return false;

  const uint32_t hash_d_count = LoadU32Le(check->toc + fixed.num_hash_type_d);
  const TocAreas areas = ComputeTocAreas(chunk_count, array_size, hash_d_count);
  if (!HasLength(*check, areas.encryption_signature2, kCannotParseArrays)) return false;
  for (uint32_t i = 0; i < hash_d_count; ++i) {
    if (!HasZeroPadding(check->toc + areas.hash_type_d + kHashEntrySize * i)) {
      Report(reporter,
             "%s error TOC resource package HashTypeD index 0x%x does not have expected 0 "
             "padding.\n",
             kTag, i);
      check->ok = false;
    }
  }
  if (!HasLength(*check, areas.end, "Cannot verify EncryptionSignature2.")) return false;
  if (check_signatures) CheckSignature(check, areas.encryption_signature2, 2);
  if (check->toc_length > areas.end) {
    Report(reporter, "%s error TOC resource package file larger than expected (0x%08llx).\n",
           kTag, static_cast<unsigned long long>(areas.end));
    check->ok = false;
  }
  return true;
}

}  // namespace

bool VerifyResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                           const DataSource* data, bool check_signatures, unsigned jobs,
                           const KeySet& keys, const CancelToken* cancel) {
  Check check{reporter, toc, toc_length, data, data != nullptr ? data->size : 0,
              ResolveJobCount(jobs), keys, cancel};
  if (!CheckHeader(&check)) return false;

  const uint32_t record_count = LoadU32Le(toc + kNumOfItemResourcesOffset);
  const uint32_t chunk_count = LoadU32Le(toc + kNumOfChunksOffset);
  const uint32_t array_size = LoadU32Le(toc + kSizeofItemResourceArrayOffset);
  CheckDataClaims(&check, chunk_count, LoadU32Le(toc + kSizeofResourceArrayInDataOffset));
  if (!HasMagic(toc + kOffsetMagicOffset, kOffsetMagic)) {
    Report(reporter,
           "%s error TOC resource package offset magic value does not match expected "
           "\"dssb\".\n",
           kTag);
    return false;
  }

  const TocAreas areas = ComputeTocAreas(chunk_count, array_size, 0);
  if (!HasLength(check, areas.encryption_signature1, kCannotParseArrays)) return false;
  CheckHashTypeA(&check, areas, chunk_count);
  if (cancel != nullptr && cancel->cancelled()) return false;  // stopped: no verdict
  CheckItemB(&check, areas, chunk_count);
  CheckItemResources(&check, areas, array_size, record_count);
  if (!CheckTail(&check, chunk_count, array_size, check_signatures)) return false;
  return check.ok;
}

}  // namespace morvale
