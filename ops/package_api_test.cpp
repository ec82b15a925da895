// Package of the public interface: opening from files and from memory, the
// records as entries, what a damaged TOC still gives, lookup by name and by
// pattern, and reading resources with the errors that say what failed.
#include "morvale/package.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/extract.h"
#include "morvale/list.h"
#include "morvale/verify.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// One row of the name table. The tests that build their package from it take row i as record i +
// 1, so adding or moving a row changes the ordinals written out in FindAndSelect and the record
// that kOutside picks.
struct NameCase {
  std::string path;  // as the TOC holds it
  std::string name;  // cleaned
  // The refusal expected from the name alone. Record kOutside is the exception: when a DATA is
  // present, its place outside the DATA is expected instead.
  Refusal refusal;
};

// Names as cleaning treats them: dot segments out, a NUL cuts the name,
// names of directories and names with line ends refused.
const NameCase kNames[] = {
    {"./ui/icon:large.dds", "ui/icon:large.dds", Refusal::kNone},
    {"../../x.dat", "x.dat", Refusal::kNone},
    {std::string("dir/name\0/../x", 14), "dir/name", Refusal::kNone},
    {"a\\..\\b", "a\\b", Refusal::kNone},
    {"./", "", Refusal::kNamesDirectory},
    {"sub/", "sub/", Refusal::kNamesDirectory},
    {"..", "..", Refusal::kNamesDirectory},
    {"ui/a.dds\n0x0,0x0,../../v.txt", "ui/a.dds\n0x0,0x0,../v.txt", Refusal::kLineEnd},
    {"cr\r", "cr\r", Refusal::kLineEnd},
    {"UI/Other.DDS", "UI/Other.DDS", Refusal::kNone},
    {"x.dat", "x.dat", Refusal::kNone},  // a second record of that name
    {"empty", "empty", Refusal::kNone},
};
// Counted from 1 like every ordinal here, so 3 is the row kNames[2], "dir/name", whose own refusal
// is kNone; the refusal for its offset can't be mistaken for one for its name.
constexpr uint32_t kOutside = 3;  // this record's offset is moved past the DATA's end

// Builds the resources for kNames in table order. Tests call it again to get the expected bytes,
// so it has to give the same result on each call.
std::vector<TestResource> NameResources() {
  std::vector<TestResource> resources;
  for (size_t i = 0; i < std::size(kNames); ++i) {
    // Sizes differ from row to row, 10, 17, 24 and so on, so a record read with its neighbour's
    // size shows up. Only the row named "empty" gets 0 bytes.
    const size_t size = kNames[i].name == "empty" ? 0 : 10 + 7 * i;
    resources.push_back(Resource(kNames[i].path, size, 0x1000000000ull + i, uint8_t(i % 10)));
  }
  // The first number starts at 0x1000000000, which needs more than 32 bits, so a reader that cut
  // it to 32 bits would fail the comparison. The flag stays within 0 to 9.
  return resources;
}

// The package most tests here share: one record per row of kNames, sound except for the offset of
// record kOutside.
TestPackage NamePackage() {
  TestPackage package = BuildTestPackage(NameResources());
  // The offset field lies 4 bytes into a record's head. Record 3 holds 24 bytes (10 + 7 * 2), so
  // starting where the DATA ends puts all of them past it. The DATA itself is left as built.
  PutU32(&package.toc, RecordOffset(package.toc, kOutside) + 4, uint32_t(package.data.size()));
  return package;
}

