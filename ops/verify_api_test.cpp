// Verify of the public interface on every damaged package the tests of the
// check build: the defects come in the order and with the messages of the
// check's own entry point, each names the check, chunk and record its
// message names, and the outcome says whether the check got to the end.
#include "morvale/verify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"
#include "tests/verify_damage_cases.h"

namespace morvale {

namespace {

// What a message of the check says, read back from its text: the check it
// reports and the chunk, record or HashTypeD entry it names. Rules are
// tried in order; the first whose text the message holds decides.
enum class Index { kNone, kChunk, kRecord, kHashTypeD };
struct MessageRule {
  const char* holds;
  Check check;
  Index index = Index::kNone;
  const char* number_after = nullptr;  // the hex number that follows this text
};

const MessageRule kRules[] = {
    {"if not given or empty", Check::kTocEmpty},
    {"smaller than 4 cannot verify magic", Check::kTocTooSmallForMagic},
    {"magic header does not match", Check::kTocMagic},
    {"smaller than 8 cannot verify version", Check::kTocTooSmallForVersion},
    {"version does not match", Check::kVersion},
    {"file larger than maximum", Check::kTocTooLarge},
    {"file smaller than expected", Check::kTocEndsEarly},
    {"numOfData0x50000SizedChunks", Check::kChunkCount},
    {"sizeofResourceArrayInData", Check::kDataInUse},
    {"offset magic value", Check::kTocOffsetMagic},
    {"SHA1 plus salt cannot be verified", Check::kChunkNotInData, Index::kChunk, "index 0x"},
    {"SHA1 plus salt could not be calculated", Check::kChunkDigestFailed, Index::kChunk,
     "index 0x"},
    {"SHA1 plus salt is incorrect", Check::kChunkDigestIncorrect, Index::kChunk, "index 0x"},
    {"HashTypeA index", Check::kHashTypeAPadding, Index::kChunk, "index 0x"},
    {"ItemB index", Check::kItemBNotZero, Index::kChunk, "index 0x"},
    {"could not fit all ItemResource", Check::kRecordsDoNotFit, Index::kRecord, "stopped at 0x"},
    {"invalid ItemResource Flag", Check::kRecordFlag, Index::kRecord, "element 0x"},
    {"invalid ItemResource offset", Check::kRecordOffset, Index::kRecord, "element 0x"},
    {"alignment padding on end of resource", Check::kRecordPaddingOutside, Index::kRecord,
     "resource 0x"},
    {"EncryptionSignature1 is invalid", Check::kSignature1},
    {"Hash2 does not have", Check::kHash2Padding},
    {"ZeroPadding1 is not", Check::kZeroPadding1},
    {"HashTypeD index", Check::kHashTypeDPadding, Index::kHashTypeD, "index 0x"},
    {"EncryptionSignature2 is invalid", Check::kSignature2},
    {"file larger than expected", Check::kTocLargerThanExpected},
};

// The checks after which nothing further can be checked.
const std::set<Check> kStopping = {Check::kTocEmpty,   Check::kTocTooSmallForMagic,
                                   Check::kTocMagic,   Check::kTocTooSmallForVersion,
                                   Check::kVersion,    Check::kTocEndsEarly,
                                   Check::kTocOffsetMagic};

// The defect a message of the check stands for, message included.
Defect DefectOfMessage(const std::string& message) {
  Defect defect;
  defect.message = message;
  for (const MessageRule& rule : kRules) {
    if (message.find(rule.holds) == std::string::npos) continue;
    defect.check = rule.check;
    if (rule.index == Index::kNone) return defect;
    const size_t at = message.find(rule.number_after);
    EXPECT_NE(std::string::npos, at) << message;
    if (at == std::string::npos) return defect;
    const uint32_t number = static_cast<uint32_t>(
        std::strtoul(message.c_str() + at + std::strlen(rule.number_after), nullptr, 16));
    switch (rule.index) {
      case Index::kChunk: defect.chunk = number; break;
      case Index::kRecord: defect.record = number; break;
      case Index::kHashTypeD: defect.hash_type_d = number; break;
      case Index::kNone: break;
    }
    return defect;
  }
  ADD_FAILURE() << "no rule for the message " << message;
  return defect;
}

std::string Describe(const Defect& d) {
  std::string text = CheckName(d.check);
  auto number = [&](const char* what, const std::optional<uint32_t>& n) {
    if (n) text += std::string(" ") + what + "=" + std::to_string(*n);
  };
  number("chunk", d.chunk);
  number("record", d.record);
  number("hash_type_d", d.hash_type_d);
  return text + ": " + d.message;
}

// Verify on `toc` (and `data`) on one thread and on eight must give, in
// order, the defects whose messages the check's entry point reports, each
// with its check and numbers, and the outcome those defects call for.
void ExpectDefectsOfTheEntryPoint(const std::vector<uint8_t>& toc,
                                  const std::vector<uint8_t>& data, Data with = Data::kPresent,
                                  Signatures sigs = Signatures::kChecked) {
  const bool signatures = sigs == Signatures::kChecked;
  MessageCapture capture;
  const DataSource source = MemorySource(data.data(), static_cast<uint32_t>(data.size()));
  const bool passed =
      CheckImages(capture.reporter(), toc.data(), static_cast<uint32_t>(toc.size()),
                            with == Data::kPresent ? &source : nullptr, signatures, 1);
  const std::vector<std::string>& messages = capture.messages();

  std::vector<std::string> expected;
  for (const std::string& message : messages) expected.push_back(Describe(DefectOfMessage(message)));
  VerifyOutcome outcome = VerifyOutcome::kValid;
  if (!messages.empty()) {
    outcome = kStopping.count(DefectOfMessage(messages.back()).check) != 0
                  ? VerifyOutcome::kCouldNotCheck
                  : VerifyOutcome::kInvalid;
  }

  std::optional<Package> package =
      with == Data::kPresent ? Package::FromMemory(toc, data) : Package::FromMemory(toc);
  ASSERT_TRUE(package);
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(testing::Message() << jobs << " threads");
    VerifyOptions options;
    options.check_signatures = signatures;
    options.jobs = jobs;
    std::vector<std::string> streamed;
    options.messages = [&](std::string_view message) { streamed.emplace_back(message); };
    const VerifyReport report = Verify(*package, options);
    std::vector<std::string> got;
    for (const Defect& defect : report.defects) got.push_back(Describe(defect));
    EXPECT_EQ(expected, got);
    EXPECT_EQ(messages, streamed);
    EXPECT_EQ(outcome, report.outcome);
    EXPECT_EQ(passed, report.valid());
    EXPECT_TRUE(report.error.ok()) << report.error.message;
  }
}

TEST(VerifyApiTest, DamagedFieldsGiveTheirDefects) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    TestPackage p = TwoResources();
    c.damage(&p);
    ExpectDefectsOfTheEntryPoint(p.toc, p.data, c.data, c.sigs);
  }
}

