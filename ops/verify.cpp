// The integrity check: every rule of the TOC and DATA layout, one message per
// defect, stopping only where the TOC is too short to read on or its identity
// is wrong. Every size derived from header counts is 64-bit, and each area is
// read only after the TOC has been found long enough to hold it.
#include "ops/verify.h"

#include "format/package_layout.h"
#include "support/digest.h"
#include "support/print.h"

namespace {

constexpr const char* kTag = "VerifyResourcePackage";

bool AllZero(const uint8_t* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The last 12 bytes of a 32-byte entry, behind its 20-byte value.
bool HasZeroPadding(const uint8_t* entry) {
  return AllZero(entry + kHashDigestBytes, kHashEntrySize - kHashDigestBytes);
}

// The "smaller than expected" message. A required size above 32 bits (only a
// header count no legal TOC can satisfy gives one) prints with all its digits.
void PrintTooSmall(uint64_t required, const char* what) {
  Print("%s error TOC resource package file smaller than expected (0x%08llx). %s\n", kTag,
        static_cast<unsigned long long>(required), what);
}

constexpr const char* kCannotParseArrays =
    "Cannot parse HashTypeA, ItemB and ItemResource array.";

// The HashTypeA entries: each chunk's digest (with DATA) and zero padding.
bool CheckHashTypeA(const uint8_t* toc, uint32_t chunk_count, const uint8_t* data,
                    uint32_t data_length) {
  bool ok = true;
  for (uint32_t i = 0; i < chunk_count; ++i) {
    const uint8_t* entry = toc + kHeaderSize + kHashEntrySize * i;
    if (data != nullptr) {
      const uint64_t start = uint64_t{i} * kDataChunkSize;
      const uint32_t length =
          i + 1 == chunk_count ? LastChunkLength(data_length) : kDataChunkSize;
      uint8_t digest[kDigestSize];
      if (!HasRange(data_length, start, length)) {
        Print("%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt cannot be "
              "verified as the .DATA resource package is not big enough.\n",
              kTag, i);
        ok = false;
      } else if (!SaltedSha1(data + start, length, digest)) {
        Print("%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt could not "
              "be calculated.\n",
              kTag, i);
        ok = false;
      } else if (std::memcmp(digest, entry, kDigestSize) != 0) {
        Print("%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt is "
              "incorrect.\n",
              kTag, i);
        ok = false;
      }
    }
    if (!HasZeroPadding(entry)) {
      Print("%s error TOC resource package HashTypeA index 0x%x does not have expected 0 "
            "padding.\n",
            kTag, i);
      ok = false;
    }
  }
  return ok;
}

// The ItemResource walk: fit, Flag, placement and, with DATA, room for the
// alignment padding after each resource.
bool CheckItemResources(const uint8_t* array, uint32_t array_size, uint32_t record_count,
                        const uint8_t* data, uint32_t data_length) {
  bool ok = true;
  uint64_t cursor = 0;
  uint32_t position = 0;
  for (uint64_t ordinal = 1; ordinal <= record_count; ++ordinal) {
    ItemResource record;
    if (!ReadItemResource(array, array_size, &cursor, &record)) {
      Print("%s error TOC resource package file could not fit all ItemResource elements in "
            "designated space and stopped at 0x%x of 0x%x.\n",
            kTag, static_cast<uint32_t>(ordinal), record_count);
      return false;
    }
    if (record.flag > kLargestValidFlag) {
      Print("%s error TOC resource package file invalid ItemResource Flag on element 0x%x.\n",
            kTag, static_cast<uint32_t>(ordinal));
      ok = false;
    }
    if (record.resource_offset != PlacedOffset(position, record.resource_size)) {
      Print("%s error TOC resource package file invalid ItemResource offset in .DATA file on "
            "element 0x%x.\n",
            kTag, static_cast<uint32_t>(ordinal));
      ok = false;
    }
    // The end in 64 bits, so a resource reaching past 4 GiB cannot wrap to
    // a small end that the DATA seems to have room for.
    const uint64_t end = uint64_t{record.resource_offset} + record.resource_size;
    const uint64_t aligned_end = (end + (kDataAlignment - 1)) & ~uint64_t{kDataAlignment - 1};
    if (end % kDataAlignment != 0 && data != nullptr && aligned_end > data_length) {
      Print("%s error DATA resource package file not big enough as it does not have space "
            "for 0x10 alignment padding on end of resource 0x%x.\n",
            kTag, static_cast<uint32_t>(ordinal));
      ok = false;
    }
    position = static_cast<uint32_t>(aligned_end);  // the placement rule's 32 bits
  }
  return ok;
}

}  // namespace

bool VerifyResourcePackage(const uint8_t* toc, uint32_t toc_length, const uint8_t* data,
                           uint32_t data_length, bool check_signatures) {
  const uint64_t length = toc_length;
  if (toc == nullptr || toc_length == 0) {
    Print("%s error cannot verify TOC resource package if not given or empty.\n", kTag);
    return false;
  }
  if (length < 4) {
    Print("%s error TOC resource package smaller than 4 cannot verify magic header.\n", kTag);
    return false;
  }
  if (!HasMagic(toc + kMagicOffset, kMagic)) {
    Print("%s error TOC resource package magic header does not match expected \"1rrs\".\n",
          kTag);
    return false;
  }
  if (length < 8) {
    Print("%s error TOC resource package smaller than 8 cannot verify version.\n", kTag);
    return false;
  }
  if (LoadU32Le(toc + kVersionOffset) != kTocVersion) {
    Print("%s error TOC resource package version does not match expected value of 1.\n",
          kTag);
    return false;
  }

  bool ok = true;
  if (length > kLargestTocSize) {
    Print("%s error TOC resource package file larger than maximum (0x6400000) specified by "
          "game code.\n",
          kTag);
    ok = false;
  }
  if (length < kSmallestTocSize) {
    PrintTooSmall(kSmallestTocSize, "Cannot parse header.");
    return false;
  }

  const uint32_t record_count = LoadU32Le(toc + kNumOfItemResourcesOffset);
  const uint32_t data_in_use = LoadU32Le(toc + kSizeofResourceArrayInDataOffset);
  const uint32_t chunk_count = LoadU32Le(toc + kNumOfChunksOffset);
  const uint32_t array_size = LoadU32Le(toc + kSizeofItemResourceArrayOffset);
  if (data != nullptr) {
    const uint64_t data_chunks = ChunkCount(data_length);
    if (chunk_count != data_chunks) {
      Print("%s error TOC resource package numOfData0x50000SizedChunks (0x%x) not expected "
            "value (0x%x).\n",
            kTag, chunk_count, static_cast<uint32_t>(data_chunks));
      ok = false;
    }
    if (data_in_use > data_length) {
      Print("%s error TOC resource package sizeofResourceArrayInData (0x%x) is greater than "
            "size of .DATA resource package (0x%x).\n",
            kTag, data_in_use, data_length);
      ok = false;
    }
  }
  if (!HasMagic(toc + kOffsetMagicOffset, kOffsetMagic)) {
    Print("%s error TOC resource package offset magic value does not match expected "
          "\"dssb\".\n",
          kTag);
    return false;
  }

  // Sizes from C and R; D is read once the TOC is known to hold it.
  const TocAreas fixed = ComputeTocAreas(chunk_count, array_size, 0);
  if (length < fixed.encryption_signature1) {
    PrintTooSmall(fixed.encryption_signature1, kCannotParseArrays);
    return false;
  }
  if (!CheckHashTypeA(toc, chunk_count, data, data_length)) ok = false;
  for (uint32_t i = 0; i < chunk_count; ++i) {
    if (!AllZero(toc + fixed.item_b + kHashEntrySize * i, kHashEntrySize)) {
      Print("%s error TOC resource package ItemB index 0x%x is not all zeros.\n", kTag, i);
      ok = false;
    }
  }
  if (!CheckItemResources(toc + fixed.item_resources, array_size, record_count, data,
                          data_length)) {
    ok = false;
  }

  if (length < fixed.hash2) {
    PrintTooSmall(fixed.hash2, "Cannot verify EncryptionSignature1.");
    return false;
  }
  if (check_signatures &&
      !VerifyEncryptionSignature(toc, static_cast<uint32_t>(fixed.encryption_signature1),
                                 toc + fixed.encryption_signature1)) {
    Print("%s error TOC resource package EncryptionSignature1 is invalid.\n", kTag);
    ok = false;
  }
  if (length < fixed.zero_padding1) {
    PrintTooSmall(fixed.zero_padding1, "Cannot verify Hash2.");
    return false;
  }
  if (!HasZeroPadding(toc + fixed.hash2)) {
    Print("%s error TOC resource package Hash2 does not have expected 0 padding.\n", kTag);
    ok = false;
  }
  if (length < fixed.num_hash_type_d) {
    PrintTooSmall(fixed.num_hash_type_d, "Cannot verify ZeroPadding1.");
    return false;
  }
  if (!AllZero(toc + fixed.zero_padding1, kZeroPadding1Checked)) {
    Print("%s error TOC resource package ZeroPadding1 is not all zeros.\n", kTag);
    ok = false;
  }
  if (length < fixed.hash_type_d) {
    PrintTooSmall(fixed.hash_type_d, "Cannot parse NumofHashTypeD.");
    return false;
  }

  const uint32_t hash_d_count = LoadU32Le(toc + fixed.num_hash_type_d);
  const TocAreas areas = ComputeTocAreas(chunk_count, array_size, hash_d_count);
  if (length < areas.encryption_signature2) {
    PrintTooSmall(areas.encryption_signature2, kCannotParseArrays);
    return false;
  }
  for (uint32_t i = 0; i < hash_d_count; ++i) {
    if (!HasZeroPadding(toc + areas.hash_type_d + kHashEntrySize * i)) {
      Print("%s error TOC resource package HashTypeD index 0x%x does not have expected 0 "
            "padding.\n",
            kTag, i);
      ok = false;
    }
  }
  if (length < areas.end) {
    PrintTooSmall(areas.end, "Cannot verify EncryptionSignature2.");
    return false;
  }
  if (check_signatures &&
      !VerifyEncryptionSignature(toc, static_cast<uint32_t>(areas.encryption_signature2),
                                 toc + areas.encryption_signature2)) {
    Print("%s error TOC resource package EncryptionSignature2 is invalid.\n", kTag);
    ok = false;
  }
  if (length > areas.end) {
    Print("%s error TOC resource package file larger than expected (0x%08llx).\n", kTag,
          static_cast<unsigned long long>(areas.end));
    ok = false;
  }
  return ok;
}