// Opened the four ways, the package gives the same records; a record lies
// outside the DATA only when there is one.
TEST(PackageApiTest, EntriesOpenedFromFilesAndFromMemory) {
  const TestPackage p = NamePackage();
  const std::vector<TestResource> resources = NameResources();
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), p.data));
  // One way of opening the same package; `data` says whether a DATA was given, which decides the
  // expected size, has_data() and the refusal of record kOutside.
  struct Way {
    const char* name;
    std::optional<Package> package;
    bool data;
  };
  Way ways[] = {
      {"files", Package::Open(dir.Join("pack.toc"), dir.Join("pack.data")), true},
      {"TOC file", Package::Open(dir.Join("pack.toc")), false},
      {"memory", Package::FromMemory(p.toc, p.data), true},
      {"TOC in memory", Package::FromMemory(p.toc), false},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Asserted before the dereference below, which would be undefined on an empty optional.
    ASSERT_TRUE(way.package);
    const Package& package = *way.package;
    EXPECT_EQ(way.data, package.has_data());
    // Without a DATA the size reads as 0, the same as for an empty DATA; has_data() is what tells
    // the two apart.
    EXPECT_EQ(way.data ? p.data.size() : 0u, package.data_size());
    ASSERT_EQ(p.toc.size(), package.toc_size());
    EXPECT_EQ(0, std::memcmp(p.toc.data(), package.toc_bytes(), p.toc.size()));
    EXPECT_EQ(std::size(kNames), package.record_count());
    // Ordinals start at 1, which leaves 0 free to mean that the walk did not stop at a record.
    EXPECT_EQ(0u, package.stopped_at());
    EXPECT_TRUE(package.walk_messages().empty());
    const std::vector<Entry>& entries = package.entries();
    // Stops the test on a wrong count, since the loop below uses the entry's index for kNames and
    // resources too.
    ASSERT_EQ(std::size(kNames), entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(kNames[i].path);
      const Entry& entry = entries[i];
      const size_t head = RecordOffset(p.toc, i + 1);
      EXPECT_EQ(i + 1, entry.ordinal);
      // Both sides are std::string, so all 14 bytes of the third path are compared, its NUL and
      // what follows included. The cleaned name ends at that NUL.
      EXPECT_EQ(kNames[i].path, entry.raw_path);
      EXPECT_EQ(kNames[i].name, entry.name);
      EXPECT_EQ(resources[i].bytes.size(), entry.size);
      // Compared with the TOC's own field and not with where the builder put the resource, so
      // record 3 must report the moved offset as it stands, even though it is refused.
      EXPECT_EQ(GetU32(p.toc, head + 4), entry.offset);
      EXPECT_EQ(resources[i].class_object_type_node, entry.class_object_type_node);
      EXPECT_EQ(resources[i].flag, entry.flag);
      // Whether a record fits can be judged only against a DATA, so record 3 is expected to be
      // kOutsideData in the two ways that have one and kNone in the two that have the TOC alone.
      const Refusal refusal =
          i + 1 == kOutside ? (way.data ? Refusal::kOutsideData : Refusal::kNone)
                            : kNames[i].refusal;
      EXPECT_EQ(refusal, entry.refusal);
    }
  }
  EXPECT_EQ(dir.Join("pack.toc"), ways[0].package->toc_path().string());
  EXPECT_EQ(dir.Join("pack.data"), ways[0].package->data_path().string());
  EXPECT_TRUE(ways[1].package->data_path().empty());
  EXPECT_TRUE(ways[2].package->toc_path().empty());
}

