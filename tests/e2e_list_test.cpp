// Listing (-L) and selection (-O) through the program: a listing's lines
// against the listing file that extraction writes, refusals in the
// listing's own words, verification before a listing, and extraction of the
// records that patterns pick, alike on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Each line of a listing without its first two fields (size and offset).
std::string WithoutSizeAndOffset(const std::string& listing) {
  std::string out;
  size_t at = 0;
  while (at < listing.size()) {
    const size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at + 1);
    const size_t second = line.find(',', line.find(',') + 1);
    out += line.substr(second + 1);
    at = end + 1;
  }
  return out;
}

// Writes the package as pack.toc and pack.data in `dir`.
void WritePackage(const ScopedTempDir& dir, const TestPackage& package) {
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
}

const std::string kListTag = "ListResourcePackage error TOC resource package file ";

// Names that cleaning changes, bytes from 0x80 up, control characters, a
// NUL inside the path, characters that the names on disk replace: the
// listing shows each exactly as extraction's listing file holds it, and
// cutting size and offset off gives that file byte for byte. A name with a
// line end is refused by both, each in its own words.
TEST(ListEndToEnd, LinesEndInWhatExtractionLists) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage({
      {"./ui/icon:large.dds", "icon", 0x2b, 3},
      {"../../x.dat", "x", 0xffffffffffffffffull, 0xff},
      {"a\\..\\b/c?d.txt", "cd", 0, 0},
      {"caf\xC3\xA9/\xE9\xFF\x80.bin", "high bytes", 7, 9},
      {"esc\x1b[2J\x7f.txt", "controls", 8, 1},
      {std::string("cut\0/../hidden", 14), "cut", 9, 2},
      {"forged\n0x0,0x0,../v.txt", "forged", 10, 1},
      {"last.txt", "", 11, 4},
  });
  WritePackage(dir, package);

  const ProgramResult listed = RunProgram({"-L", "-T=pack.toc", "-D=pack.data"}, dir.path());
  const ProgramResult extracted =
      RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  auto refusal = [](const std::string& verb) {
    return "element 0x7 cannot be " + verb +
           " as its path holds a line feed or carriage return, which the listing file cannot "
           "hold.\n";
  };
  const std::string listing = ReadBytes(dir.Join("out/pack.toc.data.csv"));
  EXPECT_EQ("0x000000000000002b,0x03,ui/icon:large.dds\n"
            "0xffffffffffffffff,0xff,x.dat\n"
            "0x0000000000000000,0x00,a\\b/c?d.txt\n"
            "0x0000000000000007,0x09,caf\xC3\xA9/\xE9\xFF\x80.bin\n"
            "0x0000000000000008,0x01,esc\x1b[2J\x7f.txt\n"
            "0x0000000000000009,0x02,cut\n"
            "0x000000000000000b,0x04,last.txt\n",
            listing);
  EXPECT_EQ(1, extracted.exit_code);
  EXPECT_EQ("ExtractResourcePackage error TOC resource package file " + refusal("extracted"),
            extracted.out);

  EXPECT_EQ(1, listed.exit_code);
  const std::string refused = kListTag + refusal("listed");
  const size_t at = listed.out.find(refused);
  ASSERT_NE(std::string::npos, at) << listed.out;
  std::string lines = listed.out;
  lines.erase(at, refused.size());
  EXPECT_EQ(listing, WithoutSizeAndOffset(lines));
  // Size and offset lead each line, as the DATA holds the resource.
  EXPECT_EQ(0u, lines.find("0x00000004,0x00000000,0x000000000000002b,0x03,ui/icon:large.dds\n"));
  EXPECT_NE(std::string::npos, lines.find("\n0x00000000,"));
  EXPECT_EQ("", listed.err);
}

// Fields 3 on of each line, as `cut -d, -f3-` gives them.
std::string CutFromThirdField(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    const size_t second = line.find(',', line.find(',') + 1);
    out += second == std::string::npos ? "\n" : line.substr(second + 1);
    at = end;
  }
  return out;
}

