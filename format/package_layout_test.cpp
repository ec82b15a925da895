// The layout helpers: chunks, placement at the 0xFF0000 boundary, gap bytes,
// area starts from the counts, and the record walk.
#include "morvale/format/package_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/package_builder.h"

namespace morvale {

namespace {

struct ChunkCase {
  uint64_t data_size;
  uint64_t chunks;
  uint32_t last_length;
};

TEST(PackageLayout, ChunkCountAndLastChunkLength) {
  const ChunkCase cases[] = {
      {0, 0, kDataChunkSize},  // no chunk; the formula's value is never used
      {1, 1, 1},
      {0x4FFFF, 1, 0x4FFFF},
      {0x50000, 1, 0x50000},
      {0x50001, 2, 1},
      {2 * 0x50000, 2, 0x50000},
      {2 * 0x50000 + 1, 3, 1},
      {0xFFFFFFFF, 0x3334, 0xFFFF},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.data_size);
    EXPECT_EQ(c.chunks, ChunkCount(c.data_size));
    if (c.chunks != 0) {
      EXPECT_EQ(c.last_length, ChunkOf(c.data_size, uint32_t(c.chunks), uint32_t(c.chunks - 1)).length);
      EXPECT_EQ((c.chunks - 1) * uint64_t{kDataChunkSize}, ChunkOf(c.data_size, uint32_t(c.chunks), uint32_t(c.chunks - 1)).offset);
    }
    // Every chunk but the last is whole; one claimed past the end is whole too.
    EXPECT_EQ(kDataChunkSize, ChunkOf(c.data_size, uint32_t(c.chunks) + 1, 0).length);
  }
}

struct PlacementCase {
  const char* name;
  uint32_t position;
  uint32_t size;
  uint32_t offset;
};

TEST(PackageLayout, PlacedOffset) {
  const PlacementCase cases[] = {
      {"first resource", 0, 5, 0},
      {"empty resource stays", 0xFEFFF0, 0, 0xFEFFF0},
      {"ends one byte before the block end", 0xFEFFF0, 15, 0xFEFFF0},
      {"ends exactly on the block end", 0xFEFFF0, 16, 0xFF0000},
      {"crosses the block end", 0xFEFFF0, 0x20, 0xFF0000},
      {"a whole block from 0", 0, 0xFF0000, 0xFF0000},
      {"a whole block from a block start", 0xFF0000, 0xFF0000, 0x1FE0000},
      {"larger than a block", 0x10, 0x1000000, 0xFF0000},
      {"fills a block started at its start", 0xFF0000, 0xFEFFFF, 0xFF0000},
      {"not 0x1000000", 0xFFFFF0, 0x10, 0xFFFFF0},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.offset, PlacedOffset(c.position, c.size));
  }
}

TEST(PackageLayout, AlignmentAndGapBytes) {
  EXPECT_EQ(0u, static_cast<uint32_t>(AlignUp(0)));
  EXPECT_EQ(16u, static_cast<uint32_t>(AlignUp(1)));
  EXPECT_EQ(16u, static_cast<uint32_t>(AlignUp(16)));
  EXPECT_EQ(0x30u, static_cast<uint32_t>(AlignUp(0x25)));

  // 5 bytes at 0x20 are followed by 11 padding bytes from the odd offset 0x25.
  const uint8_t padding[11] = {0xFF, 0xB1, 0xFF, 0xB1, 0xFF, 0xB1,
                               0xFF, 0xB1, 0xFF, 0xB1, 0xFF};
  for (uint64_t i = 0; i < sizeof padding; ++i) EXPECT_EQ(padding[i], GapByte(0x25 + i));
  // The 16 bytes before a resource moved to 0xFF0000 start at an even offset.
  for (uint64_t i = 0; i < 16; ++i) {
    EXPECT_EQ(GapBytesAt(0xFEFFF0)[i], GapByte(0xFEFFF0 + i));
    EXPECT_EQ(GapBytesAt(0x25)[i], GapByte(0x25 + i));
    EXPECT_EQ(i % 2 ? 0xFF : 0xB1, GapBytesAt(0)[i]);
  }
  EXPECT_EQ(0xFF, GapByte(0xFFFFFFFFull));
}

