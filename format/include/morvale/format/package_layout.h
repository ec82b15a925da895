// The byte layout of a TOC file and the rules that tie it to its DATA file:
// header offsets, the areas that follow from the counts C, R and D, the
// ItemResource record walk, DATA chunks, and the placement rule with its gap
// bytes. Pure functions: nothing here reads files or prints.
#pragma once

#include <cstdint>
#include <cstring>

#include "morvale/format/bytes.h"
#include "morvale/support/digest.h"

namespace morvale {

// Header, 44 bytes, in file order.
constexpr uint64_t kMagicOffset = 0;                  // "1rrs"
constexpr uint64_t kVersionOffset = 4;                // u32, 1
constexpr uint64_t kNumOfItemResourcesOffset = 8;     // u32, N
constexpr uint64_t kSizeofResourceArrayInDataOffset = 12;  // u32
constexpr uint64_t kHeaderReservedOffset = 16;        // 16 bytes
constexpr uint64_t kNumOfChunksOffset = 32;           // u32, C
constexpr uint64_t kSizeofItemResourceArrayOffset = 36;  // u32, R
constexpr uint64_t kOffsetMagicOffset = 40;           // "dssb"
constexpr uint64_t kHeaderSize = 44;

constexpr char kMagic[4] = {'1', 'r', 'r', 's'};
constexpr char kOffsetMagic[4] = {'d', 's', 's', 'b'};
constexpr uint32_t kTocVersion = 1;

// HashTypeA, ItemB and HashTypeD entries: a 20-byte value (kDigestSize),
// then 12 zero bytes. Each signature field is kSignatureSize bytes.
constexpr uint64_t kHashEntrySize = 32;
constexpr uint64_t kHash2Size = 32;
constexpr uint64_t kZeroPadding1Size = 96;
constexpr uint64_t kZeroPadding1Checked = 32;  // bytes verification examines
constexpr uint64_t kNumofHashTypeDSize = 4;
// What packaging writes in a signature field it does not sign.
constexpr uint8_t kSignatureFill = 0xEC;

constexpr uint32_t kSmallestTocSize = 432;         // 0x1B0
constexpr uint32_t kLargestTocSize = 0x6400000;    // the game's limit
constexpr uint32_t kDataChunkSize = 0x50000;       // one HashTypeA per chunk
constexpr uint32_t kDataBlockSize = 0xFF0000;      // no resource crosses one
constexpr uint32_t kDataAlignment = 16;

constexpr uint64_t kItemResourceHeadSize = 19;
constexpr uint32_t kMaxPathLength = 0xFFFF;
constexpr uint8_t kLargestValidFlag = 9;

// Where each area of a TOC starts, from C, R and D; 64-bit, so no count in
// a header can make them wrap. S = 64 × C + R.
struct TocAreas {
  uint64_t hash_type_a;           // 44
  uint64_t item_b;                // 44 + 32C
  uint64_t item_resources;        // 44 + 64C
  uint64_t encryption_signature1; // 44 + S
  uint64_t hash2;                 // 172 + S
  uint64_t zero_padding1;         // 204 + S
  uint64_t num_hash_type_d;       // 300 + S
  uint64_t hash_type_d;           // 304 + S
  uint64_t encryption_signature2; // 304 + S + 32D
  uint64_t end;                   // 432 + S + 32D, the TOC's exact size
};

inline TocAreas ComputeTocAreas(uint32_t chunk_count, uint32_t array_size,
                                uint32_t hash_d_count) {
  const uint64_t s = 64 * uint64_t{chunk_count} + array_size;
  TocAreas a;
  a.hash_type_a = kHeaderSize;
  a.item_b = kHeaderSize + kHashEntrySize * chunk_count;
  a.item_resources = kHeaderSize + 2 * kHashEntrySize * chunk_count;
  a.encryption_signature1 = kHeaderSize + s;
  a.hash2 = a.encryption_signature1 + kSignatureSize;
  a.zero_padding1 = a.hash2 + kHash2Size;
  a.num_hash_type_d = a.zero_padding1 + kZeroPadding1Size;
  a.hash_type_d = a.num_hash_type_d + kNumofHashTypeDSize;
  a.encryption_signature2 = a.hash_type_d + kHashEntrySize * hash_d_count;
  a.end = a.encryption_signature2 + kSignatureSize;
  return a;
}

inline bool HasMagic(const uint8_t* p, const char (&magic)[4]) {
  return std::memcmp(p, magic, 4) == 0;
}

// The number of DATA chunks of a DATA file: its size / 0x50000 rounded up.
inline uint64_t ChunkCount(uint64_t data_size) {
  return (data_size + kDataChunkSize - 1) / kDataChunkSize;
}

// One DATA chunk: where it starts and how many bytes it holds.
struct DataChunk {
  uint64_t offset;
  uint32_t length;
};

// Chunk `index` of the `chunk_count` chunks claimed for a DATA file of
// `data_size` bytes: a full 0x50000 bytes, except the last, which holds
// data_size mod 0x50000, or a full chunk when that is 0 (also for an empty
// DATA file: it has no chunks, so a chunk claimed for it lies past its end).
inline DataChunk ChunkOf(uint64_t data_size, uint32_t chunk_count, uint32_t index) {
  const uint32_t rest = static_cast<uint32_t>(data_size % kDataChunkSize);
  const bool last = uint64_t{index} + 1 == chunk_count;
  return {uint64_t{index} * kDataChunkSize, last && rest != 0 ? rest : kDataChunkSize};
}

// `value` rounded up to a multiple of 16.
inline uint64_t AlignUp(uint64_t value) {
  return (value + (kDataAlignment - 1)) & ~uint64_t{kDataAlignment - 1};
}

// The placement rule as verification applies it, in its 32-bit arithmetic:
// the offset at which a resource of `size` bytes goes when the placement
// position is `position`: there, unless it would cross or end on a multiple
// of 0xFF0000, then at the next multiple above.
inline uint32_t PlacedOffset(uint32_t position, uint32_t size) {
  const uint32_t block = position / kDataBlockSize;
  if (block == static_cast<uint32_t>(position + size) / kDataBlockSize) return position;
  return (block + 1) * kDataBlockSize;
}

// The placement rule as packaging applies it, in 64 bits so that a sum past
// 2^32 is seen rather than wrapped: stores the resource's offset in `start`,
// or returns false when the resource and the fill after it would take the
// DATA file past 0xFFFFFFFF bytes, which 32-bit offsets cannot describe.
inline bool PlaceResource(uint32_t position, uint32_t size, uint32_t* start) {
  const uint64_t end = uint64_t{position} + size;
  const uint64_t placed = position / kDataBlockSize == end / kDataBlockSize
                              ? position
                              : (uint64_t{position} / kDataBlockSize + 1) * kDataBlockSize;
  if (AlignUp(placed + size) > UINT32_MAX) return false;
  *start = static_cast<uint32_t>(placed);
  return true;
}

// The gap byte at absolute DATA offset x: 0xB1 at even offsets, 0xFF at odd.
inline uint8_t GapByte(uint64_t offset) { return (offset & 1) ? 0xFF : 0xB1; }

// Gap bytes B1 FF B1 FF ...: GapBytesAt(x)[i] is GapByte(x + i) for i < 16,
// so a 16-byte piece of fill at any offset can be written from it.
constexpr uint8_t kGapPattern[17] = {0xB1, 0xFF, 0xB1, 0xFF, 0xB1, 0xFF, 0xB1, 0xFF, 0xB1,
                                     0xFF, 0xB1, 0xFF, 0xB1, 0xFF, 0xB1, 0xFF, 0xB1};
inline const uint8_t* GapBytesAt(uint64_t offset) { return kGapPattern + (offset & 1); }

// One ItemResource record as it stands in the TOC image; `path` points into
// the image and holds `path_length` bytes with no terminator.
struct ItemResource {
  uint32_t resource_size;
  uint32_t resource_offset;
  uint64_t class_object_type_node;
  uint16_t path_length;
  uint8_t flag;
  const uint8_t* path;
};

// The record walk over an ItemResource array of `size` bytes, which
// verification and extraction walk alike.
struct RecordWalk {
  const uint8_t* array;
  uint64_t size;
  uint64_t cursor = 0;  // where the next record starts
};

// Reads the next record. When its head and path fit before the array's end,
// stores it, moves past it and returns true; otherwise the record does not
// fit: returns false and the walk stays where it is.
inline bool NextItemResource(RecordWalk* walk, ItemResource* record) {
  uint64_t* cursor = &walk->cursor;
  if (!HasRange(walk->size, *cursor, kItemResourceHeadSize)) return false;
  const uint8_t* head = walk->array + *cursor;
  const uint16_t path_length = LoadU16Le(head + 16);
  if (!HasRange(walk->size, *cursor + kItemResourceHeadSize, path_length)) return false;
  record->resource_size = LoadU32Le(head);
  record->resource_offset = LoadU32Le(head + 4);
  record->class_object_type_node = LoadU64Le(head + 8);
  record->path_length = path_length;
  record->flag = head[18];
  record->path = head + kItemResourceHeadSize;
  *cursor += kItemResourceHeadSize + path_length;
  return true;
}

// Writes the 19-byte head of a record (its path follows it).
inline void StoreItemResourceHead(uint8_t* head, uint32_t resource_size,
                                  uint32_t resource_offset, uint64_t node,
                                  uint16_t path_length, uint8_t flag) {
  StoreU32Le(head, resource_size);
  StoreU32Le(head + 4, resource_offset);
  StoreU64Le(head + 8, node);
  StoreU16Le(head + 16, path_length);
  head[18] = flag;
}

}  // namespace morvale
