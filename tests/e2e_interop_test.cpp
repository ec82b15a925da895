// Packages pass between the Linux program and the Windows one unchanged: each
// verifies, extracts and repackages what the other made, with byte-identical
// results. Runs only when testing the Windows program with --linux-program.
#include <gtest/gtest.h>

#include <functional>

#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

using Runner = std::function<ProgramResult(const std::vector<std::string>&,
                                           const std::string&)>;

struct Side {
  const char* name;
  Runner run;
};

// Every file below `root` with its contents, for comparing two trees.
std::vector<std::string> TreeWithContents(const std::string& root) {
  std::vector<std::string> entries;
  for (const std::string& entry : ListTree(root)) {
    entries.push_back(entry);
    if (entry.back() != '/') entries.push_back(ReadBytes(root + "/" + entry));
  }
  return entries;
}

void ExpectRun(const ProgramResult& result, const char* what) {
  EXPECT_EQ("", result.out) << what;
  EXPECT_EQ(0, result.exit_code) << what;
}

class InteropEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestingWindows() || TestedProgram().linux_program.empty()) {
      GTEST_SKIP() << "needs the Windows program and --linux-program";
    }
    linux_ = {"Linux", RunLinuxProgram};
    windows_ = {"Windows", RunProgram};
  }

  // Extracts `package` (pack.toc, pack.data in the scratch directory) into
  // `out`/ and packages the result again as `out`/pack.toc and .data.
  void ExtractAndRepackage(const Side& side, const std::string& out) {
    SCOPED_TRACE(side.name);
    ExpectRun(side.run({"-I", "-E=" + out + "/", "-T=pack.toc", "-D=pack.data"}, dir_.path()),
              "verify and extract");
    ExpectRun(side.run({"-P=" + out + "/pack.toc.data.csv"}, dir_.path()), "package");
  }

  ScopedTempDir dir_;
  Side linux_;
  Side windows_;
};

// Names that need the platform's care: subdirectories, dot segments, a
// character Windows forbids in names, UTF-8 names, an empty resource, one
// crossing chunks.
std::vector<TestResource> Resources() {
  return {
      {"ui/icon:large.dds", "icon", 0x2b, 3},
      {"ni\xC3\xB1o/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.dds", "utf-8", 0x2c, 4},
      {"./levels/../levels/one.bin", std::string(0x60000, 'L'), 0x1122334455667788ull, 0},
      {"empty.txt", "", 7, 1},
      {"deep/a/b/c/d/e/f.bin", "deep", 1, 2},
  };
}

TEST_F(InteropEndToEnd, BothSidesExtractAndRepackageAlike) {
  const TestPackage package = BuildTestPackage(Resources());
  ASSERT_TRUE(WriteBytes(dir_.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir_.Join("pack.data"), package.data));

  ExtractAndRepackage(linux_, "lin");
  ExtractAndRepackage(windows_, "win");
  EXPECT_EQ(TreeWithContents(dir_.Join("lin")), TreeWithContents(dir_.Join("win")));
  EXPECT_FALSE(ReadBytes(dir_.Join("lin/pack.toc")).empty());
}

TEST_F(InteropEndToEnd, EachSideTakesWhatTheOtherMade) {
  const TestPackage package = BuildTestPackage(Resources());
  ASSERT_TRUE(WriteBytes(dir_.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir_.Join("pack.data"), package.data));

  const Side* sides[2] = {&linux_, &windows_};
  for (int maker = 0; maker < 2; ++maker) {
    const Side& made_by = *sides[maker];
    const Side& taken_by = *sides[1 - maker];
    SCOPED_TRACE(std::string(made_by.name) + " made, " + taken_by.name + " took");
    const std::string first = std::string("first-") + made_by.name;
    const std::string second = std::string("second-") + made_by.name;
    ExpectRun(made_by.run({"-E=" + first + "/", "-T=pack.toc", "-D=pack.data"}, dir_.path()),
              "extract");
    ExpectRun(made_by.run({"-P=" + first + "/pack.toc.data.csv"}, dir_.path()), "package");
    const std::string made_toc = ReadBytes(dir_.Join(first + "/pack.toc"));
    const std::string made_data = ReadBytes(dir_.Join(first + "/pack.data"));
    ASSERT_FALSE(made_toc.empty());

    // The other side verifies the new package (its signatures are fill) and
    // extracts it to the same tree and listing.
    ExpectRun(taken_by.run({"-I", "-IES", "-E=" + second + "/", "-T=" + first + "/pack.toc",
                            "-D=" + first + "/pack.data"},
                           dir_.path()),
              "verify and extract");
    EXPECT_EQ(TreeWithContents(dir_.Join(first + "/pack")),
              TreeWithContents(dir_.Join(second + "/pack")));
    EXPECT_EQ(ReadBytes(dir_.Join(first + "/pack.toc.data.csv")),
              ReadBytes(dir_.Join(second + "/pack.toc.data.csv")));

    // It packages its own tree, and the maker's tree, to the maker's bytes.
    for (const std::string& tree : {second, first}) {
      SCOPED_TRACE(tree);
      ExpectRun(taken_by.run({"-P=" + tree + "/pack.toc.data.csv"}, dir_.path()), "package");
      EXPECT_TRUE(made_toc == ReadBytes(dir_.Join(tree + "/pack.toc")));
      EXPECT_TRUE(made_data == ReadBytes(dir_.Join(tree + "/pack.data")));
    }
  }
}

}  // namespace

}  // namespace morvale