// Each failure to open must give no package, the kind kIo and the exact message, which names the
// file at fault. With two paths the TOC's failure is the one reported; a missing DATA is named
// when the TOC could be read.
TEST(PackageApiTest, FilesThatCannotBeOpened) {
  const TestPackage p = BuildTestPackage({Resource("a", 3)});
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(MakeDir(dir.Join("folder")));
  struct Case {
    std::string toc;
    // nullopt calls the overload that takes the TOC alone, so no DATA is looked for.
    std::optional<std::string> data;
    std::string message;
  };
  const Case cases[] = {
      {dir.Join("missing.toc"), std::nullopt,
       "ReadWholeFile error file not found: \"" + dir.Join("missing.toc") + "\".\n"},
      {dir.Join("missing.toc"), dir.Join("pack.toc"),
       "ReadWholeFile error file not found: \"" + dir.Join("missing.toc") + "\".\n"},
      {dir.Join("pack.toc"), dir.Join("missing.data"),
       "ReadWholeFile error file not found: \"" + dir.Join("missing.data") + "\".\n"},
      {dir.Join("folder"), std::nullopt,
       "ReadWholeFile file read error: " + std::to_string(kDirectoryReadErrno) + ", \"" +
           dir.Join("folder") + "\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toc + " " + c.data.value_or("-"));
    Error error;
    // The message is compared whole, so the path must appear in it just as it was passed in.
    const std::optional<Package> package =
        c.data ? Package::Open(c.toc, *c.data, &error) : Package::Open(c.toc, &error);
    EXPECT_FALSE(package);
    EXPECT_EQ(ErrorKind::kIo, error.kind);
    EXPECT_EQ(c.message, error.message);
  }
  // No error to fill is no fault.
  EXPECT_FALSE(Package::Open(dir.Join("missing.toc")));
}

// A damaged TOC opens: its entries are the records that can be read, and
// it says where the walk stopped in the words of the listing.
TEST(PackageApiTest, DamagedTocGivesWhatCanBeRead) {
  // Three short names, so that the loss of a single byte from the array, as in one case below,
  // reaches the last path and nothing before it.
  const TestPackage sound =
      BuildTestPackage({Resource("one", 2), Resource("two", 4), Resource("three", 3)});
  // What a damaged TOC should still give. `record_count` is the count the header claims, 5 in the
  // second case though 3 records fit, or 0 when the walk can't begin. `stopped_at` is the ordinal
  // of the first record that could not be read, so there it is 4.
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas convert to because they capture nothing.
    void (*damage)(std::vector<uint8_t>* toc);
    size_t entries;
    uint32_t record_count;
    uint32_t stopped_at;
  };
  const Case cases[] = {
      {"sound", [](std::vector<uint8_t>*) {}, 3, 3, 0},
      {"more records claimed than fit",
       [](std::vector<uint8_t>* toc) { PutU32(toc, 8, 5); }, 3, 5, 4},
      {"the last path past the array's end",
       [](std::vector<uint8_t>* toc) {
         // One byte less makes the path of "three" run past the array's end: the first two records
         // still read, and the walk stops at the third.
         PutU32(toc, kSizeofItemResourceArrayOffset, GetU32(*toc, kSizeofItemResourceArrayOffset) - 1);
       },
       2, 3, 3},
      {"too small for its header", [](std::vector<uint8_t>* toc) { toc->resize(100); }, 0, 0, 0},
      {"magic values: walked all the same",
       [](std::vector<uint8_t>* toc) {
         (*toc)[0] = 'X';
         (*toc)[kOffsetMagicOffset] = 'X';
       },
       3, 3, 0},
      {"array past the TOC's end",
       [](std::vector<uint8_t>* toc) { PutU32(toc, kSizeofItemResourceArrayOffset, 0xFFFFFFFF); },
       0, 0, 0},
      {"empty", [](std::vector<uint8_t>* toc) { toc->clear(); }, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so no damage carries over to the next.
    std::vector<uint8_t> toc = sound.toc;
    c.damage(&toc);
    const std::optional<Package> package = Package::FromMemory(toc, sound.data);
    // Even an empty TOC yields a package; damage shows in the messages and counts, not in a
    // failure to open.
    ASSERT_TRUE(package);
    ASSERT_EQ(c.entries, package->entries().size());
    const char* const names[] = {"one", "two", "three"};
    for (size_t i = 0; i < c.entries; ++i) EXPECT_EQ(names[i], package->entries()[i].name);
    EXPECT_EQ(c.record_count, package->record_count());
    EXPECT_EQ(c.stopped_at, package->stopped_at());
    // The walk's messages are the listing's, in its order.
    ListOptions options;
    // Takes the listed lines and drops them, as only the messages are compared here.
    options.lines = [](std::string_view) {};
    const ListResult listed = List(*package, options);
    EXPECT_EQ(listed.messages, package->walk_messages());
    // stopped_at() is 0 for several damaged cases too, such as a TOC cut to 100 bytes or wrong
    // magic values, so the messages are what tells a sound TOC from a damaged one. The std::string
    // makes this a comparison of text and not of pointers.
    EXPECT_EQ(c.name == std::string("sound"), package->walk_messages().empty());
  }
}

// Find looks for one exact cleaned name and gives the first match; Select takes patterns and
// ignores case. Both work from the TOC alone, and neither leaves out refused entries: the name ""
// finds record 5, which names a directory.
TEST(PackageApiTest, FindAndSelect) {
  const std::optional<Package> package = Package::FromMemory(NamePackage().toc);
  ASSERT_TRUE(package);
  const struct {
    const char* name;
    uint32_t ordinal;  // 0: none
  } finds[] = {
      {"x.dat", 2},  // the first of two
      {"ui/icon:large.dds", 1},
      {"./ui/icon:large.dds", 0},  // by cleaned name only
      {"dir/name", 3},
      {"ui/other.dds", 0},  // exact: case counts
      {"", 5},
      {"missing", 0},
  };
  for (const auto& f : finds) {
    SCOPED_TRACE(f.name);
    const Entry* entry = package->Find(f.name);
    if (f.ordinal == 0) {
      EXPECT_EQ(nullptr, entry);
    } else {
      ASSERT_NE(nullptr, entry);
      EXPECT_EQ(f.ordinal, entry->ordinal);
      // The result must be the element of entries() itself and not a copy, so its address is
      // compared.
      EXPECT_EQ(&package->entries()[f.ordinal - 1], entry);
    }
  }

  // Patterns run against the cleaned names. "*" takes record 5, whose name is empty, and record 7,
  // "..", but not record 6, "sub/", which holds a separator. "**.dds" passes over record 8, which
  // has ".dds" in the middle but ends in ".txt".
  const struct {
    std::vector<std::string> patterns;
    std::vector<uint32_t> ordinals;
  } selects[] = {
      {{"ui/*"}, {1, 10}},               // either case, and not across a separator
      {{"*"}, {2, 5, 7, 9, 11, 12}},      // one name: no separator
      {{"**.dds"}, {1, 10}},
      {{"?.dat"}, {2, 11}},
      {{"a/b"}, {4}},                     // either separator
      {{"empty", "x.dat", "ui/**"}, {1, 2, 8, 10, 11, 12}},  // record order, each once
      {{"sub/"}, {6}},
      {{"nothing*"}, {}},
      {{}, {}},
  };
  for (const auto& s : selects) {
    SCOPED_TRACE(testing::PrintToString(s.patterns));
    std::vector<uint32_t> ordinals;
    for (const Entry* entry : package->Select(s.patterns)) ordinals.push_back(entry->ordinal);
    // Whole vectors are compared, so a wrong order or a record given twice fails as much as a
    // missing one.
    EXPECT_EQ(s.ordinals, ordinals);
  }
}

// Reads every record but the one outside the DATA, once from files and once from memory, by Read,
// ReadInto and Digest, and compares each with the bytes that were packed.
TEST(PackageApiTest, ReadAndReadInto) {
  const TestPackage p = NamePackage();
  const std::vector<TestResource> resources = NameResources();
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), p.data));
  const std::optional<Package> on_disk = Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"));
  const std::optional<Package> in_memory = Package::FromMemory(p.toc, p.data);
  for (const Package* package : {&*on_disk, &*in_memory}) {
    for (const Entry& entry : package->entries()) {
      // Only this refusal is skipped. Records refused for their names, such as "sub/" or "cr\r",
      // must still give their bytes: a bad name bars no reading.
      if (entry.refusal == Refusal::kOutsideData) continue;
      SCOPED_TRACE(entry.raw_path);
      // Filled beforehand, so the checks below show that a successful read clears an old error and
      // its message.
      Error error{ErrorKind::kIo, 5, "left from before"};
      EXPECT_EQ(resources[entry.ordinal - 1].bytes, AsString(package->Read(entry, &error)));
      EXPECT_TRUE(error.ok()) << error.message;
      EXPECT_EQ("", error.message);
      // Into a buffer of exactly its size, and into a larger one.
      std::vector<uint8_t> buffer(entry.size + 3, 0xEE);
      // The buffer has 3 bytes more than the size passed, and their 0xEE fill must survive, so a
      // write past the resource's end is caught.
      EXPECT_TRUE(package->ReadInto(entry, buffer.data(), entry.size).ok());
      EXPECT_EQ(resources[entry.ordinal - 1].bytes + "\xEE\xEE\xEE", AsString(buffer));
      EXPECT_TRUE(package->ReadInto(entry, buffer.data(), buffer.size()).ok());
      // Its digest, read in pieces, is that of the bytes whole.
      error = Error{ErrorKind::kIo, 5, "left from before"};
      EXPECT_EQ(Sha256Hex(resources[entry.ordinal - 1].bytes),
                DigestHex(package->Digest(entry, &error)));
      EXPECT_TRUE(error.ok()) << error.message;
    }
  }
}

