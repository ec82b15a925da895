// Extraction through the command line: "-E=out/ -T=pack.toc -D=pack.data",
// with and without the integrity check first, compared byte for byte: standard
// output, exit code, the tree written and the listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const char kExtractTag[] = "ExtractResourcePackage error ";

class ExtractEndToEnd : public ::testing::Test {
 protected:
  void WritePackage(const TestPackage& package, const std::string& base = "pack") {
    ASSERT_TRUE(WriteBytes(dir_.Join(base + ".toc"), package.toc));
    ASSERT_TRUE(WriteBytes(dir_.Join(base + ".data"), package.data));
  }
  ProgramResult Run(const std::vector<std::string>& args) {
    ProgramResult result = RunProgram(args, dir_.path());
    EXPECT_EQ("", result.err);
    return result;
  }
  std::vector<std::string> Tree() const { return ListTree(dir_.path()); }

  ScopedTempDir dir_;
};

std::vector<TestResource> SampleResources() {
  return {
      {"./ui/icon:large.dds", "icon", 43, 3},
      {"../../x.dat", std::string(3000, 'x'), 0, 0},
      {"a/../b/c?d.txt", "", 0x1122334455667788ull, 9},
      {"b/e", "e bytes", 7, 1},
  };
}

const char kSampleListing[] =
    "0x000000000000002b,0x03,ui/icon:large.dds\n"
    "0x0000000000000000,0x00,x.dat\n"
    "0x1122334455667788,0x09,a/b/c?d.txt\n"
    "0x0000000000000007,0x01,b/e\n";

TEST_F(ExtractEndToEnd, ExtractsEveryResourceWithItsListing) {
  WritePackage(BuildTestPackage(SampleResources()));
  const ProgramResult run = Run({"-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ((std::vector<std::string>{"out/", "out/pack.toc.data.csv", "out/pack/",
                                      "out/pack/a/", "out/pack/a/b/", "out/pack/a/b/c_d.txt",
                                      "out/pack/b/", "out/pack/b/e", "out/pack/ui/",
                                      "out/pack/ui/icon_large.dds", "out/pack/x.dat",
                                      "pack.data", "pack.toc"}),
            Tree());
  EXPECT_EQ(kSampleListing, ReadBytes(dir_.Join("out/pack.toc.data.csv")));
  EXPECT_EQ("icon", ReadBytes(dir_.Join("out/pack/ui/icon_large.dds")));
  EXPECT_EQ(std::string(3000, 'x'), ReadBytes(dir_.Join("out/pack/x.dat")));
  EXPECT_EQ("", ReadBytes(dir_.Join("out/pack/a/b/c_d.txt")));
  EXPECT_EQ("e bytes", ReadBytes(dir_.Join("out/pack/b/e")));

  // A second run replaces what the first wrote, byte for byte the same.
  const ProgramResult again = Run({"--extract=out/", "--toc=pack.toc", "--data=pack.data"});
  EXPECT_EQ("", again.out);
  EXPECT_EQ(0, again.exit_code);
  EXPECT_EQ(kSampleListing, ReadBytes(dir_.Join("out/pack.toc.data.csv")));
}