TEST(PackageLayout, AreasFromCounts) {
  // Two records of 19 + 5 and 19 + 9 bytes, one chunk.
  const TocAreas a = ComputeTocAreas(1, 52, 0);
  EXPECT_EQ(44u, a.hash_type_a);
  EXPECT_EQ(76u, a.item_b);
  EXPECT_EQ(108u, a.item_resources);
  EXPECT_EQ(160u, a.encryption_signature1);
  EXPECT_EQ(288u, a.hash2);
  EXPECT_EQ(320u, a.zero_padding1);
  EXPECT_EQ(416u, a.num_hash_type_d);
  EXPECT_EQ(420u, a.hash_type_d);
  EXPECT_EQ(420u, a.encryption_signature2);
  EXPECT_EQ(548u, a.end);

  EXPECT_EQ(uint64_t{kSmallestTocSize}, ComputeTocAreas(0, 0, 0).end);
  EXPECT_EQ(432u + 32 * 3, ComputeTocAreas(0, 0, 3).end);

  // The largest counts must not wrap.
  const uint64_t max = 0xFFFFFFFF;
  const TocAreas big = ComputeTocAreas(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(44 + 64 * max, big.item_resources);
  EXPECT_EQ(44 + 65 * max, big.encryption_signature1);
  EXPECT_EQ(304 + 97 * max, big.encryption_signature2);
  EXPECT_EQ(432 + 97 * max, big.end);
}

std::vector<uint8_t> Record(uint32_t size, uint32_t offset, uint16_t path_length,
                            uint8_t flag, char fill) {
  std::vector<uint8_t> bytes(kItemResourceHeadSize + path_length, static_cast<uint8_t>(fill));
  StoreItemResourceHead(bytes.data(), size, offset, 0x1122334455667788ull, path_length, flag);
  return bytes;
}

TEST(PackageLayout, RecordWalkReadsPackedRecords) {
  std::vector<uint8_t> array = Record(5, 0, 5, 3, 'a');
  const std::vector<uint8_t> second = Record(32, 0x10, 9, 9, 'b');
  array.insert(array.end(), second.begin(), second.end());
  ASSERT_EQ(52u, array.size());

  RecordWalk walk{array.data(), array.size()};
  ItemResource r;
  ASSERT_TRUE(NextItemResource(&walk, &r));
  EXPECT_EQ(24u, walk.cursor);
  EXPECT_EQ(5u, r.resource_size);
  EXPECT_EQ(0u, r.resource_offset);
  EXPECT_EQ(0x1122334455667788ull, r.class_object_type_node);
  EXPECT_EQ(5u, r.path_length);
  EXPECT_EQ(3u, r.flag);
  EXPECT_EQ(array.data() + 19, r.path);

  ASSERT_TRUE(NextItemResource(&walk, &r));
  EXPECT_EQ(52u, walk.cursor);
  EXPECT_EQ(32u, r.resource_size);
  EXPECT_EQ(0x10u, r.resource_offset);
  EXPECT_EQ(9u, r.path_length);
  EXPECT_EQ(array.data() + 24 + 19, r.path);

  EXPECT_FALSE(NextItemResource(&walk, &r));
  EXPECT_EQ(52u, walk.cursor);
}

struct FitCase {
  const char* name;
  uint16_t path_length;
  uint64_t array_size;  // of the record's bytes, a prefix or with surplus
  bool fits;
};

TEST(PackageLayout, RecordWalkFit) {
  const FitCase cases[] = {
      {"head only, no path", 0, 19, true},
      {"head one byte short", 0, 18, false},
      {"no bytes at all", 0, 0, false},
      {"path exactly to the end", 7, 26, true},
      {"path one byte past the end", 7, 25, false},
      {"surplus bytes after the record", 7, 40, true},
      {"longest path", 0xFFFF, 19 + 0xFFFF, true},
      {"longest path one byte short", 0xFFFF, 18 + 0xFFFF, false},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Record(1, 2, c.path_length, 0, 'p');
    bytes.resize(c.array_size, 0xEE);
    // Hand the walk exactly array_size bytes so a read past them is a fault
    // that sanitizers see.
    std::unique_ptr<uint8_t[]> array(new uint8_t[c.array_size]);
    std::copy(bytes.begin(), bytes.end(), array.get());
    RecordWalk walk{array.get(), c.array_size};
    ItemResource r{};
    EXPECT_EQ(c.fits, NextItemResource(&walk, &r));
    EXPECT_EQ(c.fits ? 19u + c.path_length : 0u, walk.cursor);
  }
  // A record further in whose head would reach past the end.
  std::vector<uint8_t> two = Record(1, 2, 0, 0, 'p');
  two.resize(19 + 10, 0);
  RecordWalk walk{two.data(), two.size(), 19};
  ItemResource r{};
  EXPECT_FALSE(NextItemResource(&walk, &r));
  EXPECT_EQ(19u, walk.cursor);
}

// Two resources of 5 and 32 bytes with paths of 5 and 9 bytes, laid out by
// these helpers (through the test package builder).
TEST(PackageLayout, TwoResourceExample) {
  const TestPackage p = BuildTestPackage({{"a/b.c", std::string(5, 'x')},
                                          {"dir\\x.bin", std::string(32, 'y')}});
  ASSERT_EQ(548u, p.toc.size());
  ASSERT_EQ(0x30u, p.data.size());
  EXPECT_EQ(1u, GetU32(p.toc, kNumOfChunksOffset));
  EXPECT_EQ(52u, GetU32(p.toc, kSizeofItemResourceArrayOffset));
  EXPECT_EQ(0x30u, GetU32(p.toc, kSizeofResourceArrayInDataOffset));
  EXPECT_EQ(2u, GetU32(p.toc, kNumOfItemResourcesOffset));
  const TocAreas a = ComputeTocAreas(1, 52, GetU32(p.toc, 416));
  EXPECT_EQ(548u, a.end);
  EXPECT_EQ(0u, GetU32(p.toc, a.item_resources + 4));
  EXPECT_EQ(0x10u, GetU32(p.toc, a.item_resources + 24 + 4));
  for (size_t i = 5; i < 16; ++i) EXPECT_EQ(GapByte(i), p.data[i]) << i;
}

}  // namespace

}  // namespace morvale
