// The integrity check on test packages with one field damaged at a time,
// on every truncation, and on images that fault when read past their end.
#include "morvale/ops/package_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
#include "builtin_keys.h"
#include "tests/fault_file_system.h"
#include "tests/guarded_bytes.h"
#include "tests/package_builder.h"
#include "tests/test_crypto.h"
#include "tests/test_support.h"
#include "tests/verify_damage_cases.h"

namespace morvale {

namespace {

struct Outcome {
  bool ok;
  std::string out;
};

Outcome VerifyOn(unsigned jobs, const GuardedBytes& toc, const DataSource* data,
                 Signatures sigs) {
  MessageCapture capture;
  const bool ok =
      CheckImages(capture.reporter(), toc.data(), static_cast<uint32_t>(toc.size()),
                            data, sigs == Signatures::kChecked, jobs);
  return {ok, capture.text()};
}

// The check on one thread; on several it must say exactly the same.
Outcome Verify(const std::vector<uint8_t>& toc, const std::vector<uint8_t>& data,
               Data with = Data::kPresent, Signatures sigs = Signatures::kChecked) {
  // Read-only and against a guard page: a read past either end or any
  // write faults.
  const GuardedBytes toc_image(toc.data(), toc.size(), GuardedBytes::Access::kReadOnly);
  const GuardedBytes data_image(data.data(), data.size(), GuardedBytes::Access::kReadOnly);
  const DataSource source = MemorySource(data_image.data(), static_cast<uint32_t>(data.size()));
  const DataSource* data_source = with == Data::kPresent ? &source : nullptr;
  const Outcome one = VerifyOn(1, toc_image, data_source, sigs);
  const Outcome many = VerifyOn(4, toc_image, data_source, sigs);
  EXPECT_EQ(one.out, many.out) << "four threads differ from one";
  EXPECT_EQ(one.ok, many.ok) << "four threads differ from one";
  return one;
}

void ExpectPasses(const Outcome& o) {
  EXPECT_EQ("", o.out);
  EXPECT_TRUE(o.ok);
}

void ExpectFails(const std::string& messages, const Outcome& o) {
  EXPECT_EQ(messages, o.out);
  EXPECT_FALSE(o.ok);
}

TEST(VerifyResourcePackage, WellFormedPackagesPass) {
  const TestPackage p = TwoResources();
  ExpectPasses(Verify(p.toc, p.data));
  ExpectPasses(Verify(p.toc, p.data, Data::kAbsent));
  ExpectPasses(Verify(p.toc, p.data, Data::kPresent, Signatures::kIgnored));

  // An empty package: a 432-byte TOC and a named empty DATA file.
  const TestPackage empty = BuildTestPackage({});
  ASSERT_EQ(432u, empty.toc.size());
  ExpectPasses(Verify(empty.toc, empty.data));
  ExpectPasses(Verify(empty.toc, empty.data, Data::kAbsent));

  // Resources of size 0 take no room; a short last chunk.
  const TestPackage chunks = BuildTestPackage(
      {{"z", ""}, {"big", std::string(2 * 0x50000 - 16, 'b')}, {"z2", ""}, {"c", "17 bytes of data."}});
  ASSERT_EQ(2 * 0x50000u + 16, chunks.data.size());
  ASSERT_EQ(3u, GetU32(chunks.toc, kNumOfChunksOffset));
  ExpectPasses(Verify(chunks.toc, chunks.data));
}

// A DATA chunk digest computed here, apart from the program's digest code.
void StoreIndependentDigests(TestPackage* p) {
  const uint32_t chunks = GetU32(p->toc, kNumOfChunksOffset);
  for (uint32_t i = 0; i < chunks; ++i) {
    const size_t start = size_t{i} * kDataChunkSize;
    const size_t end = std::min(p->data.size(), start + kDataChunkSize);
    std::vector<uint8_t> salted(kBuiltinSalt, kBuiltinSalt + 16);
    salted.insert(salted.end(), p->data.begin() + start, p->data.begin() + end);
    const std::vector<uint8_t> digest = ReferenceSha1(salted.data(), salted.size());
    std::copy(digest.begin(), digest.end(), p->toc.begin() + kHeaderSize + kHashEntrySize * i);
  }
  ResignToc(&p->toc);
}

TEST(VerifyResourcePackage, DigestsMatchAnIndependentSha1) {
  // Three chunks, the last one 16 bytes long.
  TestPackage p = BuildTestPackage({{"a", std::string(2 * 0x50000 - 16, 'a')},
                                    {"b", "seventeen bytes!!"}});
  ASSERT_EQ(2 * 0x50000u + 16, p.data.size());
  ASSERT_EQ(3u, GetU32(p.toc, kNumOfChunksOffset));
  const std::vector<uint8_t> built = p.toc;
  StoreIndependentDigests(&p);
  EXPECT_EQ(built, p.toc);
  ExpectPasses(Verify(p.toc, p.data));
  // The short chunk's last byte counts.
  p.data.back() ^= 1;
  ExpectFails(kToc + "HashTypeA index 0x2 SHA1 plus salt is incorrect.\n", Verify(p.toc, p.data));
}


TEST(VerifyResourcePackage, EachDefectDrawsItsMessages) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    TestPackage p = TwoResources();
    c.damage(&p);
    const Outcome o = Verify(p.toc, p.data, c.data, c.sigs);
    EXPECT_EQ(c.messages, o.out);
    EXPECT_EQ(c.messages.empty(), o.ok);
  }
}

