// A package changed in place through the program (-U, -R): the result is
// byte for byte what -P writes from the package's extracted tree and listing
// with the same change made to them, signed or not, on one thread or many;
// a package that fails the check, or that extraction could not write out
// whole, is not changed; a change that cannot be made, or is stopped, leaves
// the earlier pair as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// A resource as a change names it: its name, bytes, node and flag.
struct Listed {
  std::string name;
  std::string bytes;
  uint64_t node = 0;
  uint8_t flag = 0;
};

Listed Bytes(const std::string& name, size_t size, uint64_t node = 0x77, uint8_t flag = 3) {
  const TestResource resource = Resource(name + "#new", size);
  return {name, resource.bytes, node, flag};
}

// A change: the -R patterns (literal names, or "**" for every one), then
// the lines of the -U listing in order (none: no -U).
struct Change {
  const char* name;
  std::vector<std::string> remove;
  std::vector<Listed> update;
  bool small = true;  // of the package without a resource crossing a block
};

// Resources of the packages the changes are made to: a name two records
// share (the second's bytes are the file's), empty resources, one that
// crosses a chunk, first and last ones.
std::vector<TestResource> SmallPackage() {
  return {Resource("a.txt", 5, 0x11, 1),         Resource("dir/b.bin", 1000, 0x12, 2),
          Resource("shared", 40, 0x13, 3),       Resource("mid/c.bin", 300, 0x14, 4),
          Resource("shared", 70, 0x15, 5),       Resource("empty/zero", 0, 0x16, 6),
          Resource("chunk/across.bin", kDataChunkSize + 0x123, 0x17, 7),
          Resource("last.txt", 9, 0x18, 8)};
}

// The same with one resource that ends 0x80 bytes short of the first block
// and one that must move past it: a change in front of them moves the first
// and takes the second across the block, or back.
std::vector<TestResource> BlockPackage() {
  std::vector<TestResource> resources = SmallPackage();
  const uint32_t used = kDataChunkSize + 0x123 + 0x600;  // about what the others take
  resources.insert(resources.end() - 1, Resource("block/big.bin", kDataBlockSize - used, 0x19, 9));
  resources.insert(resources.end() - 1, Resource("block/after.bin", 0x2000, 0x1a, 0));
  return resources;
}

bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
  for (const std::string& pattern : patterns) {
    if (pattern == "**" || pattern == name) return true;
  }
  return false;
}

// The -P of the package's tree, extracted below `dir`/tree, with the change
// made to the tree and its listing as a modder makes it: removed lines and
// their files deleted, replaced files written over with their lines given
// the new node and flag in place, added lines appended with their files.
void ExpectedByPackagingTheEditedTree(const std::string& dir, const Change& change,
                                      const std::vector<std::string>& sign) {
  ProgramResult result =
      RunProgram({"-E=tree/", "-T=original/pack.toc", "-D=original/pack.data"}, dir);
  ASSERT_EQ("", result.out);
  ASSERT_EQ(0, result.exit_code);
  std::vector<Listed> lines;
  const std::string listing = ReadBytes(dir + "/tree/pack.toc.data.csv");
  for (size_t at = 0; at < listing.size();) {
    const size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    Listed entry;
    entry.name = line.substr(line.find(',', line.find(',') + 1) + 1);
    entry.node = std::stoull(line.substr(2, 16), nullptr, 16);
    entry.flag = static_cast<uint8_t>(std::stoul(line.substr(21, 2), nullptr, 16));
    if (Matches(change.remove, entry.name)) {
      std::filesystem::remove(dir + "/tree/pack/" + entry.name);
      continue;
    }
    lines.push_back(entry);
  }
  std::vector<Listed> added;
  for (const Listed& listed : change.update) {
    bool replaced = false;
    for (Listed& line : lines) {
      if (line.name != listed.name) continue;
      line.node = listed.node;
      line.flag = listed.flag;
      replaced = true;
    }
    if (!replaced) added.push_back(listed);
    std::filesystem::create_directories(
        std::filesystem::path(dir + "/tree/pack/" + listed.name).parent_path());
    ASSERT_TRUE(WriteBytes(dir + "/tree/pack/" + listed.name, listed.bytes));
  }
  std::string edited;
  for (const Listed& line : lines) edited += FormatListingLine(line.node, line.flag, line.name);
  for (const Listed& line : added) edited += FormatListingLine(line.node, line.flag, line.name);
  ASSERT_TRUE(WriteBytes(dir + "/tree/pack.toc.data.csv", edited));
  std::vector<std::string> packaging = {"-P=tree/pack.toc.data.csv"};
  packaging.insert(packaging.end(), sign.begin(), sign.end());
  result = RunProgram(packaging, dir);
  ASSERT_EQ("", result.out);
  ASSERT_EQ(0, result.exit_code);
}

