#include "morvale/cli/options.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace morvale {

namespace {

struct ClassifyCase {
  const wchar_t* argument;
  OptionKind kind;
};

const ClassifyCase kClassifyCases[] = {
    {L"-V", OptionKind::Version},
    {L"--version", OptionKind::Version},
    {L"--ver", OptionKind::Version},
    {L"-v=anything", OptionKind::Version},
    {L"", OptionKind::Version},
    {L"=x", OptionKind::Version},
    {L"-", OptionKind::Version},
    {L"--", OptionKind::Version},
    {L"-T=a.toc", OptionKind::Toc},
    {L"--to=a.toc", OptionKind::Toc},
    {L"-t", OptionKind::Toc},
    {L"--DATA=x", OptionKind::Data},
    {L"-I", OptionKind::Integrity},
    {L"-i", OptionKind::Integrity},
    {L"--i", OptionKind::Integrity},
    {L"-I=yes", OptionKind::Integrity},
    {L"--integrity", OptionKind::Integrity},
    {L"-E=out/", OptionKind::Extract},
    {L"--ext=out/", OptionKind::Extract},
    {L"-P=x", OptionKind::Package},
    {L"--pack=x.toc.data.csv", OptionKind::Package},
    {L"-IE", OptionKind::IgnoreEncryptionSignature},
    {L"-ie", OptionKind::IgnoreEncryptionSignature},
    {L"--ig", OptionKind::IgnoreEncryptionSignature},
    {L"-IES", OptionKind::IgnoreEncryptionSignature},
    {L"--ignore-encryption-signature", OptionKind::IgnoreEncryptionSignature},
    {L"-H", OptionKind::Help},
    {L"-h", OptionKind::Help},
    {L"/H", OptionKind::Help},
    {L"/he", OptionKind::Help},
    {L"/", OptionKind::Help},
    {L"-help", OptionKind::Help},
    {L"--help", OptionKind::Help},
    {L"/?", OptionKind::Help},
    {L"-?", OptionKind::Help},
    {L"--?", OptionKind::Help},
    {L"-Vx", OptionKind::Unknown},
    {L"-Tfile", OptionKind::Unknown},
    {L"--integrity-check", OptionKind::Unknown},
    {L"-X=5", OptionKind::Unknown},
    {L"-IESX", OptionKind::Unknown},
    {L"x", OptionKind::Unknown},
    {L"\u00E9", OptionKind::Unknown},
    {L"-J=4", OptionKind::Jobs},
    {L"-j", OptionKind::Jobs},
    {L"--jobs=2", OptionKind::Jobs},
    {L"--jo", OptionKind::Jobs},
    {L"--jobsx", OptionKind::Unknown},
    {L"-L", OptionKind::List},
    {L"-l", OptionKind::List},
    {L"--l", OptionKind::List},
    {L"--LIST", OptionKind::List},
    {L"-L=yes", OptionKind::List},
    {L"--lists", OptionKind::Unknown},
    {L"-Lx", OptionKind::Unknown},
    {L"-O=*.dds", OptionKind::Only},
    {L"-o", OptionKind::Only},
    {L"--o=x", OptionKind::Only},
    {L"--Only=a=b", OptionKind::Only},
    {L"--onlyx=x", OptionKind::Unknown},
    {L"-K=keys.txt", OptionKind::Keys},
    {L"-k", OptionKind::Keys},
    {L"--k", OptionKind::Keys},
    {L"--KEYS=a=b", OptionKind::Keys},
    {L"--keysx", OptionKind::Unknown},
    {L"-S=key.pem", OptionKind::Sign},
    {L"-s", OptionKind::Sign},
    {L"--si", OptionKind::Sign},
    {L"--sign=x", OptionKind::Sign},
    {L"--signed", OptionKind::Unknown},
    {L"-SK", OptionKind::Unknown},
    // The rows of --digest, --diff, --diff-data and --json come last: "--d"
    // stays --data and "--j" --jobs, "--di" is --digest, the row before
    // --diff's, and "--diff" is --diff, the row before --diff-data's.
    {L"--d", OptionKind::Data},
    {L"--j", OptionKind::Jobs},
    {L"--di", OptionKind::Digest},
    {L"--digest", OptionKind::Digest},
    {L"--DIG=x", OptionKind::Digest},
    {L"--digests", OptionKind::Unknown},
    {L"--dif", OptionKind::Diff},
    {L"--diff=b.toc", OptionKind::Diff},
    {L"--diff-", OptionKind::DiffData},
    {L"--diff-data=b.data", OptionKind::DiffData},
    {L"--diff-datax", OptionKind::Unknown},
    {L"--js", OptionKind::Json},
    {L"--json", OptionKind::Json},
    {L"--JSON=no", OptionKind::Json},
    {L"--jsonl", OptionKind::Unknown},
};

TEST(ClassifyOption, Table) {
  for (const ClassifyCase& c : kClassifyCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.argument)));
    EXPECT_EQ(c.kind, ClassifyOption(c.argument));
  }
}