TEST(VerifyResourcePackage, MisplacedRecordDrawsOneComplaint) {
  // Offsets 0, 0x10, 0x20 as built; the second moved to 0x20 and the third
  // to 0x30, where the second's stated end puts it.
  TestPackage p = BuildTestPackage({{"a", "11111"}, {"b", "22222"}, {"c", "33333"}});
  const uint64_t array = AreasOf(p.toc).item_resources;
  const uint64_t second = array + 20, third = array + 40;
  ASSERT_EQ(0x20u, GetU32(p.toc, third + 4));
  PutU32(&p.toc, second + 4, 0x20);
  PutU32(&p.toc, third + 4, 0x30);
  ResignToc(&p.toc);
  ExpectFails(kToc + "file invalid ItemResource offset in .DATA file on element 0x2.\n",
              Verify(p.toc, p.data, Data::kAbsent));
  // With DATA the third resource's padding lies past its end.
  ExpectFails(kToc + "file invalid ItemResource offset in .DATA file on element 0x2.\n" +
                  "VerifyResourcePackage error DATA resource package file not big enough as "
                  "it does not have space for 0x10 alignment padding on end of resource 0x3.\n",
              Verify(p.toc, p.data));
}

TEST(VerifyResourcePackage, BlockBoundary) {
  // The second resource would end exactly on 0xFF0000, so it starts there.
  TestPackage p = BuildTestPackage({{"a", std::string(0xFEFFF0, 'a')}, {"b", std::string(16, 'b')}});
  const uint64_t second = AreasOf(p.toc).item_resources + 20;
  ASSERT_EQ(0xFF0000u, GetU32(p.toc, second + 4));
  ExpectPasses(Verify(p.toc, p.data));
  PutU32(&p.toc, second + 4, 0xFEFFF0);
  ResignToc(&p.toc);
  ExpectFails(kToc + "file invalid ItemResource offset in .DATA file on element 0x2.\n",
              Verify(p.toc, p.data));
}

struct DataSizeCase {
  uint32_t size;
  std::string messages;
};