// Writes the -U listing of `change` and its files below `dir`/change.
void WriteUpdateListing(const std::string& dir, const Change& change) {
  std::filesystem::create_directories(dir + "/change/mod");
  std::string listing;
  for (const Listed& listed : change.update) {
    listing += FormatListingLine(listed.node, listed.flag, listed.name);
    std::filesystem::create_directories(
        std::filesystem::path(dir + "/change/mod/" + listed.name).parent_path());
    ASSERT_TRUE(WriteBytes(dir + "/change/mod/" + listed.name, listed.bytes));
  }
  ASSERT_TRUE(WriteBytes(dir + "/change/mod.toc.data.csv", listing));
}

// Every change of the table, to an unsigned package (checked with -IES,
// written with fill bytes) and to a signed one (checked in full, signed
// with -S), on one thread and on four: the pair is -P's of the edited tree.
TEST(UpdateEndToEnd, SameBytesAsPackagingTheEditedTree) {
  const Change changes[] = {
      {"replace with fewer bytes", {}, {Bytes("a.txt", 3, 0x99, 9)}},
      {"replace with more bytes", {}, {Bytes("dir/b.bin", 5000)}},
      {"replace with as many bytes", {}, {Bytes("mid/c.bin", 300)}},
      {"add", {}, {Bytes("new/added.txt", 20), Bytes("new/empty", 0)}},
      {"remove the first", {"a.txt"}, {}},
      {"remove one in the middle", {"mid/c.bin"}, {}},
      {"remove the last", {"last.txt"}, {}},
      {"a name two records share", {}, {Bytes("shared", 12, 0x55, 5)}},
      {"empty resources", {}, {Bytes("empty/zero", 17), Bytes("a.txt", 0)}},
      {"the one that crosses a chunk", {}, {Bytes("chunk/across.bin", kDataChunkSize * 2 + 1)}},
      {"everything removed", {"**"}, {}},
      {"remove, replace and add", {"dir/b.bin", "last.txt"},
       {Bytes("a.txt", 64), Bytes("z/new", 1), Bytes("shared", 0)}},
      {"a resource taken across a block", {}, {Bytes("a.txt", 0x100)}, false},
      {"a resource taken back before a block", {"dir/b.bin"}, {}, false},
  };
  const std::vector<std::string> sign = {"-S=" + TestDataPath("test-signing-key.pem")};
  for (const bool signed_package : {false, true}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (signed_package ? ", signed" : ", unsigned"));
      const TestPackage original =
          BuildTestPackage(change.small ? SmallPackage() : BlockPackage(), signed_package);
      ScopedTempDir dir;
      ASSERT_TRUE(MakeDir(dir.Join("original")));
      ASSERT_TRUE(WriteBytes(dir.Join("original/pack.toc"), original.toc));
      ASSERT_TRUE(WriteBytes(dir.Join("original/pack.data"), original.data));
      ExpectedByPackagingTheEditedTree(dir.path(), change,
                                       signed_package ? sign : std::vector<std::string>());
      const std::string expected_toc = ReadBytes(dir.Join("tree/pack.toc"));
      const std::string expected_data = ReadBytes(dir.Join("tree/pack.data"));
      ASSERT_NE("", expected_toc);
      WriteUpdateListing(dir.path(), change);
      for (const char* jobs : {"-J=1", "-J=4"}) {
        SCOPED_TRACE(jobs);
        ASSERT_TRUE(MakeDir(dir.Join(jobs)));
        ASSERT_TRUE(WriteBytes(dir.Join(std::string(jobs) + "/pack.toc"), original.toc));
        ASSERT_TRUE(WriteBytes(dir.Join(std::string(jobs) + "/pack.data"), original.data));
        std::vector<std::string> args = {std::string("-T=") + jobs + "/pack.toc",
                                         std::string("-D=") + jobs + "/pack.data", jobs};
        for (const std::string& pattern : change.remove) args.push_back("-R=" + pattern);
        if (!change.update.empty()) args.push_back("-U=change/mod.toc.data.csv");
        if (signed_package) {
          args.insert(args.end(), sign.begin(), sign.end());
        } else {
          args.push_back("-IES");
        }
        const ProgramResult result = RunProgram(args, dir.path());
        EXPECT_EQ("", result.out);
        EXPECT_EQ(0, result.exit_code);
        EXPECT_TRUE(expected_toc == ReadBytes(dir.Join(std::string(jobs) + "/pack.toc")));
        EXPECT_TRUE(expected_data == ReadBytes(dir.Join(std::string(jobs) + "/pack.data")));
        EXPECT_EQ((std::vector<std::string>{"pack.data", "pack.toc"}),
                  ListTree(dir.Join(jobs)))
            << "a temporary or the lock stayed";
        if (signed_package) {
          const ProgramResult checked =
              RunProgram({std::string("-I"), args[0], args[1]}, dir.path());
          EXPECT_EQ("", checked.out);
          EXPECT_EQ(0, checked.exit_code);
        }
      }
    }
  }
}