// Part of a resource: from an offset, cut at the resource's end, nothing
// from its end on, however far past it.
TEST(PackageApiTest, ReadAtGivesPartOfAResource) {
  const TestPackage p = BuildTestPackage({Resource("a", 40), Resource("empty", 0),
                                          Resource("b", 0x50010)});
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  // Must list the same resources as the package above, since the expected bytes are taken from
  // here by index.
  const std::vector<TestResource> resources = {Resource("a", 40), Resource("empty", 0),
                                               Resource("b", 0x50010)};
  // `entry` is an index from 0 and not an ordinal; `got` is the lesser of `size` and what is left
  // from `offset`. Resource 2 holds 0x50010 bytes, so from 0x4FFF0 a request for 0x100 gives 0x20.
  // Offset 1 << 32 would become 0 if it were cut to 32 bits, and UINT64_MAX plus 8 would wrap to
  // 7.
  struct Case {
    size_t entry;
    uint64_t offset;
    size_t size;
    size_t got;
  };
  const Case cases[] = {
      {0, 0, 40, 40},       {0, 0, 100, 40},       {0, 3, 5, 5},
      {0, 39, 8, 1},        {0, 40, 8, 0},         {0, UINT64_MAX, 8, 0},
      {0, 5, 0, 0},         {1, 0, 8, 0},          {2, 0x4FFF0, 0x100, 0x20},
      {2, uint64_t{1} << 32, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " at " + std::to_string(c.offset));
    const Entry& entry = package->entries()[c.entry];
    // The spare bytes keep buffer[got] inside the buffer even when the request is met in full,
    // such as 40 of 40.
    std::vector<uint8_t> buffer(c.size + 2, 0xEE);
    // A value no case expects, so ReadAt has to set it, also when it gives nothing.
    size_t got = 99;
    const Error error = package->ReadAt(entry, c.offset, buffer.data(), c.size, &got);
    EXPECT_TRUE(error.ok()) << error.message;
    ASSERT_EQ(c.got, got);
    const std::string& bytes = resources[c.entry].bytes;
    // substr throws when its start lies past the string's end, as UINT64_MAX does, so a case that
    // gives nothing starts at 0 instead.
    EXPECT_EQ(bytes.substr(c.got == 0 ? 0 : c.offset, c.got), AsString(buffer).substr(0, got));
    // The first byte after those given must still be fill.
    EXPECT_EQ(0xEE, buffer[got]);
  }
  size_t got = 99;
  // A null buffer is accepted when 0 bytes are asked for; with 4 asked for, the call below is
  // refused as an invalid argument.
  EXPECT_TRUE(package->ReadAt(package->entries()[0], 0, nullptr, 0, &got).ok());
  EXPECT_EQ(0u, got);
  EXPECT_EQ(ErrorKind::kInvalidArgument,
            package->ReadAt(package->entries()[0], 0, nullptr, 4, &got).kind);
}

