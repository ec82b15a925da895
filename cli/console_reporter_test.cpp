// The console reporter: escapes for control characters and the timing of the
// progress line, on a terminal and a clock of the test's own.
#include "morvale/cli/console_reporter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvale/builder.h"
#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/package.h"
#include "morvale/support/files.h"
#include "morvale/verify.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

TEST(EscapeControlCharactersTest, Table) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"plain text\n", "plain text\n"},
      {"", ""},
      {"\n", "\n"},
      {"a\x1b[2Jb\n", "a\\x1b[2Jb\n"},
      {"inner\nline\n", "inner\\x0aline\n"},
      {"\n\n", "\\x0a\n"},
      {"crlf\r\n", "crlf\\x0d\n"},
      {"no end\x07", "no end\\x07"},
      {std::string("\t\x7f\0\x1f ~", 6), "\\x09\\x7f\\x00\\x1f ~"},
      // Bytes outside a well-formed sequence: the 8-bit C1 controls, and
      // bytes that a terminal shows as it likes (as nothing, or as a
      // character that another name spells).
      {"lone \x9b" "6n byte\n", "lone \\x9b6n byte\n"},
      {"\x80\x9f\xa0\xc0\xff", "\\x80\\x9f\\xa0\\xc0\\xff"},
      {"a\xc0.txt\n", "a\\xc0.txt\n"},
      {"cut \xc2", "cut \\xc2"},
      {"cut \xe2\x80", "cut \\xe2\\x80"},
      {"overlong \xc1\x9b", "overlong \\xc1\\x9b"},
      {"overlong slash \xc0\xaf", "overlong slash \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"beyond U+10FFFF \xf4\x90\x80\x80", "beyond U+10FFFF \\xf4\\x90\\x80\\x80"},
      // Continuation bytes 0x80..0x9F inside well-formed characters stay.
      {"euro \xe2\x82\xac, \xf0\x9f\x98\x80, e\xcc\x81", "euro \xe2\x82\xac, \xf0\x9f\x98\x80, e\xcc\x81"},
      // The encoded C1 controls, line and paragraph separators, and the
      // bidirectional controls, with their neighbours that stay.
      {"x\xc2\x9by\xc2\x80z\xc2\x9f\n", "x\\u009by\\u0080z\\u009f\n"},
      {"nbsp\xc2\xa0 e\xc3\xa9\n", "nbsp\xc2\xa0 e\xc3\xa9\n"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\u2028b\\u2029c"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"gnp.\xe2\x80\xae" "exe\n", "gnp.\\u202eexe\n"},
      // The invisible format characters: zero-width ones, the direction
      // marks, the word joiner and invisible operators, the byte order mark,
      // tags; their visible neighbours stay.
      {"a\xe2\x80\x8b" "b\xe2\x80\x8c" "c\xe2\x80\x8d" "d\xe2\x81\xa0" "e\xef\xbb\xbf" "f\n",
       "a\\u200bb\\u200cc\\u200dd\\u2060e\\ufefff\n"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c\xc2\xad\xe1\xa0\x8e\xe2\x81\xa4\xe2\x81\xaf\xef\xbf\xbb",
       "\\u200e\\u200f\\u061c\\u00ad\\u180e\\u2064\\u206f\\ufffb"},
      {"tag\xf3\xa0\x80\x81\xf3\xa0\x81\x81\xf3\xa0\x81\xbf.", "tag\\U000e0001\\U000e0041\\U000e007f."},
      {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xef\xbb\xbe\xef\xbf\xbc\xf0\x9f\x98\x80",
       "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xef\xbb\xbe\xef\xbf\xbc\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.message));
    EXPECT_EQ(c.shown, EscapeControlCharacters(c.message));
  }
}

// A terminal that logs what it is asked to do, with a clock the test sets.
class ConsoleReporterTest : public testing::Test {
 protected:
  ConsoleTerminal Terminal() {
    ConsoleTerminal terminal;
    terminal.write = [this](std::string_view bytes) { log_ += bytes; };
    terminal.show_status = [this](std::string_view line) { log_ += "[show " + std::string(line) + "]"; };
    terminal.erase_status = [this] { log_ += "[erase]"; };
    terminal.now_ms = [this] { return now_ms_; };
    return terminal;
  }
  // Reports `done` of 10 records of `activity` at `at_ms`; returns what it drew.
  std::string Step(const ConsoleReporter& console, uint64_t at_ms, uint64_t done,
                   Activity activity = Activity::kVerifying) {
    now_ms_ = at_ms;
    log_.clear();
    ReportProgress(console.reporter(), {activity, done, 10, 0, 0});
    return log_;
  }
  std::string Say(const ConsoleReporter& console, const char* message) {
    log_.clear();
    Report(console.reporter(), "%s", message);
    return log_;
  }

  std::string log_;
  uint64_t now_ms_ = 0;
};

// The program's timing: half a second before the first draw, then at most
// ten draws a second.
TEST_F(ConsoleReporterTest, DrawsAfterTheDelayAtMostOnceAnInterval) {
  ConsoleReporter console(Terminal(), ProgressTiming{});
  EXPECT_EQ("", Step(console, 1000, 0));
  EXPECT_EQ("", Step(console, 1499, 1));
  EXPECT_EQ("[show Verifying chunks 2/10, 4/s, 0:02 left]", Step(console, 1500, 2));
  EXPECT_EQ("", Step(console, 1599, 3));
  EXPECT_EQ("[show Verifying chunks 4/10, 6/s, 0:01 left]", Step(console, 1600, 4));
  // A message takes the line away first; the next draw waits for the interval.
  EXPECT_EQ("[erase]message\n", Say(console, "message\n"));
  EXPECT_EQ("", Step(console, 1650, 5));
  EXPECT_EQ("[show Verifying chunks 6/10, 8/s, 0:01 left]", Step(console, 1700, 6));
  // The last record ends the line at once, and nothing is drawn after it.
  EXPECT_EQ("[erase]", Step(console, 1701, 10));
  EXPECT_EQ("", Step(console, 2000, 10));
  log_.clear();
  console.Finish(false);
  EXPECT_EQ("", log_);
}

TEST_F(ConsoleReporterTest, AnotherOperationErasesTheLineAndWaitsAnew) {
  ConsoleReporter console(Terminal(), {500, 100});
  Step(console, 0, 0, Activity::kExtracting);
  EXPECT_EQ("[show Extracting resources 3/10, 6/s, 0:02 left]", Step(console, 500, 3, Activity::kExtracting));
  EXPECT_EQ("[erase]", Step(console, 600, 0, Activity::kPackaging));
  EXPECT_EQ("", Step(console, 1000, 4, Activity::kPackaging));
  EXPECT_EQ("[show Packaging resources 5/10, 10/s, 0:01 left]", Step(console, 1100, 5, Activity::kPackaging));
  // The same operation again, from its start, is another run of it.
  EXPECT_EQ("[erase]", Step(console, 1200, 0, Activity::kPackaging));
  EXPECT_EQ("", Step(console, 1300, 1, Activity::kPackaging));
}

TEST_F(ConsoleReporterTest, DrawsOnlyAtTheStartOfALine) {
  ConsoleReporter console(Terminal(), {0, 0});
  EXPECT_EQ("Error: no line end", Say(console, "Error: no line end"));
  EXPECT_EQ("", Step(console, 0, 1));
  EXPECT_EQ("ends it\n", Say(console, "ends it\n"));
  EXPECT_EQ("[show Verifying chunks 2/10, 0/s, 0:00 left]", Step(console, 0, 2));
}

TEST_F(ConsoleReporterTest, FinishAndPromptEraseTheLine) {
  ConsoleReporter console(Terminal(), {0, 0});
  Step(console, 0, 1);
  log_.clear();
  console.Finish(false);
  EXPECT_EQ("[erase]", log_);
  console.Finish(false);
  EXPECT_EQ("[erase]", log_);

  Step(console, 10, 2);
  log_.clear();
  console.Prompt("Press Enter");
  EXPECT_EQ("[erase]Press Enter", log_);
}

TEST_F(ConsoleReporterTest, PromptStartsALineOfItsOwn) {
  ConsoleReporter console(Terminal(), {0, 0});
  Say(console, "Error: No action was specified.");
  log_.clear();
  console.Prompt("Press Enter");
  EXPECT_EQ("\nPress Enter", log_);
}

// Listed lines keep every line feed that ends one of them.
TEST(EscapeListedLinesTest, KeepsTheLineEnds) {
  EXPECT_EQ("0x1,a\n0x2,b\\x1b[2J\\u200b\n0x3,\\xc0\n",
            EscapeListedLines("0x1,a\n0x2,b\x1b[2J\xe2\x80\x8b\n0x3,\xc0\n"));
  EXPECT_EQ("\n\n", EscapeListedLines("\n\n"));
  EXPECT_EQ("a\\x0d\nb", EscapeListedLines("a\r\nb"));
}

// Listed lines reach the terminal as messages do, escaped, after the
// progress line is erased.
TEST_F(ConsoleReporterTest, ListedLinesAreShownEscaped) {
  ConsoleReporter console(Terminal(), {0, 0});
  ASSERT_TRUE(console.reporter().listed_lines);
  Step(console, 0, 1);
  log_.clear();
  console.reporter().listed_lines("0x1,a\x1b[2J\n0x2,b\n");
  EXPECT_EQ("[erase]0x1,a\\x1b[2J\n0x2,b\n", log_);
}

// The line that sums up the run comes after everything else, escaped, and
// only after a run that succeeded.
TEST_F(ConsoleReporterTest, FinishSumsUpARunThatSucceeded) {
  ActionDone extracted;
  extracted.action = ActionDone::Action::kExtracted;
  extracted.resources = 2;
  extracted.place = "out\x1b[2J/pack/";
  for (const bool succeeded : {true, false}) {
    SCOPED_TRACE(succeeded);
    ConsoleReporter console(Terminal(), {0, 0});
    console.actions()(extracted);
    Step(console, 0, 1);
    log_.clear();
    console.Finish(succeeded);
    EXPECT_EQ(succeeded ? "[erase]Extracted 2 resources into out\\x1b[2J/pack/.\n" : "[erase]",
              log_);
  }
}

TEST_F(ConsoleReporterTest, MessagesAreEscapedForTheTerminal) {
  ConsoleReporter console(Terminal(), {});
  EXPECT_EQ("\"a\\x1b[2J\\u009b\\x9b\"\n", Say(console, "\"a\x1b[2J\xc2\x9b\x9b\"\n"));
}

// The operations on a terminal that draws at every step: their line is up
// while they work, and gone before each of their messages and at the end, so
// that the screen holds just what a pipe gets. (End-to-end, extraction and
// packaging draw for real; a check and the digests of packaging are over
// before a real line would be drawn.)
TEST(ConsoleReporterOperationsTest, ProgressGivesWayToEveryMessage) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 6; ++i) resources.push_back(Resource("r" + std::to_string(i), 300000));
  TestPackage package = BuildTestPackage(resources);
  package.data[kDataChunkSize + 5] ^= 1;
  package.data[3 * kDataChunkSize + 5] ^= 1;
  const std::optional<Package> checked = Package::FromMemory(package.toc, package.data);
  ASSERT_TRUE(checked);
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", resources, {}, FormatListingLine(0x20, 1, "gone.bin")));
  const std::string listing = dir.Join("pack.toc.data.csv");

  const struct {
    const char* name;
    std::function<bool(const Reporter&)> run;
    std::vector<std::string> activities;
  } cases[] = {
      {"check",
       [&](const Reporter& reporter) {
         VerifyOptions options;
         options.jobs = 4;
         options.messages = MessagesTo(reporter);
         options.progress = ProgressTo(reporter);
         return Verify(*checked, options).valid();
       },
       {"Verifying chunks "}},
      {"packaging",
       [&](const Reporter& reporter) {
         BuildOptions options;
         options.jobs = 4;
         options.messages = MessagesTo(reporter);
         options.progress = ProgressTo(reporter);
         return PackageListing(listing, options).ok();
       },
       // A resource that cannot be read fails the run while the resources
       // are measured, before anything is written.
       {"Measuring resources "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog piped;
    EXPECT_FALSE(c.run(piped.reporter()));
    ASSERT_NE("", piped.text());

    std::string screen, drawn;
    bool shown = false, written_under_line = false;
    ConsoleTerminal terminal;
    terminal.write = [&](std::string_view bytes) {
      written_under_line = written_under_line || shown;
      screen += bytes;
    };
    terminal.show_status = [&](std::string_view line) {
      shown = true;
      drawn += std::string(line) + "\n";
    };
    terminal.erase_status = [&] { shown = false; };
    terminal.now_ms = [] { return uint64_t{0}; };
    ConsoleReporter console(terminal, {0, 0});
    EXPECT_FALSE(c.run(console.reporter()));
    console.Finish(false);

    EXPECT_EQ(piped.text(), screen);
    EXPECT_FALSE(written_under_line);
    EXPECT_FALSE(shown);
    for (const std::string& activity : c.activities) {
      EXPECT_NE(std::string::npos, drawn.find(activity)) << drawn;
    }
  }
}

}  // namespace

}  // namespace morvale