// A package and a directory for the refusals, each of which leaves the pair
// byte for byte and writes nothing beside it.
class UpdateRefusals : public testing::Test {
 protected:
  void Write(const TestPackage& package) {
    toc_ = AsString(package.toc);
    data_ = AsString(package.data);
    ASSERT_TRUE(WriteBytes(dir_.Join("pack.toc"), toc_));
    ASSERT_TRUE(WriteBytes(dir_.Join("pack.data"), data_));
  }

  void WriteListing(const std::vector<Listed>& lines) {
    Change change{"", {}, lines};
    WriteUpdateListing(dir_.path(), change);
  }

  // Runs the program; the pair must be as it was, with nothing beside it.
  ProgramResult RunRefused(std::vector<std::string> args) {
    args.insert(args.begin(), {"-T=pack.toc", "-D=pack.data"});
    const std::vector<std::string> before = ListTree(dir_.path());
    ProgramResult result = RunProgram(args, dir_.path());
    EXPECT_EQ(1, result.exit_code);
    EXPECT_TRUE(toc_ == ReadBytes(dir_.Join("pack.toc"))) << "the TOC changed";
    EXPECT_TRUE(data_ == ReadBytes(dir_.Join("pack.data"))) << "the DATA changed";
    EXPECT_EQ(before, ListTree(dir_.path()));
    return result;
  }

  ScopedTempDir dir_;
  std::string toc_;
  std::string data_;
};

// A damaged chunk: the check's message, and its digest is not made anew
// over the damage.
TEST_F(UpdateRefusals, DamagedChunkRefusesTheUpdate) {
  TestPackage package = BuildTestPackage(SmallPackage(), false);
  package.data[kDataChunkSize + 9] ^= 0x40;
  Write(package);
  WriteListing({Bytes("a.txt", 8)});
  EXPECT_EQ("VerifyResourcePackage error TOC resource package HashTypeA index 0x1 SHA1 plus salt "
            "is incorrect.\n",
            RunRefused({"-IES", "-U=change/mod.toc.data.csv"}).out);
  EXPECT_EQ("VerifyResourcePackage error TOC resource package HashTypeA index 0x1 SHA1 plus salt "
            "is incorrect.\n"
            "VerifyResourcePackage error TOC resource package EncryptionSignature1 is invalid.\n"
            "VerifyResourcePackage error TOC resource package EncryptionSignature2 is invalid.\n",
            RunRefused({"-R=a.txt"}).out)
      << "without -IES the signatures are checked";
}