// A record whose cleaned name names a directory gets from a listing what it
// gets from extraction: a message instead of a line, and the run's result
// as it was.
TEST(ListEndToEnd, NamesOfDirectoriesAreNotListed) {
  ScopedTempDir dir;
  WritePackage(dir, BuildTestPackage({{"a.txt", "a", 1, 0},
                                      {"./", "dot", 2, 0},
                                      {"", "empty", 3, 0},
                                      {"sub/", "sub", 4, 0},
                                      {"b/c.txt", "c", 5, 0}}));
  const ProgramResult listed = RunProgram({"-L", "-T=pack.toc", "-D=pack.data"}, dir.path());
  const ProgramResult extracted =
      RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  auto directory = [](const char* element) {
    return kListTag + "element " + element +
           " cannot be listed as its path names a directory, not a file.\n";
  };
  EXPECT_EQ("0x00000001,0x00000000,0x0000000000000001,0x00,a.txt\n" + directory("0x2") +
                directory("0x3") + directory("0x4") +
                "0x00000001,0x00000040,0x0000000000000005,0x00,b/c.txt\n",
            listed.out);
  EXPECT_EQ(0, extracted.exit_code) << extracted.out;
  EXPECT_EQ(0, listed.exit_code);
  EXPECT_EQ("0x0000000000000001,0x00,a.txt\n0x0000000000000005,0x00,b/c.txt\n",
            ReadBytes(dir.Join("out/pack.toc.data.csv")));
}