// Signed or not: both signature fields of fill bytes are unsigned, one
// field that holds anything else is signed (if badly), and a TOC too short
// for the fields is unsigned.
TEST(PackageApiTest, TellsSignedFromUnsigned) {
  const std::vector<TestResource> resources = {Resource("a", 40), Resource("b", 9)};
  const TestPackage signed_package = BuildTestPackage(resources, /*sign=*/true);
  const TestPackage unsigned_package = BuildTestPackage(resources, /*sign=*/false);
  EXPECT_TRUE(Package::FromMemory(signed_package.toc)->is_signed());
  EXPECT_FALSE(Package::FromMemory(unsigned_package.toc)->is_signed());

  // The second field is the last kSignatureSize bytes of the TOC, so it is found by counting back
  // from the end.
  const uint64_t second = unsigned_package.toc.size() - kSignatureSize;
  std::vector<uint8_t> one_field = unsigned_package.toc;
  one_field[second + 5] = 0;  // the second field
  EXPECT_TRUE(Package::FromMemory(one_field)->is_signed());
  // The first field's place depends on the number the TOC holds at byte 36, so it is computed from
  // this TOC and not written as a constant.
  const uint64_t first = ComputeTocAreas(1, LoadU32Le(&unsigned_package.toc[36]), 0)
                             .encryption_signature1;
  // Copied afresh so that the second field is fill again and only the first one differs.
  one_field = unsigned_package.toc;
  one_field[first] = 0;
  EXPECT_TRUE(Package::FromMemory(one_field)->is_signed());
  // Signed, but cut before either field ends.
  for (const uint64_t length : {uint64_t{0}, uint64_t{40}, first + kSignatureSize - 1}) {
    // The longest of the three lengths ends one byte short of the first field's end, so not even
    // that field is whole.
    const std::vector<uint8_t> cut(signed_package.toc.begin(),
                                   signed_package.toc.begin() + length);
    EXPECT_FALSE(Package::FromMemory(cut)->is_signed()) << length;
  }
}

