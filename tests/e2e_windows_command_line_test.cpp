// How the program's arguments reach it. On Windows the program splits one
// command line itself by the Windows quoting rules; those cases hand it raw
// command lines and run only there. Non-ASCII arguments and quoting
// characters must arrive intact on every platform.
#include <gtest/gtest.h>

#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const char kVersion[] = "Morvale-TOC-DATA-Tool.exe version: 1.0.1.1.\n";

std::string UnknownFlag(const std::string& argument, const std::string& usage) {
  return "Unknown flag: \"" + argument + "\".\n" + usage;
}

class ArgumentsEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    const ProgramResult help = RunProgram({"-H"}, dir_.path());
    ASSERT_EQ(0, help.exit_code);
    usage_ = help.out;
  }

  ScopedTempDir dir_;
  std::string usage_;
};

// Each row: a raw command line after the program's name, and the argument
// that the program must see first (it echoes it as an unknown flag).
struct RawCase {
  const char* name;
  const char* command_tail;
  const char* first_argument;
};

constexpr RawCase kRawCases[] = {
    {"quotes group spaces", R"("a b" -V)", "a b"},
    {"quotes inside a word", R"(a"b c"d)", "ab cd"},
    {"spaces and tabs separate", "  a \t -V", "a"},
    {"tab inside quotes", "\"a\tb\"", "a\tb"},
    {"backslashes alone are literal", R"(a\b\\c)", R"(a\b\\c)"},
    {"backslash quote is a quote", R"(a\"b)", R"(a"b)"},
    {"even backslashes before a quote halve", R"(a\\"b c")", R"(a\b c)"},
    {"odd backslashes before a quote halve and keep it", R"(a\\\"b)", R"(a\"b)"},
    {"backslash before the closing quote", R"("a b\\" -V)", R"(a b\)"},
    {"unclosed quote runs to the end", R"("a b -V)", "a b -V"},
    {"non-ASCII", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"quoted non-ASCII", "\"\xC3\xBCn \xC3\xAF\"", "\xC3\xBCn \xC3\xAF"},
};

TEST_F(ArgumentsEndToEnd, WindowsSplitsTheCommandLine) {
  if (!TestingWindows()) GTEST_SKIP() << "only Windows splits a command line";
  for (const RawCase& c : kRawCases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = RunWindowsCommandLine(
        std::string("Morvale-TOC-DATA-Tool.exe ") + c.command_tail, dir_.path());
    EXPECT_EQ(UnknownFlag(c.first_argument, usage_), result.out);
    EXPECT_EQ(1, result.exit_code);
  }
}

TEST_F(ArgumentsEndToEnd, WindowsEmptyQuotedArgumentCounts) {
  if (!TestingWindows()) GTEST_SKIP() << "only Windows splits a command line";
  // An empty argument is the version option; dropping it would leave -X.
  struct Row {
    const char* name;
    const char* command_line;
  };
  const Row rows[] = {
      {"empty quotes", R"(Morvale-TOC-DATA-Tool.exe "" -X)"},
      {"empty quotes after an option", R"(Morvale-TOC-DATA-Tool.exe -T=a.toc "" -X)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = RunWindowsCommandLine(row.command_line, dir_.path());
    EXPECT_EQ(kVersion, result.out);
    EXPECT_EQ(0, result.exit_code);
  }
}

TEST_F(ArgumentsEndToEnd, WindowsProgramNameEndsAtItsClosingQuote) {
  if (!TestingWindows()) GTEST_SKIP() << "only Windows splits a command line";
  // The program's own name takes no backslash escapes: the quote after the
  // backslash closes it, and -X is the first argument.
  const ProgramResult quoted =
      RunWindowsCommandLine(R"("C:\Tools\Morvale-TOC-DATA-Tool.exe\" -X)", dir_.path());
  EXPECT_EQ(UnknownFlag("-X", usage_), quoted.out);
  EXPECT_EQ(1, quoted.exit_code);

  const ProgramResult alone = RunWindowsCommandLine("Morvale-TOC-DATA-Tool.exe", dir_.path());
  EXPECT_EQ("Error: No action was specified.\n" + usage_, alone.out);
  EXPECT_EQ(1, alone.exit_code);
}

// Arguments as the caller's argument vector holds them come through unchanged:
// on Windows through Wine's quoting and the program's own splitting.
TEST_F(ArgumentsEndToEnd, ArgumentsArriveIntact) {
  const char* const arguments[] = {
      "a b",  R"(a"b)", R"(a\"b)", R"(a\\"b)", R"(a b\)", R"(a\)", R"(")",
      R"("")", "a\tb",  "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",  // U+00E9 U+20AC U+1F600
      "-X=\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5",     // Cyrillic
  };
  for (const char* argument : arguments) {
    SCOPED_TRACE(argument);
    const ProgramResult result = RunProgram({argument, "-V"}, dir_.path());
    EXPECT_EQ(UnknownFlag(argument, usage_), result.out);
    EXPECT_EQ(1, result.exit_code);
  }
  // An empty argument stays an argument: the version option.
  const ProgramResult empty = RunProgram({"", "-X"}, dir_.path());
  EXPECT_EQ(kVersion, empty.out);
}

TEST_F(ArgumentsEndToEnd, NonAsciiPathsReachTheFileSystem) {
  const std::string name = "p\xC3\xA4" "ck\xE2\x82\xAC";  // "päck€"
  const ProgramResult missing = RunProgram({"-I", "-T=" + name + ".toc"}, dir_.path());
  EXPECT_EQ("ReadWholeFile error file not found: \"" + name + ".toc\".\n", missing.out);
  EXPECT_EQ(1, missing.exit_code);

  // A file that exists under that name is found: the read gets past opening.
  ASSERT_TRUE(WriteBytes(dir_.Join(name + ".toc"), std::string(8, '\0')));
  const ProgramResult present = RunProgram({"-I", "-T=" + name + ".toc"}, dir_.path());
  EXPECT_EQ(std::string::npos, present.out.find("not found")) << present.out;
  EXPECT_EQ(1, present.exit_code);
}

}  // namespace

}  // namespace morvale