TEST(VerifyApiTest, ShortDataAndTocImages) {
  // One resource of 0x50005 bytes: DATA of 0x50010 bytes in two chunks, cut
  // at each size the check treats apart.
  const TestPackage two_chunks = BuildTestPackage({{"r", std::string(0x50005, 'r')}});
  for (const uint32_t size : {0x50010u, 0x5000Fu, 0x50005u, 0x50001u, 0x50000u, 0x4FFFFu, 1u, 0u}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> data(two_chunks.data.begin(), two_chunks.data.begin() + size);
    ExpectDefectsOfTheEntryPoint(two_chunks.toc, data);
  }

  // Headers too short for each field, and no TOC at all.
  const TestPackage p = TwoResources();
  const std::vector<std::vector<uint8_t>> headers = {
      {}, {'1', 'r', 'r'}, {'1', 'r', 'r', 'x', 1, 0}, {'1', 'r', 'r', 's', 1, 0},
      std::vector<uint8_t>(p.toc.begin(), p.toc.begin() + 431)};
  for (const std::vector<uint8_t>& toc : headers) {
    SCOPED_TRACE(toc.size());
    ExpectDefectsOfTheEntryPoint(toc, p.data);
    ExpectDefectsOfTheEntryPoint(toc, p.data, Data::kAbsent);
  }

  // Every prefix of a TOC with long paths and HashTypeD entries stops at
  // the first area it cannot hold.
  TestPackage sweep = BuildTestPackage(
      {{std::string(200, 'p'), "first"}, {std::string(150, 'q'), std::string(40, 'r')}});
  AddHashTypeD(&sweep.toc, 2);
  ResignToc(&sweep.toc);
  for (size_t length = 0; length <= sweep.toc.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> prefix(sweep.toc.begin(), sweep.toc.begin() + length);
    ExpectDefectsOfTheEntryPoint(prefix, sweep.data);
  }
}