// An empty resource needs no buffer, and a DATA of empty resources alone
// (which memory may hold without an address) no bytes.
TEST(PackageApiTest, EmptyResourceIntoNoBuffer) {
  const TestPackage p = BuildTestPackage({Resource("empty", 0), Resource("a", 3)});
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  const Entry* empty = package->Find("empty");
  ASSERT_NE(nullptr, empty);
  EXPECT_TRUE(package->ReadInto(*empty, nullptr, 0).ok());
  Error error;
  EXPECT_TRUE(package->Read(*empty, &error).empty());
  // An empty result is also what a failed read returns, so only the error tells the two apart.
  EXPECT_TRUE(error.ok());

  // A package of empty resources alone has an empty DATA, which memory
  // holds without an address.
  const TestPackage nothing = BuildTestPackage({Resource("e1", 0), Resource("e2", 0)});
  // Guards the premise of what follows: if the builder added bytes for empty resources, the checks
  // below would no longer test an empty DATA.
  ASSERT_TRUE(nothing.data.empty());
  const std::optional<Package> no_bytes =
      Package::FromMemory(nothing.toc, std::vector<uint8_t>());
  // An empty vector still counts as a DATA that was given, unlike calling FromMemory with the TOC
  // alone.
  ASSERT_TRUE(no_bytes && no_bytes->has_data());
  ASSERT_EQ(2u, no_bytes->entries().size());
  for (const Entry& entry : no_bytes->entries()) {
    // A resource of 0 bytes in a DATA of 0 bytes does not count as lying outside it.
    EXPECT_EQ(Refusal::kNone, entry.refusal);
    EXPECT_TRUE(no_bytes->Read(entry, &error).empty());
    EXPECT_TRUE(error.ok()) << error.message;
    EXPECT_TRUE(no_bytes->ReadInto(entry, nullptr, 0).ok());
  }
  EXPECT_TRUE(Verify(*no_bytes).valid());
  // Extraction refuses an empty DATA, as -X does, and writes nothing.
  ScopedTempDir dir;
  ExtractOptions options;
  options.directory = dir.path();
  options.base_name = "pack";
  const ExtractResult extracted = Extract(*no_bytes, options);
  EXPECT_EQ(ErrorKind::kFormat, extracted.error.kind);
  EXPECT_EQ("ExtractResourcePackage error one of the arguments to the function are NULL.\n",
            extracted.error.message);
  // The refusal must come before any output is made, so not even a directory may be left behind.
  EXPECT_TRUE(ListTree(dir.path()).empty());
}