// One resource of 0x50005 bytes: DATA of 0x50010 bytes in two chunks.
TEST(VerifyResourcePackage, ShortDataImages) {
  const TestPackage p = BuildTestPackage({{"r", std::string(0x50005, 'r')}});
  ASSERT_EQ(0x50010u, p.data.size());
  const std::string padding =
      "VerifyResourcePackage error DATA resource package file not big enough as it does not "
      "have space for 0x10 alignment padding on end of resource 0x1.\n";
  auto in_data = [](const char* size) {
    return kToc + "sizeofResourceArrayInData (0x50010) is greater than size of .DATA resource "
                  "package (" + size + ").\n";
  };
  auto chunks = [](const char* expected) {
    return kToc + "numOfData0x50000SizedChunks (0x2) not expected value (" + expected + ").\n";
  };
  auto not_big = [](const char* index) {
    return kToc + "HashTypeA index " + index +
           " SHA1 plus salt cannot be verified as the .DATA resource package is not big "
           "enough.\n";
  };
  const std::string wrong1 = kToc + "HashTypeA index 0x1 SHA1 plus salt is incorrect.\n";
  const DataSizeCase cases[] = {
      {0x50010, ""},
      {0x5000F, in_data("0x5000f") + wrong1 + padding},
      {0x50005, in_data("0x50005") + wrong1 + padding},
      {0x50001, in_data("0x50001") + wrong1 + padding},
      // Entry 1, the last, wants a full chunk.
      {0x50000, chunks("0x1") + in_data("0x50000") + not_big("0x1") + padding},
      {0x4FFFF, chunks("0x1") + in_data("0x4ffff") + not_big("0x0") + not_big("0x1") + padding},
      {1, chunks("0x1") + in_data("0x1") + not_big("0x0") + not_big("0x1") + padding},
      {0, chunks("0x0") + in_data("0x0") + not_big("0x0") + not_big("0x1") + padding},
  };
  for (const DataSizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> data(p.data.begin(), p.data.begin() + c.size);
    const Outcome o = Verify(p.toc, data);
    EXPECT_EQ(c.messages, o.out);
    EXPECT_EQ(c.messages.empty(), o.ok);
  }
}

TEST(VerifyResourcePackage, ShortHeaders) {
  const TestPackage p = TwoResources();
  // A whole-image copy whose length says less: absent or empty TOC.
  {
    MessageCapture capture;
    const DataSource data = MemorySource(p.data.data(), 0x30);
    EXPECT_FALSE(CheckImages(capture.reporter(), nullptr, 0, &data, true, 1));
    EXPECT_FALSE(CheckImages(capture.reporter(), nullptr, 548, nullptr, true, 1));
    EXPECT_FALSE(CheckImages(capture.reporter(), p.toc.data(), 0, nullptr, true, 4));
    const std::string empty =
        "VerifyResourcePackage error cannot verify TOC resource package if not given or "
        "empty.\n";
    EXPECT_EQ(empty + empty + empty, capture.text());
  }
  ExpectFails(
      "VerifyResourcePackage error TOC resource package smaller than 4 cannot verify magic "
      "header.\n",
      Verify({'1', 'r', 'r'}, p.data));
  ExpectFails(kToc + "magic header does not match expected \"1rrs\".\n",
              Verify({'1', 'r', 'r', 'x', 1, 0}, p.data));
  ExpectFails(
      "VerifyResourcePackage error TOC resource package smaller than 8 cannot verify "
      "version.\n",
      Verify({'1', 'r', 'r', 's', 1, 0}, p.data));
  std::vector<uint8_t> short_toc(p.toc.begin(), p.toc.begin() + 431);
  ExpectFails(TooSmall("0x000001b0", "Cannot parse header."), Verify(short_toc, p.data));
}

// Damaged chunks scattered over many are reported in chunk order, however
// many threads digest them (0: one per processor) and whichever finishes
// first.
TEST(VerifyResourcePackage, ManyChunksReportInOrder) {
  TestPackage p = BuildTestPackage({{"one", std::string(17 * kDataChunkSize + 99, 'o')},
                                    {"two", std::string(20 * kDataChunkSize, 't')}});
  const uint32_t chunks = GetU32(p.toc, kNumOfChunksOffset);
  ASSERT_EQ(38u, chunks);
  std::string expected;
  for (const uint32_t index : {0u, 3u, 17u, 18u, 31u, 37u}) {
    p.data[uint64_t{index} * kDataChunkSize + 5] ^= 0x40;
    char line[96];
    std::snprintf(line, sizeof line, "HashTypeA index 0x%x SHA1 plus salt is incorrect.\n", index);
    expected += kToc + line;
    if (index == 17) expected += kToc + "HashTypeA index 0x11 does not have expected 0 padding.\n";
  }
  p.toc[kHeaderSize + kHashEntrySize * 17 + 25] = 1;  // entry 17's padding too
  for (const unsigned jobs : {0u, 1u, 2u, 3u, 8u, 64u}) {
    SCOPED_TRACE(jobs);
    const GuardedBytes toc(p.toc.data(), p.toc.size(), GuardedBytes::Access::kReadOnly);
    const DataSource data = MemorySource(p.data.data(), static_cast<uint32_t>(p.data.size()));
    ExpectFails(expected, VerifyOn(jobs, toc, &data, Signatures::kIgnored));
  }
}

