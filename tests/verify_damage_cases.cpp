// Damaged test packages for the integrity check (verify_damage_cases.h).
#include "tests/verify_damage_cases.h"

#include <algorithm>
#include <cstddef>

#include "morvale/ops/package_check.h"
#include "tests/test_crypto.h"

namespace morvale {

// Supplies a small two-resource package, ways to damage it, and the exact text the integrity check
// is expected to report for each. A case joins a name, a function that edits the TOC or DATA bytes
// in place, and the messages due, in their order; some also leave DATA out or have signatures
// ignored. Many edits of signed bytes are followed by ResignToc, so that signature messages do not
// join the ones under test. The helpers find their places through AreasOf, which trusts the counts
// in the TOC, so they must run before a case spoils those counts. CheckImages runs the check
// itself.
const std::string kToc = "VerifyResourcePackage error TOC resource package ";

// `size` is the needed length as the message prints it, with at least eight hex digits. 0x00000244
// (580) comes up in two ways: one counted HashTypeD entry moves signature 2 to 452, so that it
// ends at 452 + 128, while five entries end at 420 + 5 * 32 by themselves.
std::string TooSmall(const char* size, const char* what) {
  return kToc + "file smaller than expected (" + size + "). " + what + "\n";
}
// The size that goes with this text is the end of the array that does not fit, which must be
// summed in 64 bits. A chunk count of 0xFFFFFFFF gives 44 + 64 * 0xFFFFFFFF + 52 = 0x4000000020,
// an array size of 0xFFFFFFFF gives 108 + 0xFFFFFFFF = 0x10000006b, and a HashTypeD count of
// 0xFFFFFFFF gives 420 + 32 * 0xFFFFFFFF = 0x2000000184.
const char kParseArrays[] = "Cannot parse HashTypeA, ItemB and ItemResource array.";

// In DATA the 5 bytes are padded to 0x10 and the 32 bytes follow up to 0x30, with no padding
// needed. In the TOC a record takes 19 bytes and its name, so the array is 24 + 28 = 52 bytes
// long. The literal offsets in DamageCases rest on these lengths; changing a name or a size here
// moves them.
TestPackage TwoResources(bool sign) {
  return BuildTestPackage({{"a/b.c", std::string(5, 'x'), 7, 1},
                           {"dir\\x.bin", std::string(32, 'y'), 0, 9}},
                          sign);
}

// Moves everything from `offset` on towards the end. The count or size field that covers the new
// bytes is left to the caller.
void InsertBytes(std::vector<uint8_t>* bytes, uint64_t offset, size_t count, uint8_t value) {
  bytes->insert(bytes->begin() + static_cast<ptrdiff_t>(offset), count, value);
}

// The HashTypeD count sits at a place that depends only on the chunk count and the array size, but
// signature 2 comes after the entries it counts. So the first pass, with 0 entries, just finds the
// field, and the second uses its value. With three entries the field is at 416 in both passes,
// while signature 2 moves from 420 to 516.
TocAreas AreasOf(const std::vector<uint8_t>& toc) {
  const TocAreas fixed = ComputeTocAreas(GetU32(toc, kNumOfChunksOffset),
                                         GetU32(toc, kSizeofItemResourceArrayOffset), 0);
  return ComputeTocAreas(GetU32(toc, kNumOfChunksOffset),
                         GetU32(toc, kSizeofItemResourceArrayOffset),
                         GetU32(toc, fixed.num_hash_type_d));
}

void AddHashTypeD(std::vector<uint8_t>* toc, uint32_t count) {
  const TocAreas a = AreasOf(*toc);
  std::vector<uint8_t> entries;
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry gets a filled digest and zero padding, so it is valid until a case spoils the
    // padding.
    entries.insert(entries.end(), kDigestSize, 0xAE);
    entries.insert(entries.end(), kHashEntrySize - kDigestSize, 0);
  }
  toc->insert(toc->begin() + static_cast<ptrdiff_t>(a.encryption_signature2), entries.begin(),
              entries.end());
  // The entries went in behind the count field, so the offset worked out before the insertion
  // still points at it.
  PutU32(toc, a.num_hash_type_d, GetU32(*toc, a.num_hash_type_d) + count);
}

void GrowItemArray(std::vector<uint8_t>* toc, uint32_t extra) {
  // The place is worked out while the size field still holds the old length. Were the field raised
  // first, AreasOf would look `extra` bytes too far on.
  InsertBytes(toc, AreasOf(*toc).encryption_signature1, extra, 0x5A);
  PutU32(toc, kSizeofItemResourceArrayOffset,
         GetU32(*toc, kSizeofItemResourceArrayOffset) + extra);
}