TEST_F(ExtractEndToEnd, BaseNameDropsTheTocSuffixInAnyCase) {
  const TestPackage package = BuildTestPackage({{"r", "bytes", 1, 2}});
  ASSERT_TRUE(WriteBytes(dir_.Join("Level1.TOC"), package.toc));
  ASSERT_TRUE(WriteBytes(dir_.Join("Level1.data"), package.data));
  const ProgramResult run = Run({"-E=deep/er\\", "-T=.\\Level1.TOC", "-D=Level1.data"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("0x0000000000000001,0x02,r\n", ReadBytes(dir_.Join("deep/er/Level1.toc.data.csv")));
  EXPECT_EQ("bytes", ReadBytes(dir_.Join("deep/er/Level1/r")));
}

TEST_F(ExtractEndToEnd, BadRecordsFailTheRunButTheOthersAreExtracted) {
  TestPackage package = BuildTestPackage({{"one", "1"}, {"two", "2"}, {"three", "3"}});
  PutU32(&package.toc, RecordOffset(package.toc, 2) + 4, uint32_t(package.data.size()));
  package.toc[0] = 'X';  // a wrong Magic only warns
  WritePackage(package);
  const ProgramResult run = Run({"-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ(std::string(kExtractTag) +
                "TOC resource package magic header does not match expected \"1rrs\". "
                "Attempting to extract anyway.\n" +
                kExtractTag +
                "TOC resource package file element 0x2 cannot be extracted as the resource "
                "offset and size are invalid.\n",
            run.out);
  EXPECT_EQ(1, run.exit_code);
  EXPECT_EQ("0x0000000000000000,0x00,one\n0x0000000000000000,0x00,three\n",
            ReadBytes(dir_.Join("out/pack.toc.data.csv")));
  EXPECT_FALSE(PathExists(dir_.Join("out/pack/two")));
}

TEST_F(ExtractEndToEnd, MissingTocExtractsNothing) {
  WritePackage(BuildTestPackage({{"one", "1"}}));
  const ProgramResult run = Run({"-E=out/", "-T=missing.toc", "-D=pack.data"});
  EXPECT_EQ("ReadWholeFile error file not found: \"missing.toc\".\n", run.out);
  EXPECT_EQ(1, run.exit_code);
  EXPECT_FALSE(PathExists(dir_.Join("out")));
}

TEST_F(ExtractEndToEnd, PackagesThatCannotBeReadCreateNothing) {
  const TestPackage package = BuildTestPackage({{"one", "1"}});
  struct BadCase {
    const char* name;
    std::vector<uint8_t> toc;
    std::vector<uint8_t> data;
    std::string out;
  };
  const BadCase cases[] = {
      {"431-byte TOC", std::vector<uint8_t>(package.toc.begin(), package.toc.begin() + 431),
       package.data,
       std::string(kExtractTag) +
           "TOC resource package file is smaller than expected so cannot extract anything.\n"},
      {"empty DATA", package.toc, {},
       std::string(kExtractTag) + "one of the arguments to the function are NULL.\n"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir scratch;
    ASSERT_TRUE(WriteBytes(scratch.Join("pack.toc"), c.toc));
    ASSERT_TRUE(WriteBytes(scratch.Join("pack.data"), c.data));
    const ProgramResult run = RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, scratch.path());
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ((std::vector<std::string>{"pack.data", "pack.toc"}), ListTree(scratch.path()));
  }
}

// The integrity check runs first; a package that fails it is not extracted.
using VerifiedExtractEndToEnd = ExtractEndToEnd;

TEST_F(VerifiedExtractEndToEnd, SoundPackageIsVerifiedAndExtracted) {
  WritePackage(BuildTestPackage(SampleResources()));
  const ProgramResult run = Run({"-I", "-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ(kSampleListing, ReadBytes(dir_.Join("out/pack.toc.data.csv")));
  EXPECT_EQ("e bytes", ReadBytes(dir_.Join("out/pack/b/e")));
}

TEST_F(VerifiedExtractEndToEnd, PackageFailingTheCheckExtractsNothing) {
  TestPackage package = BuildTestPackage(SampleResources());
  package.data[1] ^= 1;
  WritePackage(package);
  const ProgramResult run = Run({"-I", "-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ("VerifyResourcePackage error TOC resource package HashTypeA index 0x0 SHA1 "
            "plus salt is incorrect.\n",
            run.out);
  EXPECT_EQ(1, run.exit_code);
  EXPECT_FALSE(PathExists(dir_.Join("out")));
}

TEST_F(VerifiedExtractEndToEnd, UnsignedPackageNeedsTheSignatureChecksOff) {
  WritePackage(BuildTestPackage(SampleResources(), false));
  const ProgramResult checked = Run({"-I", "-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ("VerifyResourcePackage error TOC resource package EncryptionSignature1 is "
            "invalid.\n"
            "VerifyResourcePackage error TOC resource package EncryptionSignature2 is "
            "invalid.\n",
            checked.out);
  EXPECT_EQ(1, checked.exit_code);
  EXPECT_FALSE(PathExists(dir_.Join("out")));

  const ProgramResult run = Run({"-I", "-IES", "-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ(kSampleListing, ReadBytes(dir_.Join("out/pack.toc.data.csv")));
}

// Extracting again over an earlier tree: each file is created anew, so that a
// link standing at a resource's name is replaced and not written through.
// Wine shows a Linux symbolic link to a Windows program as the file it leads
// to, and removing it removes that file; on Windows a link is a reparse
// point, which is removed alone. So only the Linux program meets one here.
TEST_F(ExtractEndToEnd, ExtractsOverAnEarlierTreeWithoutWritingThroughLinks) {
  ASSERT_EQ(0, system(("mkdir -p '" + dir_.Join("outside") + "' '" + dir_.Join("out/pack") + "'")
                          .c_str()));
  ASSERT_TRUE(WriteBytes(dir_.Join("outside/target.txt"), "outside the tree"));
  ASSERT_TRUE(WriteBytes(dir_.Join("outside/other-name.txt"), "a second name"));
  const bool symbolic = !TestingWindows();
  if (symbolic) {
    ASSERT_EQ(0, symlink(dir_.Join("outside/target.txt").c_str(),
                         dir_.Join("out/pack/linked.txt").c_str()));
  }
  ASSERT_EQ(0, link(dir_.Join("outside/other-name.txt").c_str(),
                    dir_.Join("out/pack/hard.txt").c_str()));
  ASSERT_TRUE(WriteBytes(dir_.Join("out/pack/plain.txt"), "an earlier, longer extraction"));
  WritePackage(BuildTestPackage(
      {{"linked.txt", "linked bytes"}, {"hard.txt", "hard bytes"}, {"plain.txt", "plain"}}));

  const ProgramResult run = Run({"-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("outside the tree", ReadBytes(dir_.Join("outside/target.txt")));
  EXPECT_EQ("a second name", ReadBytes(dir_.Join("outside/other-name.txt")));
  for (const auto& [name, bytes] : {std::pair<const char*, const char*>{"linked.txt", "linked bytes"},
                                    {"hard.txt", "hard bytes"},
                                    {"plain.txt", "plain"}}) {
    SCOPED_TRACE(name);
    const std::string path = dir_.Join(std::string("out/pack/") + name);
    struct stat info;
    ASSERT_EQ(0, lstat(path.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(1u, info.st_nlink);
    EXPECT_EQ(bytes, ReadBytes(path));
  }
}

// A directory standing where a resource's file goes is left alone, and the
// resource, which cannot be written, fails the run. A record whose name names
// a directory ('a/', 'a/..', './') describes no file: its message, and the
// result stays as it is.
TEST_F(ExtractEndToEnd, DirectoryAtAResourcesNameFailsButNamesOfDirectoriesDoNot) {
  const std::string root = std::filesystem::canonical(dir_.path()).string() + "/out/";
  auto open_message = [&](const std::string& below_out) {
    const std::string shown = OpenPathAsShown(root + below_out);
    return TestingWindows()
               ? "OpenWriteFile error failed to open file for writing due to insufficient "
                 "permissions: \"" + shown + "\".\n"
               : "OpenWriteFile file write error: 21, \"" + shown + "\".\n";
  };
  WritePackage(BuildTestPackage({{"a/", "1"}, {"a/..", "2"}, {"./", "3"}, {"ok", "4"}}));
  const ProgramResult names = Run({"-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ(open_message("pack/a/") + open_message("pack") + open_message("pack/"), names.out);
  EXPECT_EQ(0, names.exit_code);
  EXPECT_EQ("0x0000000000000000,0x00,ok\n", ReadBytes(dir_.Join("out/pack.toc.data.csv")));

  ASSERT_EQ(0, system(("mkdir -p '" + dir_.Join("out/pack/taken/sub") + "'").c_str()));
  WritePackage(BuildTestPackage({{"taken", "5"}, {"ok", "6"}}));
  const ProgramResult taken = Run({"-E=out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ(open_message("pack/taken"), taken.out);
  EXPECT_EQ(1, taken.exit_code);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Join("out/pack/taken/sub")));
  EXPECT_EQ("0x0000000000000000,0x00,ok\n", ReadBytes(dir_.Join("out/pack.toc.data.csv")));
}

// Two names that differ but lead to one file once cleaned (on Windows also
// names that differ in case alone): the later record fails naming the
// earlier, whose file stays, and the run exits with 1. A name of a directory
// where an earlier record's file stands ('a|b' written as 'a_b', then
// 'a|b/') leaves the exit code to the other records. The same on one thread
// and on eight.
TEST_F(ExtractEndToEnd, NamesThatMeetInOneFileAndNamesOfDirectoriesOverFiles) {
  const std::string root = std::filesystem::canonical(dir_.path()).string() + "/out/";
  auto replaces = [&](const std::string& later) {
    return std::string(kExtractTag) +
           "TOC resource package file element 0x2 cannot be extracted as its file \"" +
           OpenPathAsShown(root + "pack/" + later) +
           "\" would replace the file of record 0x1, whose name differs.\n";
  };
  struct Case {
    std::string first;
    std::string second;
    std::string out;
    int exit_code;
    std::string file;  // the first's, below out/pack/
  };
  std::vector<Case> cases = {
      {"ui/a:b.txt", "ui/a_b.txt", replaces("ui/a_b.txt"), 1, "ui/a_b.txt"},
      {"a|b", "a|b/",
       "OpenWriteFile error failed to open file for writing due to path not existing: \"" +
           OpenPathAsShown(root + "pack/a_b/") + "\".\n",
       0, "a_b"},
  };
  if (TestingWindows()) {
    cases.push_back({"Case/A.txt", "case/a.TXT", replaces("case/a.TXT"), 1, "Case/A.txt"});
  }
  for (const Case& c : cases) {
    WritePackage(BuildTestPackage({{c.first, "first"}, {c.second, "second"}, {"ok", "ok"}}));
    for (const char* jobs : {"-J=1", "-J=8"}) {
      SCOPED_TRACE(c.first + " then " + c.second + " " + jobs);
      std::filesystem::remove_all(dir_.Join("out"));
      const ProgramResult run = Run({jobs, "-E=out/", "-T=pack.toc", "-D=pack.data"});
      EXPECT_EQ(c.out, run.out);
      EXPECT_EQ(c.exit_code, run.exit_code);
      EXPECT_EQ("0x0000000000000000,0x00," + c.first + "\n0x0000000000000000,0x00,ok\n",
                ReadBytes(dir_.Join("out/pack.toc.data.csv")));
      EXPECT_EQ("first", ReadBytes(dir_.Join("out/pack/" + c.file)));
    }
  }
}

// Whatever the TOC holds, the program writes only below the extract path. The
// extract path lies deep enough that a name which climbed out of it would
// still land in the scratch directory, where the walk finds it.
TEST_F(ExtractEndToEnd, HostilePathsStayInsideTheExtractDirectory) {
  std::string out;
  for (int level = 0; level < 16; ++level) out += "d" + std::to_string(level) + "/";
  ASSERT_TRUE(WriteBytes(dir_.Join("sentinel"), "keep"));
  std::vector<TestResource> resources;
  for (const std::string& path :
       {std::string("../escape"), std::string("..\\escape"), std::string("/abs"),
        std::string("\\abs"), std::string("C:\\x"), std::string("C:x"), std::string("a:stream"),
        std::string("a\0/../../b", 10), std::string("\\\\//"), std::string("a/.."),
        std::string("....//x"), std::string(".."), std::string("./"),
        std::string("../../../../../../../../x"), std::string("..\\..\\..\\..\\y\\z"),
        std::string("x/..\\../.\\..\\w/.."), std::string("\\\\?\\C:\\q"),
        std::string("//server/share/s"), std::string(60000, 'n'),
        std::string("x/") + std::string(60000, '.')}) {
    resources.push_back({path, "hostile"});
  }
  std::string climbing;
  while (climbing.size() + 6 <= 65535) climbing += "../";
  resources.push_back({climbing + "top", "hostile"});
  WritePackage(BuildTestPackage(resources, false));
  std::vector<std::string> before = Tree();

  const ProgramResult run = Run({"-E=" + out + "out/", "-T=pack.toc", "-D=pack.data"});
  EXPECT_NE(std::string::npos, run.out.find("OpenWriteFile")) << "some names are refused";
  for (const std::string& entry : Tree()) {
    const std::string extract_dir = out + "out/";
    const bool inside = entry == extract_dir || entry == extract_dir + "pack.toc.data.csv" ||
                        entry.compare(0, extract_dir.size() + 5, extract_dir + "pack/") == 0;
    const bool ancestor = extract_dir.compare(0, entry.size(), entry) == 0;
    const bool preexisting = std::find(before.begin(), before.end(), entry) != before.end();
    EXPECT_TRUE(inside || ancestor || preexisting) << "outside the extract directory: " << entry;
  }
  EXPECT_EQ("keep", ReadBytes(dir_.Join("sentinel")));
  EXPECT_EQ("hostile", ReadBytes(dir_.Join(out + "out/pack/top")));
  EXPECT_EQ("hostile", ReadBytes(dir_.Join(out + "out/pack/escape")));
}

}  // namespace

}  // namespace morvale