// Progress: the totals first, then each chunk as it is reported, growing to
// the totals; without DATA the chunks are counted alone.
TEST(VerifyResourcePackage, ReportsProgressByChunk) {
  const TestPackage p = BuildTestPackage({{"r", std::string(3 * kDataChunkSize + 7, 'r')}});
  const DataSource data = MemorySource(p.data.data(), static_cast<uint32_t>(p.data.size()));
  for (const unsigned jobs : {1u, 4u}) {
    for (const DataSource* with : {&data, static_cast<const DataSource*>(nullptr)}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs, DATA " << (with != nullptr));
      std::vector<Progress> seen;
      Reporter reporter;
      reporter.message = [](std::string_view) {};
      reporter.progress = [&](const Progress& progress) { seen.push_back(progress); };
      EXPECT_TRUE(CheckImages(reporter, p.toc.data(),
                                        static_cast<uint32_t>(p.toc.size()), with, true, jobs));
      const uint64_t bytes = with != nullptr ? p.data.size() : 0;
      ASSERT_EQ(5u, seen.size());
      for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(Activity::kVerifying, seen[i].activity);
        EXPECT_EQ(4u, seen[i].records_total);
        EXPECT_EQ(bytes, seen[i].bytes_total);
        EXPECT_EQ(i, seen[i].records_done);
        EXPECT_EQ(std::min<uint64_t>(i * kDataChunkSize, bytes), seen[i].bytes_done);
      }
    }
  }
}

// A DATA file cut short by someone else after it was opened: the chunks it
// no longer holds are not big enough, as for a short file; nothing faults.
TEST(VerifyResourcePackage, DataFileCutShortWhileOpen) {
  const TestPackage p = BuildTestPackage({{"r", std::string(3 * kDataChunkSize + 7, 'r')}});
  ScopedTempDir dir;
  const std::string path = dir.Join("pack.data");
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    ASSERT_TRUE(WriteBytes(path, p.data));
    DataSource data;
    MessageCapture capture;
    ASSERT_TRUE(OpenDataSource(capture.reporter(), Wide(path), &data).ok());
    ASSERT_TRUE(ResizeFile(path, kDataChunkSize + 5));
    EXPECT_FALSE(CheckImages(capture.reporter(), p.toc.data(),
                                       static_cast<uint32_t>(p.toc.size()), &data, true, jobs));
    const std::string not_big =
        " SHA1 plus salt cannot be verified as the .DATA resource package is not big enough.\n";
    EXPECT_EQ(kToc + "HashTypeA index 0x1" + not_big + kToc + "HashTypeA index 0x2" + not_big +
                  kToc + "HashTypeA index 0x3" + not_big,
              capture.text());
  }
}