void ResignSecond(std::vector<uint8_t>* toc) {
  const uint64_t at = AreasOf(*toc).encryption_signature2;
  // Signature 2 covers all bytes before it, signature 1 included. Making it anew leaves a damaged
  // signature 1 as it is, so that the check has only that one to report.
  const std::vector<uint8_t> sig = SignWithTestKey(toc->data(), at);
  std::copy(sig.begin(), sig.end(), toc->begin() + static_cast<ptrdiff_t>(at));
}

std::vector<DamageCase> DamageCases() {
  // Left open at the end: each case adds the element where the walk stops, counted from 1, and the
  // number of records the TOC claims.
  const std::string not_fit =
      kToc + "file could not fit all ItemResource elements in designated space and stopped at ";
  const std::string sig1 = kToc + "EncryptionSignature1 is invalid.\n";
  // A change inside the first signed part (byte 16) or in signature 1 itself (byte 200) also
  // breaks this one, so such cases expect both lines, sig1 first.
  const std::string sig2 = kToc + "EncryptionSignature2 is invalid.\n";
  const std::string hash2 = kToc + "Hash2 does not have expected 0 padding.\n";
  auto resigned = [](std::function<void(TestPackage*)> f) {
    // `f` is captured by copy, since the parameter is gone by the time the returned function runs.
    return [f](TestPackage* p) {
      f(p);
      // Signing has to come after the damage, or the signatures would cover the old bytes.
      ResignToc(&p->toc);
    };
  };
  // Offsets in the TOC of TwoResources: header 0, HashTypeA 44 (a 20-byte digest, then 12 bytes of
  // padding), ItemB 76, item array 108, signature 1 at 160, Hash2 288, ZeroPadding1 320, HashTypeD
  // count 416, signature 2 at 420, end 548. The two records start at 108 and 132; within a record
  // the size is at 0, the DATA offset at 4, the name length at 16 and the Flag at 18.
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
         // DATA is 0x30 bytes, which is one chunk, so both 2 chunks and a size of 0x31 are wrong.
         // The TOC is not signed again, yet no signature line is expected: the check has to end at
         // the bad offset magic.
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
         // First digest byte and last padding byte of the same entry (44 + 31 = 75): both faults
         // are reported, the digest first.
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
         // The offset due is 0x10, the first record's 0 + 5 rounded up to 16. It counts on from
         // the stored offset of the record before, so in the next case a first record moved to
         // 0x10 makes 0x20 due for the second, and both are reported.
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
         // 0xFFFFFFF0 + 0x25 is 0x100000015. Cut to 32 bits the end would be 0x15, padded 0x20,
         // and would seem to fit into the 0x30 bytes of DATA; only a 64-bit sum finds the padding
         // missing.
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
         // The two real records fill the array, so the walk stops at the third however many are
         // claimed.
         PutU32(&p->toc, 8, 0xFFFFFFFF);
         // Byte 310 lies in the padding of Hash2 (308 to 319), which is examined after the walk.
         p->toc[310] = 1;
       }),
       not_fit + "0x3 of 0xffffffff.\n" + hash2},
      {"a path past the array's end",
       resigned([](TestPackage* p) { p->toc[148] = 10; }), not_fit + "0x2 of 0x2.\n"},
      {"no records counted: nothing walked",
       resigned([](TestPackage* p) {
         PutU32(&p->toc, 8, 0);
         // This Flag would be invalid, but with a count of 0 no record is looked at.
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
         // The entries start at 420, 452 and 484. This is the first padding byte of entry 1, the
         // next line's the last of entry 2, so both ends of the padding are covered.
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
         // With signature 2 made over the flipped byte, only signature 1 is left to fail.
         ResignSecond(&p->toc);
       },
       sig1},
      {"signature 1 in big-endian order",
       [](TestPackage* p) {
         // Reversing the 128 bytes keeps the same number in the other byte order, which the check
         // must refuse.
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
         // Neither edit is signed again, which does not matter with signatures ignored; the Flag
         // and padding checks must still report.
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

bool CheckImages(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                 const DataSource* data, bool check_signatures, unsigned jobs,
                 const KeySet& keys, const CancelToken* cancel) {
  // The check gets the caller's pointers, not copies, so the TOC, DATA, keys and cancel token must
  // stay alive during the call.
  PackageCheck check;
  check.toc = toc;
  check.toc_length = toc_length;
  check.data = data;
  check.check_signatures = check_signatures;
  check.jobs = jobs;
  check.keys = &keys;
  check.cancel = cancel;
  const DefectSink report = [&reporter](Defect&& defect) {
    // Only the text of a defect is passed on, without any change, so that a test can compare it
    // with the expected messages.
    if (reporter.message) reporter.message(defect.message);
  };
  // Any outcome but kValid gives false; what was wrong can be told only from the messages.
  return CheckPackage(reporter, check, report) == VerifyOutcome::kValid;
}

}  // namespace morvale