// Records that extraction refuses, or for which it writes no file, or
// whose file would stand where another needs a directory: each is named,
// and nothing is changed. Removed, they are no longer in the way.
TEST_F(UpdateRefusals, RecordsThatExtractionCouldNotWriteOut) {
  TestPackage package = BuildTestPackage(
      {Resource("ok", 16), Resource("names/a/", 3), Resource("line\nend", 4), Resource("a", 5),
       Resource("a/b", 6), Resource("c/d", 7), Resource("c", 8), Resource("last", 16)},
      false);
  // The last resource lies past the DATA's end: its size grows by 16, which
  // leaves it whole multiples of 16 long, so that the check does not tell.
  const size_t last = RecordOffset(package.toc, 8);
  PutU32(&package.toc, last, 32);
  Write(package);
  WriteListing({Bytes("ok", 1)});
  const std::string tag = "UpdateResourcePackage error TOC resource package file element ";
  EXPECT_EQ(tag + "0x2 cannot be updated as its path names a directory, not a file.\n" + tag +
                "0x3 cannot be updated as its path holds a line feed or carriage return, which "
                "the listing file cannot hold.\n" +
                tag + "0x5 cannot be updated as its path needs a directory where element 0x4 "
                      "\"a\" is a file.\n" +
                tag + "0x7 cannot be updated as its path names a file where element 0x6 \"c/d\" "
                      "needs a directory.\n" +
                tag + "0x8 cannot be updated as the resource offset and size are invalid.\n",
            RunRefused({"-IES", "-U=change/mod.toc.data.csv"}).out);

  const ProgramResult removed =
      RunProgram({"-T=pack.toc", "-D=pack.data", "-IES", "-R=names/a/", "-R=line?end", "-R=a/b",
                  "-R=c", "-R=last", "-U=change/mod.toc.data.csv"},
                 dir_.path());
  EXPECT_EQ("", removed.out);
  EXPECT_EQ(0, removed.exit_code);
  const ProgramResult listed = RunProgram({"-L", "-T=pack.toc", "-D=pack.data"}, dir_.path());
  EXPECT_EQ("0x00000001,0x00000000,0x0000000000000077,0x03,ok\n"
            "0x00000005,0x00000010,0x000000000000002b,0x01,a\n"
            "0x00000007,0x00000020,0x000000000000002b,0x01,c/d\n",
            listed.out);
}

// Names added that would be extracted to a record's file, or where a record
// needs a directory or has its file: each is refused, naming that record.
TEST_F(UpdateRefusals, AddedNamesThatMeetARecord) {
  Write(BuildTestPackage({Resource("ui/a.txt", 5), Resource("a_b", 6), Resource("d/e", 7)},
                         false));
  WriteListing({Bytes("a:b", 3), Bytes("ui/a.txt/x", 3), Bytes("d", 3), Bytes("UI/A.txt", 2),
                Bytes("fine", 1)});
  const std::string tag = "UpdateResourcePackage error resource \"";
  const std::string of = "\" of listing \"change/mod.toc.data.csv\" cannot be added as it ";
  std::string expected =
      tag + "a:b" + of + "would be extracted to the same file as element 0x2 \"a_b\".\n" + tag +
      "ui/a.txt/x" + of + "would need a directory where a file is extracted for element 0x1 "
      "\"ui/a.txt\".\n" +
      tag + "d" + of + "would be extracted to a file where a directory is needed by element 0x3 "
      "\"d/e\".\n";
  if (TestingWindows()) {
    expected += tag + "UI/A.txt" + of + "would be extracted to the same file as element 0x1 "
                "\"ui/a.txt\".\n";
  }
  EXPECT_EQ(expected, RunRefused({"-IES", "-U=change/mod.toc.data.csv"}).out);
}

// A pattern of -R that matches no record fails the run once every pattern
// was looked at, as -O's does, and nothing is written.
TEST_F(UpdateRefusals, RemovePatternThatMatchesNothing) {
  Write(BuildTestPackage(SmallPackage(), false));
  EXPECT_EQ("Error: --remove pattern \"nope/*\" matches no resource.\n"
            "Error: --remove pattern \"x\" matches no resource.\n",
            RunRefused({"-IES", "-R=nope/*", "-R=**.txt", "-R=x"}).out);
}

// The -U listing's own faults are -P's: its name, a line that leads outside
// its directory, a file that is not there.
TEST_F(UpdateRefusals, ListingFaultsArePackagingsOwn) {
  Write(BuildTestPackage(SmallPackage(), false));
  WriteListing({Bytes("a.txt", 8)});
  EXPECT_EQ("PackageResources error resource package listing filename must end with "
            "\".toc.data.csv\".\n",
            RunRefused({"-IES", "-U=change/mod.csv"}).out);
  ASSERT_TRUE(WriteBytes(dir_.Join("change/mod.toc.data.csv"),
                         std::string("0x0,0x0,../pack.toc\n0x0,0x0,gone.bin\n")));
  EXPECT_EQ("PackageResources error resource package listing file line 1 is not valid as the "
            "resource path has a \"..\" name, which leads outside the resource directory.\n"
            "ReadWholeFile error file not found: \"change/mod/gone.bin\".\n",
            RunRefused({"-IES", "-U=change/mod.toc.data.csv"}).out);
}