TEST(ParseCommandLine, PathsTakeTheTextAfterTheFirstEquals) {
  const std::vector<WideString> args = {L"tool", L"-T=a=b", L"-I"};
  MessageCapture capture;
  const ParseState state = ParseCommandLine(capture.reporter(), args);
  EXPECT_EQ(std::wstring(L"a=b"), state.toc_path);
  EXPECT_TRUE(state.integrity);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ("", capture.text());
}

TEST(ParseCommandLine, LaterValueReplacesEarlier) {
  const std::vector<WideString> args = {L"tool", L"-T=a.toc", L"-T=b.toc", L"-I"};
  MessageCapture capture;
  EXPECT_EQ(std::wstring(L"b.toc"), ParseCommandLine(capture.reporter(), args).toc_path);
}

TEST(ParseCommandLine, EmptyValueIsPresent) {
  const std::vector<WideString> args = {L"tool", L"-T=", L"-I"};
  MessageCapture capture;
  const ParseState state = ParseCommandLine(capture.reporter(), args);
  ASSERT_NE(nullptr, state.toc_path);
  EXPECT_EQ(std::wstring(L""), state.toc_path);
  EXPECT_FALSE(state.failed);
}

TEST(ParseCommandLine, JobCounts) {
  const struct {
    const wchar_t* argument;
    unsigned jobs;  // 0: refused
  } cases[] = {
      {L"-J=1", 1},          {L"-J=8", 8},       {L"--jobs=0016", 16},
      {L"-J=1024", 1024},    {L"-J=1025", 1024}, {L"-J=99999999999999999999999", 1024},
      {L"-J=0", 0},          {L"-J=", 0},        {L"-J=-3", 0},
      {L"-J=+3", 0},         {L"-J= 3", 0},      {L"-J=3x", 0},
      {L"-J=\u0663", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.argument)));
    const std::vector<WideString> args = {L"tool", L"-I", L"-T=a.toc", c.argument};
    MessageCapture capture;
    const ParseState state = ParseCommandLine(capture.reporter(), args);
    EXPECT_EQ(c.jobs, state.jobs);
    EXPECT_EQ(c.jobs == 0, state.failed);
    if (c.jobs == 0) {
      EXPECT_EQ(FormatNarrow("%ls requires a whole number of jobs from 1 up.\n", c.argument),
                capture.text().substr(0, capture.text().find("Usage:")));
    }
  }
}

// Every -O gives one pattern, kept whole after its first '=' (an empty one
// too); -L takes no value and ignores one.
TEST(ParseCommandLine, ListAndPatterns) {
  const std::vector<WideString> args = {L"tool",   L"-L=no", L"-T=a.toc",     L"-O=ui/*",
                                        L"--o=a=b", L"-O=",   L"--only=**\\x"};
  MessageCapture capture;
  const ParseState state = ParseCommandLine(capture.reporter(), args);
  EXPECT_TRUE(state.list);
  EXPECT_FALSE(state.integrity);
  EXPECT_EQ((std::vector<WideString>{L"ui/*", L"a=b", L"", L"**\\x"}), state.only_patterns);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ("", capture.text());
}

