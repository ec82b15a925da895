// The integrity check on test packages with one field damaged at a time,
// on every truncation, and on images that fault when read past their end.
#include "morvale/ops/verify.h"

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

namespace morvale {

namespace {

struct Outcome {
  bool ok;
  std::string out;
};

enum class Data { kPresent, kAbsent };
enum class Signatures { kChecked, kIgnored };

Outcome VerifyOn(unsigned jobs, const GuardedBytes& toc, const DataSource* data,
                 Signatures sigs) {
  MessageCapture capture;
  const bool ok =
      VerifyResourcePackage(capture.reporter(), toc.data(), static_cast<uint32_t>(toc.size()),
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

const std::string kToc = "VerifyResourcePackage error TOC resource package ";

std::string TooSmall(const char* size, const char* what) {
  return kToc + "file smaller than expected (" + size + "). " + what + "\n";
}
const char kParseArrays[] = "Cannot parse HashTypeA, ItemB and ItemResource array.";

// Two resources of 5 and 32 bytes with paths of 5 and 9 bytes: a 548-byte
// TOC (HashTypeA at 44, ItemB at 76, records at 108 and 132, signature 1 at
// 160, Hash2 at 288, ZeroPadding1 at 320, NumofHashTypeD at 416, signature
// 2 at 420) and 0x30 bytes of DATA.
TestPackage TwoResources(bool sign = true) {
  return BuildTestPackage({{"a/b.c", std::string(5, 'x'), 7, 1},
                           {"dir\\x.bin", std::string(32, 'y'), 0, 9}},
                          sign);
}

void InsertBytes(std::vector<uint8_t>* bytes, uint64_t offset, size_t count, uint8_t value) {
  bytes->insert(bytes->begin() + static_cast<ptrdiff_t>(offset), count, value);
}

TocAreas AreasOf(const std::vector<uint8_t>& toc) {
  const TocAreas fixed = ComputeTocAreas(GetU32(toc, kNumOfChunksOffset),
                                         GetU32(toc, kSizeofItemResourceArrayOffset), 0);
  return ComputeTocAreas(GetU32(toc, kNumOfChunksOffset),
                         GetU32(toc, kSizeofItemResourceArrayOffset),
                         GetU32(toc, fixed.num_hash_type_d));
}

// Adds `count` HashTypeD entries (20 bytes of 0xAE, 12 zero bytes) in front
// of signature 2, without signing again.
void AddHashTypeD(std::vector<uint8_t>* toc, uint32_t count) {
  const TocAreas a = AreasOf(*toc);
  std::vector<uint8_t> entries;
  for (uint32_t i = 0; i < count; ++i) {
    entries.insert(entries.end(), kDigestSize, 0xAE);
    entries.insert(entries.end(), kHashEntrySize - kDigestSize, 0);
  }
  toc->insert(toc->begin() + static_cast<ptrdiff_t>(a.encryption_signature2), entries.begin(),
              entries.end());
  PutU32(toc, a.num_hash_type_d, GetU32(*toc, a.num_hash_type_d) + count);
}

// Adds bytes after the last record that the array's size R covers.
void GrowItemArray(std::vector<uint8_t>* toc, uint32_t extra) {
  InsertBytes(toc, AreasOf(*toc).encryption_signature1, extra, 0x5A);
  PutU32(toc, kSizeofItemResourceArrayOffset,
         GetU32(*toc, kSizeofItemResourceArrayOffset) + extra);
}

// Signs the second signature again, leaving the first as it stands.
void ResignSecond(std::vector<uint8_t>* toc) {
  const uint64_t at = AreasOf(*toc).encryption_signature2;
  const std::vector<uint8_t> sig = SignWithTestKey(toc->data(), at);
  std::copy(sig.begin(), sig.end(), toc->begin() + static_cast<ptrdiff_t>(at));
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

struct DamageCase {
  const char* name;
  std::function<void(TestPackage*)> damage;
  std::string messages;  // empty: the package still passes
  Data data = Data::kPresent;
  Signatures sigs = Signatures::kChecked;
};

std::vector<DamageCase> DamageCases() {
  const std::string not_fit =
      kToc + "file could not fit all ItemResource elements in designated space and stopped at ";
  const std::string sig1 = kToc + "EncryptionSignature1 is invalid.\n";
  const std::string sig2 = kToc + "EncryptionSignature2 is invalid.\n";
  const std::string hash2 = kToc + "Hash2 does not have expected 0 padding.\n";
  auto resigned = [](std::function<void(TestPackage*)> f) {
    return [f](TestPackage* p) {
      f(p);
      ResignToc(&p->toc);
    };
  };
  return {
      {"magic", [](TestPackage* p) { p->toc[3] = 'S'; },
       kToc + "magic header does not match expected \"1rrs\".\n"},
      {"version 0", [](TestPackage* p) { PutU32(&p->toc, 4, 0); },
       kToc + "version does not match expected value of 1.\n"},
      {"version 2", [](TestPackage* p) { PutU32(&p->toc, 4, 2); },
       kToc + "version does not match expected value of 1.\n"},
      {"offset magic", [](TestPackage* p) { p->toc[40] = 'D'; },
       kToc + "offset magic value does not match expected \"dssb\".\n"},
      {"chunk count and DATA size come before the offset magic",
       [](TestPackage* p) {
         PutU32(&p->toc, kNumOfChunksOffset, 2);
         PutU32(&p->toc, kSizeofResourceArrayInDataOffset, 0x31);
         p->toc[43] = 0;
       },
       kToc + "numOfData0x50000SizedChunks (0x2) not expected value (0x1).\n" + kToc +
           "sizeofResourceArrayInData (0x31) is greater than size of .DATA resource package "
           "(0x30).\n" +
           kToc + "offset magic value does not match expected \"dssb\".\n"},
      {"DATA one chunk longer than the TOC says",
       [](TestPackage* p) { p->data.resize(0x50030, 0xB1); },
       kToc + "numOfData0x50000SizedChunks (0x1) not expected value (0x2).\n"},
      {"sizeofResourceArrayInData above the DATA size",
       resigned([](TestPackage* p) { PutU32(&p->toc, 12, 0x31); }),
       kToc + "sizeofResourceArrayInData (0x31) is greater than size of .DATA resource "
              "package (0x30).\n"},
      {"sizeofResourceArrayInData below the DATA size is not examined",
       resigned([](TestPackage* p) { PutU32(&p->toc, 12, 0); }), ""},
      {"sizeofResourceArrayInData near 2^32",
       resigned([](TestPackage* p) { PutU32(&p->toc, 12, 0xFFFFFFFF); }),
       kToc + "sizeofResourceArrayInData (0xffffffff) is greater than size of .DATA resource "
              "package (0x30).\n"},
      {"HeaderReserved is not examined",
       resigned([](TestPackage* p) { std::fill(&p->toc[16], &p->toc[32], 0x00); }), ""},
      {"a signed byte changed", [](TestPackage* p) { p->toc[16] ^= 1; }, sig1 + sig2},
      {"digest", resigned([](TestPackage* p) { p->toc[44 + 19] ^= 0x80; }),
       kToc + "HashTypeA index 0x0 SHA1 plus salt is incorrect.\n"},
      {"DATA byte", [](TestPackage* p) { p->data[0x2F] ^= 1; },
       kToc + "HashTypeA index 0x0 SHA1 plus salt is incorrect.\n"},
      {"digest padding", resigned([](TestPackage* p) { p->toc[44 + 20] = 1; }),
       kToc + "HashTypeA index 0x0 does not have expected 0 padding.\n"},
      {"digest and its padding",
       resigned([](TestPackage* p) {
         p->toc[44] ^= 1;
         p->toc[75] = 1;
       }),
       kToc + "HashTypeA index 0x0 SHA1 plus salt is incorrect.\n" + kToc +
           "HashTypeA index 0x0 does not have expected 0 padding.\n"},
      {"wrong digest without DATA", resigned([](TestPackage* p) { p->toc[44] ^= 1; }), "",
       Data::kAbsent},
      {"digest padding without DATA", resigned([](TestPackage* p) { p->toc[75] = 1; }),
       kToc + "HashTypeA index 0x0 does not have expected 0 padding.\n", Data::kAbsent},
      {"ItemB first byte", resigned([](TestPackage* p) { p->toc[76] = 1; }),
       kToc + "ItemB index 0x0 is not all zeros.\n"},
      {"ItemB last byte", resigned([](TestPackage* p) { p->toc[107] = 0x80; }),
       kToc + "ItemB index 0x0 is not all zeros.\n"},
      {"Flag 9 is valid", resigned([](TestPackage* p) { p->toc[126] = 9; }), ""},
      {"Flag 10", resigned([](TestPackage* p) { p->toc[126] = 10; }),
       kToc + "file invalid ItemResource Flag on element 0x1.\n"},
      {"Flag 10 and a wrong offset: Flag first",
       resigned([](TestPackage* p) {
         p->toc[150] = 0xFF;
         PutU32(&p->toc, 136, 0x20);
       }),
       kToc + "file invalid ItemResource Flag on element 0x2.\n" + kToc +
           "file invalid ItemResource offset in .DATA file on element 0x2.\n"},
      {"first record off its place",
       resigned([](TestPackage* p) { PutU32(&p->toc, 112, 0x10); }),
       kToc + "file invalid ItemResource offset in .DATA file on element 0x1.\n" + kToc +
           "file invalid ItemResource offset in .DATA file on element 0x2.\n",
       Data::kAbsent},
      {"a resource past the DATA's end is judged by its padding only",
       resigned([](TestPackage* p) { PutU32(&p->toc, 132, 0x35); }),
       "VerifyResourcePackage error DATA resource package file not big enough as it does not "
       "have space for 0x10 alignment padding on end of resource 0x2.\n"},
      {"a resource reaching past 4 GiB still needs its padding",
       resigned([](TestPackage* p) {
         PutU32(&p->toc, 132, 0x25);
         PutU32(&p->toc, 136, 0xFFFFFFF0);
       }),
       kToc + "file invalid ItemResource offset in .DATA file on element 0x2.\n" +
           "VerifyResourcePackage error DATA resource package file not big enough as it does "
           "not have space for 0x10 alignment padding on end of resource 0x2.\n"},
      {"the same without DATA",
       resigned([](TestPackage* p) { PutU32(&p->toc, 132, 0x35); }), "", Data::kAbsent},
      {"more records than fit",
       resigned([](TestPackage* p) { PutU32(&p->toc, 8, 3); }), not_fit + "0x3 of 0x3.\n"},
      {"a walk that stops still lets the later checks run",
       resigned([](TestPackage* p) {
         PutU32(&p->toc, 8, 0xFFFFFFFF);
         p->toc[310] = 1;
       }),
       not_fit + "0x3 of 0xffffffff.\n" + hash2},
      {"a path past the array's end",
       resigned([](TestPackage* p) { p->toc[148] = 10; }), not_fit + "0x2 of 0x2.\n"},
      {"no records counted: nothing walked",
       resigned([](TestPackage* p) {
         PutU32(&p->toc, 8, 0);
         p->toc[126] = 200;
       }),
       ""},
      {"array bytes after the last record are not examined",
       resigned([](TestPackage* p) { GrowItemArray(&p->toc, 21); }), ""},
      {"Hash2 value is not examined",
       resigned([](TestPackage* p) { std::fill(&p->toc[288], &p->toc[308], 0xFF); }), ""},
      {"Hash2 padding", resigned([](TestPackage* p) { p->toc[319] = 1; }), hash2},
      {"ZeroPadding1 byte 1", resigned([](TestPackage* p) { p->toc[320] = 1; }),
       kToc + "ZeroPadding1 is not all zeros.\n"},
      {"ZeroPadding1 byte 32", resigned([](TestPackage* p) { p->toc[351] = 1; }),
       kToc + "ZeroPadding1 is not all zeros.\n"},
      {"ZeroPadding1 bytes 33 to 96 are not examined",
       resigned([](TestPackage* p) { std::fill(&p->toc[352], &p->toc[416], 0x77); }), ""},
      {"HashTypeD values are not examined",
       resigned([](TestPackage* p) { AddHashTypeD(&p->toc, 3); }), ""},
      {"HashTypeD padding",
       resigned([](TestPackage* p) {
         AddHashTypeD(&p->toc, 3);
         p->toc[420 + 32 + 20] = 1;
         p->toc[420 + 64 + 31] = 1;
       }),
       kToc + "HashTypeD index 0x1 does not have expected 0 padding.\n" + kToc +
           "HashTypeD index 0x2 does not have expected 0 padding.\n"},
      {"HashTypeD count reaching into signature 2",
       [](TestPackage* p) { PutU32(&p->toc, 416, 1); },
       kToc + "HashTypeD index 0x0 does not have expected 0 padding.\n" +
           TooSmall("0x00000244", "Cannot verify EncryptionSignature2.")},
      {"HashTypeD count past the end",
       [](TestPackage* p) { PutU32(&p->toc, 416, 5); }, TooSmall("0x00000244", kParseArrays)},
      {"HashTypeD count near 2^32",
       [](TestPackage* p) { PutU32(&p->toc, 416, 0xFFFFFFFF); },
       TooSmall("0x2000000184", kParseArrays)},
      {"chunk count near 2^32",
       [](TestPackage* p) { PutU32(&p->toc, kNumOfChunksOffset, 0xFFFFFFFF); },
       kToc + "numOfData0x50000SizedChunks (0xffffffff) not expected value (0x1).\n" +
           TooSmall("0x4000000020", kParseArrays)},
      {"chunk count near 2^32 without DATA",
       [](TestPackage* p) { PutU32(&p->toc, kNumOfChunksOffset, 0xFFFFFFFF); },
       TooSmall("0x4000000020", kParseArrays), Data::kAbsent},
      {"array size near 2^32",
       [](TestPackage* p) { PutU32(&p->toc, kSizeofItemResourceArrayOffset, 0xFFFFFFFF); },
       TooSmall("0x10000006b", kParseArrays)},
      {"array size just past the TOC",
       [](TestPackage* p) { PutU32(&p->toc, kSizeofItemResourceArrayOffset, 548 - 108 + 1); },
       TooSmall("0x00000225", kParseArrays)},
      {"one byte longer", [](TestPackage* p) { p->toc.push_back(0); },
       kToc + "file larger than expected (0x00000224).\n"},
      {"signature 1 flipped", [](TestPackage* p) { p->toc[200] ^= 1; }, sig1 + sig2},
      {"signature 1 flipped, signature 2 made over it",
       [](TestPackage* p) {
         p->toc[200] ^= 1;
         ResignSecond(&p->toc);
       },
       sig1},
      {"signature 1 in big-endian order",
       [](TestPackage* p) {
         std::reverse(&p->toc[160], &p->toc[288]);
         ResignSecond(&p->toc);
       },
       sig1},
      {"signature 2 in big-endian order",
       [](TestPackage* p) { std::reverse(&p->toc[420], &p->toc[548]); }, sig2},
      {"signature 2 flipped", [](TestPackage* p) { p->toc[547] ^= 0x10; }, sig2},
      {"fill signatures", [](TestPackage* p) { *p = TwoResources(false); }, sig1 + sig2},
      {"fill signatures ignored", [](TestPackage* p) { *p = TwoResources(false); }, "",
       Data::kPresent, Signatures::kIgnored},
      {"signature fields hold anything when ignored",
       [](TestPackage* p) {
         std::fill(&p->toc[160], &p->toc[288], 0);
         std::fill(&p->toc[420], &p->toc[548], 0xFF);
       },
       "", Data::kAbsent, Signatures::kIgnored},
      {"ignoring signatures leaves the other checks on",
       [](TestPackage* p) {
         p->toc[126] = 10;
         p->toc[351] = 1;
       },
       kToc + "file invalid ItemResource Flag on element 0x1.\n" + kToc +
           "ZeroPadding1 is not all zeros.\n",
       Data::kPresent, Signatures::kIgnored},
      {"named empty DATA file",
       [](TestPackage* p) { p->data.clear(); },
       kToc + "numOfData0x50000SizedChunks (0x1) not expected value (0x0).\n" + kToc +
           "sizeofResourceArrayInData (0x30) is greater than size of .DATA resource package "
           "(0x0).\n" +
           kToc +
           "HashTypeA index 0x0 SHA1 plus salt cannot be verified as the .DATA resource "
           "package is not big enough.\n"
           "VerifyResourcePackage error DATA resource package file not big enough as it does "
           "not have space for 0x10 alignment padding on end of resource 0x1.\n"},
      {"absent DATA file", [](TestPackage* p) { p->data.clear(); }, "", Data::kAbsent},
  };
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
    EXPECT_FALSE(VerifyResourcePackage(capture.reporter(), nullptr, 0, &data, true, 1));
    EXPECT_FALSE(VerifyResourcePackage(capture.reporter(), nullptr, 548, nullptr, true, 1));
    EXPECT_FALSE(VerifyResourcePackage(capture.reporter(), p.toc.data(), 0, nullptr, true, 4));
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
      EXPECT_TRUE(VerifyResourcePackage(reporter, p.toc.data(),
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
    ASSERT_TRUE(OpenDataSource(capture.reporter(), Wide(path), &data));
    ASSERT_TRUE(ResizeFile(path, kDataChunkSize + 5));
    EXPECT_FALSE(VerifyResourcePackage(capture.reporter(), p.toc.data(),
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
      ASSERT_TRUE(OpenDataSource(files, capture.reporter(), Wide(path), &data));
      EXPECT_FALSE(VerifyResourcePackage(capture.reporter(), p.toc.data(),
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