// Copies share what was read, and threads may use a package at once, its
// first walk and lookup included.
TEST(PackageApiTest, ThreadsShareOnePackage) {
  const TestPackage p = NamePackage();
  const std::vector<TestResource> resources = NameResources();
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  // Both vectors get their full size before a thread starts, and each thread writes only its own
  // element, so the results need no lock.
  std::vector<std::string> read(8);
  std::vector<const Entry*> found(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      // Nothing has asked this package for entries or a name yet, so the first walk and lookup
      // happen inside the threads, possibly at the same moment.
      const Package copy = *package;
      found[t] = copy.Find("ui/icon:large.dds");
      if (found[t] != nullptr) read[t] = AsString(copy.Read(*found[t]));
    });
  }
  // All threads are joined before their results are read.
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < 8; ++t) {
    // Each thread's copy is gone by now, yet its pointer must equal the address in the original's
    // entries. That holds only if copies share one set of entries and do not each build their own.
    EXPECT_EQ(&package->entries()[0], found[t]);
    EXPECT_EQ(resources[0].bytes, read[t]);
  }
}

// Every way to read must fail with the same kind and message for the same fault. The kinds divide
// the faults: kIo when the file gives too little, kFormat when the record itself points outside
// the DATA, kInvalidArgument when the caller passes an entry or buffer that doesn't suit.
TEST(PackageApiTest, ReadErrors) {
  const TestPackage p = NamePackage();
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), p.data));
  const std::optional<Package> package = Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"));
  const std::optional<Package> toc_only = Package::FromMemory(p.toc);
  // Its only record has the same path and ordinal as the first record of `package` but 99 bytes
  // instead of 10, so a check of path or ordinal alone would let it through.
  const std::optional<Package> other = Package::FromMemory(
      BuildTestPackage({Resource("./ui/icon:large.dds", 99)}).toc, std::vector<uint8_t>(200));
  ASSERT_TRUE(package && toc_only && other);
  const std::vector<Entry>& entries = package->entries();
  // Cut the DATA short after it was opened: the last resource is no longer whole.
  const Entry* cut = &entries[std::size(kNames) - 2];
  ASSERT_GT(cut->size, 0u);
  // Leaves exactly 4 bytes of the resource, which is the "read 0x00000004" in the expected
  // message.
  ASSERT_TRUE(ResizeFile(dir.Join("pack.data"), cut->offset + 4));

  Entry unknown = entries[0];
  // Ordinals start at 1, so using this one as an index by subtracting 1 would wrap around.
  unknown.ordinal = 0;
  Entry changed = entries[1];
  // The ordinal 2 still exists, but its record holds 17 bytes and this entry claims 18.
  changed.size += 1;

  struct Case {
    const char* name;
    const Package* package;
    const Entry* entry;
    // At least as large as the entry's size in each case, so that the error for a small buffer
    // can't take the place of the expected one. The same size is asked of ReadAt, which for the
    // cut resource has to want all of it to run into the missing part.
    size_t buffer;  // for ReadInto
    ErrorKind kind;
    std::string message;
  };
  const std::string data_shown = dir.Join("pack.data");
  // Built at run time since the path is that of a temporary directory; the ordinal comes out as
  // 0xb and the size as 0x00000050.
  char cut_message[256];
  std::snprintf(cut_message, sizeof cut_message,
                "ReadResource error did not read whole resource of element 0x%x (whole 0x%08x) "
                "(read 0x00000004) (file \"%s\").\n",
                cut->ordinal, cut->size, data_shown.c_str());
  const Case cases[] = {
      {"DATA cut short", &*package, cut, cut->size, ErrorKind::kIo, cut_message},
      {"outside the DATA", &*package, &entries[kOutside - 1], 100, ErrorKind::kFormat,
       "ReadResource error TOC resource package file element 0x3 cannot be read as the resource "
       "offset and size are invalid.\n"},
      {"no DATA", &*toc_only, &toc_only->entries()[0], 100, ErrorKind::kInvalidArgument,
       "ReadResource error element 0x1 cannot be read as the package was opened without a DATA "
       "file.\n"},
      {"an entry of another package", &*package, &other->entries()[0], 100,
       ErrorKind::kInvalidArgument,
       "ReadResource error element 0x1 is not a record of this package.\n"},
      {"ordinal 0", &*package, &unknown, 100, ErrorKind::kInvalidArgument,
       "ReadResource error element 0x0 is not a record of this package.\n"},
      {"an entry changed", &*package, &changed, 100, ErrorKind::kInvalidArgument,
       "ReadResource error element 0x2 is not a record of this package.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_TRUE(c.package->Read(*c.entry, &error).empty());
    EXPECT_EQ(c.kind, error.kind);
    EXPECT_EQ(c.message, error.message);
    std::vector<uint8_t> buffer(c.buffer);
    const Error into = c.package->ReadInto(*c.entry, buffer.data(), buffer.size());
    EXPECT_EQ(c.kind, into.kind);
    EXPECT_EQ(c.message, into.message);
    // Set to something other than 0, so the check below shows that a failed ReadAt resets it.
    size_t got = 7;
    const Error at = c.package->ReadAt(*c.entry, 0, buffer.data(), buffer.size(), &got);
    EXPECT_EQ(c.kind, at.kind);
    EXPECT_EQ(c.message, at.message);
    EXPECT_EQ(0u, got);
    Error digest_error;
    // A failed Digest returns a value-initialised digest, never that of the part it managed to
    // read.
    EXPECT_EQ(Sha256Digest{}, c.package->Digest(*c.entry, &digest_error));
    EXPECT_EQ(c.kind, digest_error.kind);
    EXPECT_EQ(c.message, digest_error.message);
    // Without a place for the error.
    EXPECT_TRUE(c.package->Read(*c.entry).empty());
    EXPECT_EQ(Sha256Digest{}, c.package->Digest(*c.entry));
  }

  // A buffer too small is refused before anything is read.
  const Entry& second = entries[1];
  // One byte short: the record holds 17 bytes and the buffer 16, which the message gives as
  // 0x00000011 and 0x00000010.
  std::vector<uint8_t> small(second.size - 1, 0xEE);
  const Error too_small = package->ReadInto(second, small.data(), small.size());
  EXPECT_EQ(ErrorKind::kInvalidArgument, too_small.kind);
  char small_message[160];
  std::snprintf(small_message, sizeof small_message,
                "ReadResource error element 0x2 holds 0x%08x bytes, more than the buffer's "
                "0x%08zx.\n",
                second.size, small.size());
  EXPECT_EQ(small_message, too_small.message);
  // The fill must be untouched, so the size has to be checked before any byte is copied; filling
  // the buffer as far as it goes would fail here.
  EXPECT_EQ(std::vector<uint8_t>(second.size - 1, 0xEE), small);
}

}  // namespace

}  // namespace morvale