TEST(ParseCommandLine, KeyFiles) {
  const std::vector<WideString> args = {L"tool", L"-P=x.toc.data.csv", L"--keys=a=b.txt",
                                        L"-S=key.pem", L"-s=other.pem"};
  MessageCapture capture;
  const ParseState state = ParseCommandLine(capture.reporter(), args);
  EXPECT_EQ(std::wstring(L"a=b.txt"), state.keys_path);
  EXPECT_EQ(std::wstring(L"other.pem"), state.sign_path);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ("", capture.text());
}

// What --digest, --diff and --diff-data need and refuse: a diff takes -T,
// -D, -O, -J and --json beside it and nothing else.
TEST(ParseCommandLine, DigestAndDiff) {
  const std::string see_help = "Try --help for the options.\n";
  const struct {
    std::vector<WideString> args;
    std::string messages;
  } cases[] = {
      {{L"--diff=b.toc", L"--diff-data=b.data", L"-T=a.toc", L"-D=a.data", L"-O=ui/*", L"-J=2",
        L"--json"},
       ""},
      {{L"--diff=b.toc", L"-T=a.toc", L"-D=a.data"},
       "Error: --diff-data flag was not specified.\n" + see_help},
      {{L"--diff-data=b.data", L"-T=a.toc", L"-D=a.data"},
       "Error: --diff flag was not specified.\n" + see_help},
      {{L"--diff=b.toc", L"--diff-data=b.data"},
       "Error: --toc flag was not specified.\nError: --data flag was not specified.\n" +
           see_help},
      {{L"-I", L"-L", L"-E=o/", L"-P=x.toc.data.csv", L"--digest", L"-IES", L"-K=k.txt",
        L"-S=s.pem", L"--diff=b.toc", L"--diff-data=b.data", L"-T=a.toc", L"-D=a.data"},
       "Error: --extract and --package flags were both specified.\n"
       "Error: --diff and --integrity flags were both specified.\n"
       "Error: --diff and --extract flags were both specified.\n"
       "Error: --diff and --list flags were both specified.\n"
       "Error: --diff and --package flags were both specified.\n"
       "Error: --diff and --ignore-encryption-signature flags were both specified.\n"
       "Error: --diff and --keys flags were both specified.\n"
       "Error: --diff and --sign flags were both specified.\n"
       "Error: --diff and --digest flags were both specified.\n" +
           see_help},
      {{L"--diff-data=b.data", L"-L", L"-T=a.toc", L"-D=a.data"},
       "Error: --diff-data and --list flags were both specified.\n"
       "Error: --diff flag was not specified.\n" +
           see_help},
      {{L"-L", L"--digest", L"-T=a.toc", L"-D=a.data"}, ""},
      {{L"-L", L"--digest", L"-T=a.toc"},
       "Error: --digest flag was specified without --data.\n" + see_help},
      {{L"-I", L"--digest", L"-T=a.toc", L"-D=a.data"},
       "Error: --digest flag was specified without --list.\n" + see_help},
      {{L"--json"}, "Error: No action was specified.\n" + see_help},
  };
  for (const auto& c : cases) {
    std::vector<WideString> args = {L"tool"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    MessageCapture capture;
    const ParseState state = ParseCommandLine(capture.reporter(), args);
    EXPECT_EQ(c.messages, capture.text());
    EXPECT_EQ(!c.messages.empty(), state.failed);
  }
  const std::vector<WideString> args = {L"tool", L"--dif=b=c.toc", L"--diff-d=d.data",
                                        L"-T=a.toc", L"-D=a.data"};
  MessageCapture capture;
  const ParseState state = ParseCommandLine(capture.reporter(), args);
  EXPECT_EQ(std::wstring(L"b=c.toc"), state.diff_path);
  EXPECT_EQ(std::wstring(L"d.data"), state.diff_data_path);
  EXPECT_TRUE(Compares(state));
  EXPECT_FALSE(state.json);
}

TEST(ParseCommandLine, ThousandsOfArguments) {
  std::vector<WideString> args = {L"tool"};
  for (int i = 0; i < 5000; ++i) args.push_back(L"-I");
  args.push_back(std::wstring(100000, L'x'));
  MessageCapture capture;
  const ParseState state = ParseCommandLine(capture.reporter(), args);
  EXPECT_TRUE(state.failed);
  EXPECT_EQ(0u, capture.text().find("Unknown flag: \"xxxx"));
}

}  // namespace

}  // namespace morvale