// Checks and extractions of a pair while updates replace it, one after
// another: each reads the earlier pair or the new one, never the earlier TOC
// with the new DATA (which the check would find in the chunk digests, and
// which would give the first resource's file the new bytes cut to the
// earlier size). The updates give the first resource 10 bytes and 3,000 in
// turn, so that every resource after it moves.
TEST(UpdateEndToEnd, ReadersMeanwhileReadOnePairOrTheOther) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 5000; ++i) {
    resources.push_back(Resource("r/" + std::to_string(i) + ".bin", 1 + i % 64));
  }
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage(resources, false);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
  const Listed sizes[] = {Bytes("r/0.bin", 10), Bytes("r/0.bin", 3000)};
  for (int i = 0; i < 2; ++i) {
    Change change{"", {}, {sizes[i]}};
    WriteUpdateListing(dir.Join(std::to_string(i)), change);
  }
  const std::string last = "r/4999.bin";
  const std::string last_bytes = resources.back().bytes;
  const int updates = TestingWindows() ? 6 : 30;
  int reads = 0;
  for (int u = 0; u < updates; ++u) {
    SCOPED_TRACE(u);
    BackgroundRun update({"-T=pack.toc", "-D=pack.data", "-IES",
                          "-U=" + std::to_string(u % 2) + "/change/mod.toc.data.csv"},
                         dir.path());
    while (update.Running()) {
      ++reads;
      if (reads % 2 == 0) {
        const ProgramResult checked = RunProgram({"-I", "-IES", "-T=pack.toc", "-D=pack.data"},
                                                 dir.path());
        EXPECT_EQ("", checked.out);
        EXPECT_EQ(0, checked.exit_code);
        continue;
      }
      const std::string out = "x" + std::to_string(reads) + "/";
      const ProgramResult extracted =
          RunProgram({"-E=" + out, "-T=pack.toc", "-D=pack.data", "-O=r/0.bin", "-O=" + last},
                     dir.path());
      EXPECT_EQ("", extracted.out);
      EXPECT_EQ(0, extracted.exit_code);
      const std::string first = ReadBytes(dir.Join(out + "pack/r/0.bin"));
      EXPECT_TRUE(first == resources[0].bytes || first == sizes[0].bytes ||
                  first == sizes[1].bytes)
          << "the first resource is " << first.size() << " bytes of no pair";
      EXPECT_TRUE(ReadBytes(dir.Join(out + "pack/" + last)) == last_bytes);
      std::filesystem::remove_all(dir.Join(out));
    }
    const ProgramResult updated = update.Wait();
    EXPECT_EQ("", updated.out);
    ASSERT_EQ(0, updated.exit_code);
  }
  // Nothing stays beside the pair: no temporary, no lock, no earlier DATA.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"0", "1", "pack.data", "pack.toc"}), names);
  EXPECT_LT(updates, reads) << "the reads did not run beside the updates";
}

// An update that changes nothing (an empty listing, no -R) writes nothing:
// the pair keeps its files, not only its bytes.
TEST(UpdateEndToEnd, EmptyListingWritesNothing) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage(SmallPackage(), true);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
  ASSERT_TRUE(WriteBytes(dir.Join("empty.toc.data.csv"), std::string()));
  struct stat toc_before;
  struct stat data_before;
  ASSERT_EQ(0, stat(dir.Join("pack.toc").c_str(), &toc_before));
  ASSERT_EQ(0, stat(dir.Join("pack.data").c_str(), &data_before));
  const ProgramResult result =
      RunProgram({"-U=empty.toc.data.csv", "-T=pack.toc", "-D=pack.data",
                  "-S=" + TestDataPath("test-signing-key.pem")},
                 dir.path());
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.exit_code);
  struct stat toc_after;
  struct stat data_after;
  ASSERT_EQ(0, stat(dir.Join("pack.toc").c_str(), &toc_after));
  ASSERT_EQ(0, stat(dir.Join("pack.data").c_str(), &data_after));
  EXPECT_EQ(toc_before.st_ino, toc_after.st_ino);
  EXPECT_EQ(data_before.st_ino, data_after.st_ino);
  EXPECT_TRUE(AsString(package.toc) == ReadBytes(dir.Join("pack.toc")));
  EXPECT_EQ((std::vector<std::string>{"empty.toc.data.csv", "pack.data", "pack.toc"}),
            ListTree(dir.path()));
}

}  // namespace

}  // namespace morvale