// Listed lines end in a line feed alone on every build, as the listing
// file's do, so that `cut -d, -f3-` of a listing piped to a file gives the
// listing file byte for byte; the messages among them end as the
// platform's messages do (CR LF from Windows).
TEST(ListEndToEnd, ListedLinesEndInALineFeedAlone) {
  ScopedTempDir dir;
  TestPackage package = BuildTestPackage(
      {{"a.txt", "aaaa", 1, 0}, {"b/c.txt", "cc", 2, 1}, {"d.txt", "d", 3, 2}});
  WritePackage(dir, package);
  const ProgramResult listed = RunProgram({"-L", "-T=pack.toc"}, dir.path());
  const ProgramResult extracted =
      RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  ASSERT_EQ(0, extracted.exit_code) << extracted.out;
  EXPECT_EQ(0, listed.exit_code);
  EXPECT_EQ(ReadBytes(dir.Join("out/pack.toc.data.csv")), CutFromThirdField(listed.raw_out));

  PutU32(&package.toc, RecordOffset(package.toc, 2) + 4, uint32_t(package.data.size()));
  WritePackage(dir, package);
  const ProgramResult refused = RunProgram({"-L", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ("0x00000004,0x00000000,0x0000000000000001,0x00,a.txt\n" + kListTag +
                "element 0x2 cannot be listed as the resource offset and size are invalid." +
                (TestingWindows() ? "\r\n" : "\n") +
                "0x00000001,0x00000020,0x0000000000000003,0x02,d.txt\n",
            refused.raw_out);
  EXPECT_EQ(1, refused.exit_code);
}

struct ListCase {
  const char* name;
  std::vector<std::string> args;
  void (*damage)(TestPackage* package);
  std::string out;
  int exit_code;
};

void NoDamage(TestPackage*) {}
// The second record's resource ends past the DATA's end.
void SecondOutsideData(TestPackage* package) {
  PutU32(&package->toc, RecordOffset(package->toc, 2) + 4, uint32_t(package->data.size()));
}

// What a listing prints and its exit code, with and without DATA, with -I,
// on damaged TOCs.
TEST(ListEndToEnd, MessagesAndExitCodes) {
  const std::vector<TestResource> resources = {
      {"a.txt", "aaaa", 1, 0}, {"b/c.txt", "cc", 2, 1}, {"d.txt", "d", 3, 2}};
  const std::string a = "0x00000004,0x00000000,0x0000000000000001,0x00,a.txt\n";
  const std::string c = "0x00000002,0x00000010,0x0000000000000002,0x01,b/c.txt\n";
  const std::string d = "0x00000001,0x00000020,0x0000000000000003,0x02,d.txt\n";
  const std::string c_outside = "0x00000002,0x00000030,0x0000000000000002,0x01,b/c.txt\n";
  const std::string outside =
      kListTag + "element 0x2 cannot be listed as the resource offset and size are invalid.\n";
  const ListCase cases[] = {
      {"without DATA", {"-L", "-T=pack.toc"}, NoDamage, a + c + d, 0},
      {"long form, -J", {"--list", "-T=pack.toc", "-D=pack.data", "-J=3"}, NoDamage, a + c + d, 0},
      {"verified first", {"-L", "-I", "-T=pack.toc", "-D=pack.data"}, NoDamage, a + c + d, 0},
      {"outside the DATA", {"-L", "-T=pack.toc", "-D=pack.data"}, SecondOutsideData,
       a + outside + d, 1},
      {"no DATA to be outside of", {"-L", "-T=pack.toc"}, SecondOutsideData, a + c_outside + d, 0},
      {"a failed check lists nothing", {"-L", "-I", "-IES", "-T=pack.toc"},
       [](TestPackage* p) { PutU32(&p->toc, kVersionOffset, 2); },
       "VerifyResourcePackage error TOC resource package version does not match expected value "
       "of 1.\n",
       1},
      {"records that do not fit", {"-L", "-T=pack.toc"},
       [](TestPackage* p) {
         PutU32(&p->toc, kSizeofItemResourceArrayOffset,
                GetU32(p->toc, kSizeofItemResourceArrayOffset) - 1);
       },
       a + c + kListTag + "could not fit all ItemResource elements in designated space and "
                          "stopped at 0x3 of 0x3.\n",
       1},
      {"wrong magic values", {"-L", "-T=pack.toc"},
       [](TestPackage* p) {
         p->toc[0] = 'x';
         p->toc[kOffsetMagicOffset] = 'x';
       },
       "ListResourcePackage error TOC resource package magic header does not match expected "
       "\"1rrs\". Attempting to list anyway.\n"
       "ListResourcePackage error TOC resource package offset magic value does not match "
       "expected \"dssb\". Attempting to list anyway.\n" +
           a + c + d,
       0},
      {"TOC too short", {"-L", "-T=pack.toc"}, [](TestPackage* p) { p->toc.resize(431); },
       "ListResourcePackage error TOC resource package file is smaller than expected so cannot "
       "list anything.\n",
       1},
      {"array past the TOC's end", {"-L", "-T=pack.toc"},
       [](TestPackage* p) { PutU32(&p->toc, kSizeofItemResourceArrayOffset, 0xFFFFFFFF); },
       "ListResourcePackage error TOC resource package file smaller than expected "
       "(0x10000006b). Cannot parse HashTypeA, ItemB and ItemResource array.\n",
       1},
      {"empty TOC", {"-L", "-T=pack.toc"}, [](TestPackage* p) { p->toc.clear(); },
       "ListResourcePackage error one of the arguments to the function are NULL.\n", 1},
      {"no records", {"-L", "-T=pack.toc"},
       [](TestPackage* p) { PutU32(&p->toc, kNumOfItemResourcesOffset, 0); }, "", 0},
  };
  for (const ListCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    ScopedTempDir dir;
    TestPackage package = BuildTestPackage(resources);
    lc.damage(&package);
    WritePackage(dir, package);
    const ProgramResult result = RunProgram(lc.args, dir.path());
    EXPECT_EQ(lc.out, result.out);
    EXPECT_EQ(lc.exit_code, result.exit_code);
    EXPECT_EQ((std::vector<std::string>{"pack.data", "pack.toc"}), ListTree(dir.path()))
        << "a listing writes nothing";
  }
}

// Several patterns pick records for extraction, the others are passed over
// without a word (one of them lies outside the DATA), and a pattern that
// picks nothing is named after everything picked was written. A listing
// names every resource of a tree, so a selection writes none and leaves an
// earlier one as it was. Any -J gives the same output, files and exit code.
TEST(ListEndToEnd, OnlyPicksWhatToExtract) {
  const std::vector<TestResource> resources = {
      {"ui/menu.txt", "menu", 1, 0},        {"ui/icons/big.DDS", "big", 2, 0},
      {"levels/one/map.cfg", "map", 3, 0},  {"levels\\two\\map.cfg", "map2", 4, 0},
      {"readme.txt", "readme", 5, 0},       {"broken.bin", "broken", 6, 0},
      {"Caf\xC3\xA9.txt", "cafe", 7, 0},
  };
  std::string first_out;
  std::vector<std::string> first_tree;
  for (const char* jobs : {"-J=1", "-J=4"}) {
    SCOPED_TRACE(jobs);
    ScopedTempDir dir;
    TestPackage package = BuildTestPackage(resources);
    PutU32(&package.toc, RecordOffset(package.toc, 6) + 4, uint32_t(package.data.size()));
    WritePackage(dir, package);
    const bool earlier = std::string(jobs) == "-J=4";
    if (earlier) {
      ASSERT_EQ(0, system(("mkdir '" + dir.Join("out") + "'").c_str()));
      ASSERT_TRUE(WriteBytes(dir.Join("out/pack.toc.data.csv"), std::string("earlier listing\n")));
    }
    const ProgramResult result = RunProgram(
        {"-E=out/", "-T=pack.toc", "-D=pack.data", jobs, "-O=**.dds", "--only=LEVELS/*\\map.cfg",
         "-O=nothing*", "-O=?af\xC3\xA9.*", "-O=ui/*"},
        dir.path());
    EXPECT_EQ("Error: --only pattern \"nothing*\" selects no resource.\n", result.out);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(earlier ? "earlier listing\n" : "", ReadBytes(dir.Join("out/pack.toc.data.csv")));
    EXPECT_EQ(earlier, PathExists(dir.Join("out/pack.toc.data.csv")));
    EXPECT_EQ("menu", ReadBytes(dir.Join("out/pack/ui/menu.txt")));
    EXPECT_EQ("cafe", ReadBytes(dir.Join("out/pack/Caf\xC3\xA9.txt")));
    EXPECT_EQ("big", ReadBytes(dir.Join("out/pack/ui/icons/big.DDS")));
    EXPECT_EQ("map2", ReadBytes(dir.Join("out/pack/levels/two/map.cfg")));
    EXPECT_FALSE(PathExists(dir.Join("out/pack/readme.txt")));
    EXPECT_FALSE(PathExists(dir.Join("out/pack/broken.bin")));
    std::vector<std::string> tree = ListTree(dir.path());
    tree.erase(std::remove(tree.begin(), tree.end(), "out/pack.toc.data.csv"), tree.end());
    if (first_tree.empty()) {
      first_out = result.out;
      first_tree = tree;
    } else {
      EXPECT_EQ(first_out, result.out);
      EXPECT_EQ(first_tree, tree);
    }
  }
}

// Listing and extraction in one run: the listing first, of the same picked
// records; a refused record fails the listing, and nothing is extracted.
TEST(ListEndToEnd, ListThenExtract) {
  ScopedTempDir dir;
  TestPackage package =
      BuildTestPackage({{"a.txt", "aaaa", 1, 0}, {"b.txt", "bb", 2, 0}, {"c.bin", "c", 3, 0}});
  WritePackage(dir, package);
  const ProgramResult both = RunProgram(
      {"-E=out/", "-L", "-T=pack.toc", "-D=pack.data", "-O=*.txt", "-O=none"}, dir.path());
  EXPECT_EQ("0x00000004,0x00000000,0x0000000000000001,0x00,a.txt\n"
            "0x00000002,0x00000010,0x0000000000000002,0x00,b.txt\n"
            "Error: --only pattern \"none\" selects no resource.\n",
            both.out);
  EXPECT_EQ(1, both.exit_code);
  EXPECT_EQ("aaaa", ReadBytes(dir.Join("out/pack/a.txt")));
  EXPECT_FALSE(PathExists(dir.Join("out/pack.toc.data.csv")));

  PutU32(&package.toc, RecordOffset(package.toc, 3) + 4, uint32_t(package.data.size()));
  WritePackage(dir, package);
  const ProgramResult refused =
      RunProgram({"-L", "-E=again/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ("0x00000004,0x00000000,0x0000000000000001,0x00,a.txt\n"
            "0x00000002,0x00000010,0x0000000000000002,0x00,b.txt\n" +
                kListTag +
                "element 0x3 cannot be listed as the resource offset and size are invalid.\n",
            refused.out);
  EXPECT_EQ(1, refused.exit_code);
  EXPECT_FALSE(PathExists(dir.Join("again")));
}

// -L --digest: each line starts with the SHA-256 of its resource, what
// sha256sum gives for the file extraction writes, so that `cut -d, -f2-`
// gives -L's lines; refused records keep their messages. The same on every
// thread count; refused without -D or -L.
TEST(ListEndToEnd, DigestsInFront) {
  ScopedTempDir dir;
  std::vector<TestResource> resources = {{"./ui/icon:large.dds", "icon", 0x2b, 3},
                                         {"empty", "", 1, 0},
                                         {"bad\nname", "x", 2, 0},
                                         {"big.bin", std::string(3000000, 'z'), 3, 1}};
  WritePackage(dir, BuildTestPackage(resources));
  const ProgramResult plain = RunProgram({"-L", "-T=pack.toc", "-D=pack.data"}, dir.path());
  ASSERT_EQ(1, plain.exit_code);
  const std::string refused = plain.out.substr(plain.out.find("ListResourcePackage"));
  const std::vector<std::string> lines = {
      plain.out.substr(0, plain.out.find('\n') + 1),
      plain.out.substr(plain.out.find('\n') + 1,
                       plain.out.find("ListResource") - plain.out.find('\n') - 1)};
  ASSERT_TRUE(RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path()).exit_code == 1);
  for (const char* jobs : {"-J=1", "-J=4"}) {
    SCOPED_TRACE(jobs);
    const ProgramResult digested =
        RunProgram({"-L", "--digest", "-T=pack.toc", "-D=pack.data", jobs}, dir.path());
    EXPECT_EQ(1, digested.exit_code);
    EXPECT_EQ(Sha256Hex(ReadBytes(dir.Join("out/pack/ui/icon_large.dds"))) + "," + lines[0] +
                  Sha256Hex(ReadBytes(dir.Join("out/pack/empty"))) + "," + lines[1] +
                  refused.substr(0, refused.find('\n') + 1) +
                  Sha256Hex(ReadBytes(dir.Join("out/pack/big.bin"))) + "," +
                  refused.substr(refused.find('\n') + 1),
              digested.out);
  }
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            Sha256Hex(ReadBytes(dir.Join("out/pack/empty"))));
  const ProgramResult no_data = RunProgram({"-L", "--digest", "-T=pack.toc"}, dir.path());
  EXPECT_EQ("Error: --digest flag was specified without --data.\nTry --help for the options.\n",
            no_data.out);
  EXPECT_EQ(1, no_data.exit_code);
  const ProgramResult no_list = RunProgram({"-I", "--digest", "-T=pack.toc"}, dir.path());
  EXPECT_EQ("Error: --digest flag was specified without --list.\nTry --help for the options.\n",
            no_list.out);
}

}  // namespace

}  // namespace morvale