TEST(VerifyApiTest, RecordsAndChunksOfLargerPackages) {
  // A record moved off its place, with and without the DATA.
  TestPackage misplaced = BuildTestPackage({{"a", "11111"}, {"b", "22222"}, {"c", "33333"}});
  const uint64_t array = AreasOf(misplaced.toc).item_resources;
  PutU32(&misplaced.toc, array + 24, 0x20);
  PutU32(&misplaced.toc, array + 44, 0x30);
  ResignToc(&misplaced.toc);
  ExpectDefectsOfTheEntryPoint(misplaced.toc, misplaced.data);
  ExpectDefectsOfTheEntryPoint(misplaced.toc, misplaced.data, Data::kAbsent);

  // A record off the block boundary it must start on.
  TestPackage block =
      BuildTestPackage({{"a", std::string(0xFEFFF0, 'a')}, {"b", std::string(16, 'b')}});
  PutU32(&block.toc, AreasOf(block.toc).item_resources + 24, 0xFEFFF0);
  ResignToc(&block.toc);
  ExpectDefectsOfTheEntryPoint(block.toc, block.data);

  // Damaged chunks scattered over 38, one with its padding too.
  TestPackage many = BuildTestPackage({{"one", std::string(17 * kDataChunkSize + 99, 'o')},
                                       {"two", std::string(20 * kDataChunkSize, 't')}});
  for (const uint32_t index : {0u, 3u, 17u, 18u, 31u, 37u}) {
    many.data[uint64_t{index} * kDataChunkSize + 5] ^= 0x40;
  }
  many.toc[kHeaderSize + kHashEntrySize * 17 + 25] = 1;
  ExpectDefectsOfTheEntryPoint(many.toc, many.data, Data::kPresent, Signatures::kIgnored);

  // The largest TOC allowed, one byte more, and a later check still run.
  TestPackage largest = BuildTestPackage({});
  GrowItemArray(&largest.toc, 16);
  AddHashTypeD(&largest.toc, 3276786);
  ResignToc(&largest.toc);
  ASSERT_EQ(0x6400000u, largest.toc.size());
  ExpectDefectsOfTheEntryPoint(largest.toc, largest.data);
  largest.toc.push_back(0);
  largest.toc[kHeaderSize + 16 + 128 + 31] = 1;
  ExpectDefectsOfTheEntryPoint(largest.toc, largest.data);
}

// A package on disk: the same defects as in memory, and a DATA file cut
// short after it was opened draws "not big enough" for the chunks it lost.
TEST(VerifyApiTest, PackageFilesOnDisk) {
  const TestPackage p = BuildTestPackage({{"r", std::string(3 * kDataChunkSize + 7, 'r')}});
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), p.data));
  std::optional<Package> package = Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"));
  ASSERT_TRUE(package);
  EXPECT_TRUE(Verify(*package).valid());
  ASSERT_TRUE(ResizeFile(dir.Join("pack.data"), kDataChunkSize + 5));
  for (const unsigned jobs : {1u, 8u}) {
    VerifyOptions options;
    options.jobs = jobs;
    const VerifyReport report = Verify(*package, options);
    EXPECT_EQ(VerifyOutcome::kInvalid, report.outcome);
    ASSERT_EQ(3u, report.defects.size());
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(Check::kChunkNotInData, report.defects[i].check);
      EXPECT_EQ(i + 1, report.defects[i].chunk);
      EXPECT_EQ(kToc + "HashTypeA index 0x" + std::to_string(i + 1) +
                    " SHA1 plus salt cannot be verified as the .DATA resource package is not "
                    "big enough.\n",
                report.defects[i].message);
    }
  }
}

// The keys a check is given decide its digests and signatures.
TEST(VerifyApiTest, KeysOfTheOptions) {
  const TestPackage p = TwoResources();
  std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  struct Case {
    const char* name;
    void (*change)(KeySet* keys);
    std::vector<Check> checks;
  };
  const Case cases[] = {
      {"built-in keys", [](KeySet*) {}, {}},
      {"another salt", [](KeySet* keys) { keys->salt[0] ^= 1; }, {Check::kChunkDigestIncorrect}},
      {"another public key", [](KeySet* keys) { keys->modulus[5] ^= 1; },
       {Check::kSignature1, Check::kSignature2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyOptions options;
    c.change(&options.keys);
    std::vector<Check> checks;
    for (const Defect& defect : Verify(*package, options).defects) checks.push_back(defect.check);
    EXPECT_EQ(c.checks, checks);
  }
}

TEST(VerifyApiTest, CheckNamesAreDistinct) {
  EXPECT_STREQ("chunk_digest_incorrect", CheckName(Check::kChunkDigestIncorrect));
  EXPECT_STREQ("toc_ends_early", CheckName(Check::kTocEndsEarly));
  std::set<std::string> names;
  for (int i = 0; i <= static_cast<int>(Check::kTocLargerThanExpected); ++i) {
    const char* name = CheckName(static_cast<Check>(i));
    ASSERT_NE(nullptr, name);
    EXPECT_NE("", std::string(name));
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

}  // namespace

}  // namespace morvale
