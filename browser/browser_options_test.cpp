// The browser program's command line, and the DATA it opens beside a TOC.
#include "browser_options.h"

#include <gtest/gtest.h>

namespace morvale::browser {

namespace {

// Checks the parser's results and its exact error texts, then the naming of the DATA file. The
// parsing tests go through this helper, which puts a program name in front because the parser
// skips args[0]. No files are needed, as only strings are compared.
std::optional<BrowserOptions> Parse(std::vector<std::string> args, std::string* error) {
  args.insert(args.begin(), "Morvale-TOC-DATA-Browser");
  return ParseBrowserOptions(args, error);
}

TEST(BrowserOptions, TakesPortNoOpenAndUpToTwoFiles) {
  std::string error;
  std::optional<BrowserOptions> options = Parse({}, &error);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->open_browser);
  EXPECT_EQ(options->port, 0);
  EXPECT_EQ(options->toc, "");

  options = Parse({"--no-open", "--port=8080", "a.toc", "b.data"}, &error);
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->open_browser);
  EXPECT_EQ(options->port, 8080);
  EXPECT_EQ(options->toc, "a.toc");
  EXPECT_EQ(options->data, "b.data");

  // After "--" a name may begin with dashes; without it this one would be an unknown option.
  options = Parse({"--", "--odd.toc"}, &error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->toc, "--odd.toc");
}

TEST(BrowserOptions, RefusesWhatItCannotTake) {
  // The port cases fail for different reasons: 65536 has five digits but is out of range, the
  // empty text has no digit, and "8o" ends in a letter.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } kCases[] = {
      {{"--port=65536"}, "Error: --port takes a port number from 0 to 65535, not \"65536\"."},
      {{"--port="}, "Error: --port takes a port number from 0 to 65535, not \"\"."},
      {{"--port=8o"}, "Error: --port takes a port number from 0 to 65535, not \"8o\"."},
      {{"--open"}, "Error: unknown option \"--open\" (--help lists them)."},
      {{"a", "b", "c"}, "Error: at most a TOC file and a DATA file may be named, not 3 files."},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_FALSE(Parse(c.args, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Both separators count on every system, and a ".toc" in a directory's name is left alone:
// "my.toc/pack" only gains ".data".
TEST(BrowserOptions, TheDataBesideTheToc) {
  EXPECT_EQ(DataBesideToc("pack.toc"), "pack.data");
  EXPECT_EQ(DataBesideToc("dir/Pack.TOC"), "dir/Pack.data");
  EXPECT_EQ(DataBesideToc("dir\\pack.toc"), "dir\\pack.data");
  EXPECT_EQ(DataBesideToc("pack"), "pack.data");
  EXPECT_EQ(DataBesideToc("my.toc/pack"), "my.toc/pack.data");
}

}  // namespace

}  // namespace morvale::browser