// A read of the DATA file that falls short, as one of a file cut short
// would, makes its chunk not big enough, and that chunk alone, whichever
// thread reads it.
TEST(VerifyResourcePackage, DataReadsThatFallShort) {
  const TestPackage p = BuildTestPackage({{"r", std::string(3 * kDataChunkSize + 7, 'r')}});
  ScopedTempDir dir;
  const std::string path = dir.Join("pack.data");
  ASSERT_TRUE(WriteBytes(path, p.data));
  const std::string not_big =
      " SHA1 plus salt cannot be verified as the .DATA resource package is not big enough.\n";
  struct Case {
    Fault fault;
    std::vector<int> chunks;  // not big enough
  };
  const Case cases[] = {
      {Fail(FileOp::kReadAt, "pack.data").At(0), {0}},
      {Fail(FileOp::kReadAt, "pack.data").At(kDataChunkSize), {1}},
      {Fail(FileOp::kReadAt, "pack.data").At(3 * kDataChunkSize).Leaving(0), {3}},
      {Fail(FileOp::kReadAt, "pack.data").AndAfter(), {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (const int chunk : c.chunks) {
      expected += kToc + "HashTypeA index 0x" + std::to_string(chunk) + not_big;
    }
    for (const unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(expected + std::to_string(jobs));
      FaultFileSystem files({c.fault});
      DataSource data;
      MessageCapture capture;
      ASSERT_TRUE(OpenDataSource(files, capture.reporter(), Wide(path), &data).ok());
      EXPECT_FALSE(CheckImages(capture.reporter(), p.toc.data(),
                                         static_cast<uint32_t>(p.toc.size()), &data, true, jobs));
      EXPECT_EQ(expected, capture.text());
    }
  }
}

// Two long paths put the end of the record array past 432, and two
// HashTypeD entries give that area a size; every prefix of the TOC must stop
// with the message of the first area it cannot hold.
TEST(VerifyResourcePackage, TruncationSweep) {
  TestPackage p = BuildTestPackage(
      {{std::string(200, 'p'), "first"}, {std::string(150, 'q'), std::string(40, 'r')}});
  AddHashTypeD(&p.toc, 2);
  ResignToc(&p.toc);
  const uint64_t s = 64 + 19 + 200 + 19 + 150;
  ASSERT_EQ(432 + s + 64, p.toc.size());
  ASSERT_GT(44 + s, 432u);

  struct Stop {
    uint64_t below;  // prefixes shorter than this stop here
    std::string message;
  };
  auto hex = [](uint64_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
    return std::string(text);
  };
  const std::vector<Stop> stops = {
      {1, "VerifyResourcePackage error cannot verify TOC resource package if not given or "
          "empty.\n"},
      {4, "VerifyResourcePackage error TOC resource package smaller than 4 cannot verify magic "
          "header.\n"},
      {8, "VerifyResourcePackage error TOC resource package smaller than 8 cannot verify "
          "version.\n"},
      {432, TooSmall("0x000001b0", "Cannot parse header.")},
      {44 + s, TooSmall(hex(44 + s).c_str(), kParseArrays)},
      {172 + s, TooSmall(hex(172 + s).c_str(), "Cannot verify EncryptionSignature1.")},
      {204 + s, TooSmall(hex(204 + s).c_str(), "Cannot verify Hash2.")},
      {300 + s, TooSmall(hex(300 + s).c_str(), "Cannot verify ZeroPadding1.")},
      {304 + s, TooSmall(hex(304 + s).c_str(), "Cannot parse NumofHashTypeD.")},
      {304 + s + 64, TooSmall(hex(304 + s + 64).c_str(), kParseArrays)},
      {432 + s + 64, TooSmall(hex(432 + s + 64).c_str(), "Cannot verify EncryptionSignature2.")},
  };
  for (size_t length = 0; length < p.toc.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> prefix(p.toc.begin(), p.toc.begin() + length);
    const Stop& stop =
        *std::find_if(stops.begin(), stops.end(), [&](const Stop& x) { return length < x.below; });
    ExpectFails(stop.message, Verify(prefix, p.data));
    ExpectFails(stop.message, Verify(prefix, p.data, Data::kAbsent, Signatures::kIgnored));
  }
  ExpectPasses(Verify(p.toc, p.data));
}

// A TOC of exactly 0x6400000 bytes (R of 16 surplus bytes and 3276786
// HashTypeD entries) is allowed; one byte more is reported and every later
// check still runs.
TEST(VerifyResourcePackage, LargestToc) {
  TestPackage p = BuildTestPackage({});
  GrowItemArray(&p.toc, 16);
  AddHashTypeD(&p.toc, 3276786);
  ResignToc(&p.toc);
  ASSERT_EQ(0x6400000u, p.toc.size());
  ExpectPasses(Verify(p.toc, p.data));
  p.toc.push_back(0);
  p.toc[kHeaderSize + 16 + 128 + 31] = 1;  // Hash2 padding
  ExpectFails(kToc + "file larger than maximum (0x6400000) specified by game code.\n" + kToc +
                  "Hash2 does not have expected 0 padding.\n" + kToc +
                  "EncryptionSignature2 is invalid.\n" + kToc +
                  "file larger than expected (0x06400000).\n",
              Verify(p.toc, p.data));
}

}  // namespace

}  // namespace morvale
