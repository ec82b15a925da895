// The diff of two packages (--diff, --diff-data) as users meet it: its lines
// in order, its exit codes (0 the same, 1 different, 2 trouble, as diff and
// cmp have them), the same on every thread count, narrowed by -O, and as
// JSON Lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "tests/json_lines_check.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

void WritePackage(const ScopedTempDir& dir, const std::string& name, const TestPackage& package) {
  ASSERT_TRUE(WriteBytes(dir.Join(name + ".toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join(name + ".data"), package.data));
}

std::vector<std::string> DiffArgs(const std::string& first, const std::string& second) {
  return {"-T=" + first + ".toc", "-D=" + first + ".data", "--diff=" + second + ".toc",
          "--diff-data=" + second + ".data"};
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Two packages with every kind of difference: bytes changed at one size and
// at another, a node and a flag changed, records removed and added, a name
// that three records share on one side and two on the other, and records
// that only moved (another order, so another offset).
struct Packages {
  TestPackage first;
  TestPackage second;
};

Packages EveryDifference() {
  const std::string big(300000, 'b');
  Packages p;
  p.first = BuildTestPackage({{"same.txt", "unchanged", 1, 1},
                              {"./moved.txt", "moves to the end", 2, 2},
                              {"bytes.txt", "abcdef", 3, 3},
                              {"size.txt", "short", 4, 4},
                              {"node.txt", "node", 5, 5},
                              {"flag.txt", "flag", 6, 6},
                              {"gone.txt", "gone", 7, 7},
                              {"twice", "one", 8, 1},
                              {"big.bin", big, 9, 1},
                              {"twice", "two", 8, 1}},
                             false);
  std::string big_changed = big;
  big_changed[299999] = 'c';
  p.second = BuildTestPackage({{"same.txt", "unchanged", 1, 1},
                               {"bytes.txt", "abcdeF", 3, 3},
                               {"size.txt", "longer now", 4, 4},
                               {"node.txt", "node", 0x500000000ull, 5},
                               {"flag.txt", "flag", 6, 0},
                               {"twice", "one", 8, 1},
                               {"new.txt", "new", 10, 1},
                               {"twice", "TWO", 8, 1},
                               {"big.bin", big_changed, 9, 1},
                               {"twice", "three", 8, 1},
                               {"moved.txt", "moves to the end", 2, 2}},
                              false);
  return p;
}

const char kEveryDifference[] =
    "changed,bytes.txt\n"
    "changed,size.txt\n"
    "attributes,node.txt\n"
    "attributes,flag.txt\n"
    "removed,gone.txt\n"
    "changed,big.bin\n"
    "changed,twice\n"
    "added,new.txt\n"
    "added,twice\n";

TEST(DiffEndToEnd, EveryKindOfDifferenceInOrder) {
  ScopedTempDir dir;
  const Packages p = EveryDifference();
  WritePackage(dir, "a", p.first);
  WritePackage(dir, "b", p.second);
  for (const char* jobs : {"-J=1", "-J=3", "-J=16"}) {
    SCOPED_TRACE(jobs);
    const ProgramResult result = RunProgram(With(DiffArgs("a", "b"), {jobs}), dir.path());
    EXPECT_EQ(kEveryDifference, result.out);
    // Data lines: a line feed alone, as -L's lines, on Windows too.
    EXPECT_EQ(kEveryDifference, result.raw_out);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ("", result.err);
  }
  // The other way round: what was removed is added, and the order is the
  // second's.
  const ProgramResult back = RunProgram(DiffArgs("b", "a"), dir.path());
  EXPECT_EQ("changed,bytes.txt\n"
            "changed,size.txt\n"
            "attributes,node.txt\n"
            "attributes,flag.txt\n"
            "removed,new.txt\n"
            "changed,twice\n"
            "changed,big.bin\n"
            "removed,twice\n"
            "added,gone.txt\n",
            back.out);
  EXPECT_EQ(1, back.exit_code);
  // Narrowed by -O, on both sides.
  const ProgramResult narrowed =
      RunProgram(With(DiffArgs("a", "b"), {"-O=*.txt", "--only=tw?ce"}), dir.path());
  EXPECT_EQ("changed,bytes.txt\n"
            "changed,size.txt\n"
            "attributes,node.txt\n"
            "attributes,flag.txt\n"
            "removed,gone.txt\n"
            "changed,twice\n"
            "added,new.txt\n"
            "added,twice\n",
            narrowed.out);
  EXPECT_EQ(1, narrowed.exit_code);
  const ProgramResult same_part = RunProgram(With(DiffArgs("a", "b"), {"-O=same.txt"}), dir.path());
  EXPECT_EQ("", same_part.out);
  EXPECT_EQ(0, same_part.exit_code);
}

// A package against itself, and against one of the same resources in
// another order: no difference, nothing printed, exit code 0.
TEST(DiffEndToEnd, TheSameResourcesInAnyOrder) {
  ScopedTempDir dir;
  const std::vector<TestResource> resources = {Resource("a", 10), Resource("b/c", 300),
                                               Resource("a", 11), Resource("e", 0)};
  WritePackage(dir, "a", BuildTestPackage(resources));
  WritePackage(dir, "b",
               BuildTestPackage({resources[3], resources[1], resources[0], resources[2]}, false));
  for (const char* second : {"a", "b"}) {
    SCOPED_TRACE(second);
    const ProgramResult result = RunProgram(DiffArgs("a", second), dir.path());
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0, result.exit_code);
  }
}

// Whatever keeps the packages from being compared ends with 2 and its
// messages: a file that is missing, a TOC that cannot be walked, a record
// whose resource lies outside its DATA or whose name holds a line end, a
// pattern that picks nothing in either package, and a command line that is
// refused, with or without the usage text.
TEST(DiffEndToEnd, TroubleEndsWithTwo) {
  ScopedTempDir dir;
  const std::vector<TestResource> resources = {Resource("a.txt", 10), Resource("b.txt", 20)};
  WritePackage(dir, "a", BuildTestPackage(resources));
  TestPackage outside = BuildTestPackage(resources, false);
  PutU32(&outside.toc, RecordOffset(outside.toc, 2) + 4, 0x7fff0000);
  WritePackage(dir, "outside", outside);
  WritePackage(dir, "line", BuildTestPackage({Resource("a.txt", 10), Resource("x\ny", 3)}, false));
  ASSERT_TRUE(WriteBytes(dir.Join("small.toc"), std::string(100, 'x')));
  ASSERT_TRUE(WriteBytes(dir.Join("small.data"), std::string("")));
  const std::string see_help = "Try --help for the options.\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"missing", DiffArgs("a", "missing"),
       "ReadWholeFile error file not found: \"missing.toc\".\n"},
      {"too small", DiffArgs("a", "small"),
       "DiffResourcePackages error TOC resource package file \"small.toc\" is smaller than "
       "expected so cannot compare anything.\n"},
      {"outside its DATA", DiffArgs("outside", "a"),
       "DiffResourcePackages error TOC resource package file \"outside.toc\" element 0x2 cannot "
       "be compared as the resource offset and size are invalid.\n"},
      {"a line end", DiffArgs("a", "line"),
       "DiffResourcePackages error TOC resource package file \"line.toc\" element 0x2 cannot be "
       "compared as its path holds a line feed or carriage return, which the listing file "
       "cannot hold.\n"},
      {"a pattern that picks nothing", With(DiffArgs("a", "a"), {"-O=a.txt", "-O=*.dds"}),
       "Error: --only pattern \"*.dds\" selects no resource.\n"},
      {"no DATA of the first", {"--diff=a.toc", "--diff-data=a.data", "-T=a.toc"},
       "Error: --data flag was not specified.\n" + see_help},
      {"another action", With(DiffArgs("a", "a"), {"-I"}),
       "Error: --diff and --integrity flags were both specified.\n" + see_help},
      {"no value", {"-T=a.toc", "--diff"}, "--diff requires an additional parameter.\n"},
      {"an unknown flag", With(DiffArgs("a", "a"), {"-X"}), "Unknown flag: \"-X\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = RunProgram(c.args, dir.path());
    EXPECT_EQ(c.out, result.out.substr(0, result.out.find("Usage:")));
    EXPECT_EQ(2, result.exit_code);
    const ProgramResult json = RunJson(With(c.args, {"--json"}), dir.path());
    EXPECT_EQ(2, json.exit_code);
    EXPECT_NE(std::string::npos, json.out.find("\"outcome\":\"failed\",\"exit_code\":2"));
  }
}

// Standard output that cannot be written fails a diff with 2, whatever it
// found.
TEST(DiffEndToEnd, OutputThatCannotBeWrittenEndsWithTwo) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full cannot be written here";
  ScopedTempDir dir;
  const Packages p = EveryDifference();
  WritePackage(dir, "a", p.first);
  WritePackage(dir, "b", p.second);
  RunOptions options;
  options.output_path = "/dev/full";
  for (const char* second : {"a", "b"}) {
    SCOPED_TRACE(second);
    const ProgramResult result = RunProgramWith(DiffArgs("a", second), dir.path(), options);
    EXPECT_EQ(std::string(second) == "b" ? 2 : 0, result.exit_code);
    // JSON Lines always write something.
    const ProgramResult json =
        RunProgramWith(With(DiffArgs("a", second), {"--json"}), dir.path(), options);
    EXPECT_EQ(2, json.exit_code);
    EXPECT_EQ(0u, json.err.find("Error: standard output could not be written."));
  }
}

// As JSON Lines: a change object for each line, each side's record and
// digest; the end says "different".
TEST(DiffEndToEnd, ChangesAsJson) {
  ScopedTempDir dir;
  WritePackage(dir, "a",
               BuildTestPackage({{"node.txt", "node", 5, 5}, {"gone\xff.txt", "gone", 7, 7}},
                                false));
  WritePackage(dir, "b",
               BuildTestPackage({{"node.txt", "node", 0xfedcba9876543210ull, 5},
                                 {"new.txt", "", 10, 1}},
                                false));
  const ProgramResult result = RunJson(With(DiffArgs("a", "b"), {"--json"}), dir.path());
  EXPECT_EQ(1, result.exit_code);
  const std::vector<std::string> lines = LinesOf(result.out);
  ASSERT_EQ(5u, lines.size()) << result.out;
  EXPECT_EQ(
      "{\"type\":\"start\",\"schema\":1,\"program\":\"Morvale-TOC-DATA-Tool\",\"version\":\"1.0.1.1\","
      "\"actions\":[\"diff\"]}",
      lines[0]);
  const std::string node_digest = Sha256Hex("node");
  EXPECT_EQ("{\"type\":\"change\",\"kind\":\"attributes\",\"name\":\"node.txt\",\"first\":{\"ordinal\":1,"
            "\"name\":\"node.txt\",\"raw_name\":\"6e6f64652e747874\",\"size\":4,\"offset\":0,"
            "\"node\":\"0000000000000005\",\"flag\":5,\"sha256\":\"" + node_digest +
                "\"},\"second\":{\"ordinal\":1,\"name\":\"node.txt\",\"raw_name\":"
                "\"6e6f64652e747874\",\"size\":4,\"offset\":0,\"node\":\"fedcba9876543210\","
                "\"flag\":5,\"sha256\":\"" + node_digest + "\"}}",
            lines[1]);
  EXPECT_EQ("{\"type\":\"change\",\"kind\":\"removed\",\"name\":\"gone\xEF\xBF\xBD.txt\",\"first\":{"
            "\"ordinal\":2,\"name\":\"gone\xEF\xBF\xBD.txt\",\"raw_name\":\"676f6e65ff2e747874\","
            "\"size\":4,\"offset\":16,\"node\":\"0000000000000007\",\"flag\":7,\"sha256\":\"" +
                Sha256Hex("gone") + "\"},\"second\":null}",
            lines[2]);
  EXPECT_EQ("{\"type\":\"change\",\"kind\":\"added\",\"name\":\"new.txt\",\"first\":null,\"second\":{"
            "\"ordinal\":2,\"name\":\"new.txt\",\"raw_name\":\"6e65772e747874\",\"size\":0,"
            "\"offset\":16,\"node\":\"000000000000000a\",\"flag\":1,\"sha256\":\"" +
                Sha256Hex("") + "\"}}",
            lines[3]);
  EXPECT_EQ("{\"type\":\"end\",\"outcome\":\"different\",\"exit_code\":1,\"counts\":{\"resource\":0,"
            "\"defect\":0,\"extracted\":0,\"packaged\":0,\"change\":3,\"message\":0,"
            "\"updated\":0}}",
            lines[4]);
  const ProgramResult same = RunJson(With(DiffArgs("a", "a"), {"--json"}), dir.path());
  EXPECT_EQ(0, same.exit_code);
  EXPECT_NE(std::string::npos, same.out.find("\"outcome\":\"ok\",\"exit_code\":0"));
}

}  // namespace

}  // namespace morvale
