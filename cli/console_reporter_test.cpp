// The console reporter: escapes for control characters, the timing of the
// progress line, and the test-only timing variable.
#include "morvale/cli/console_reporter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace morvale {

namespace {

TEST(EscapeControlCharactersTest, Table) {
  const struct {
    std::string message;
    bool escape_c1;
    std::string shown;
  } cases[] = {
      {"plain text\n", false, "plain text\n"},
      {"", false, ""},
      {"\n", false, "\n"},
      {"a\x1b[2Jb\n", false, "a\\x1b[2Jb\n"},
      {"inner\nline\n", false, "inner\\x0aline\n"},
      {"\n\n", false, "\\x0a\n"},
      {"crlf\r\n", false, "crlf\\x0d\n"},
      {"no end\x07", false, "no end\\x07"},
      {std::string("\t\x7f\0\x1f ~", 6), false, "\\x09\\x7f\\x00\\x1f ~"},
      {"x\xc2\x9by\n", false, "x\xc2\x9by\n"},
      {"x\xc2\x9by\xc2\x80\n", true, "x\\x9by\\x80\n"},
      {"nbsp\xc2\xa0 e\xc3\xa9\n", true, "nbsp\xc2\xa0 e\xc3\xa9\n"},
      {"lone \x9b byte", true, "lone \x9b byte"},
      {"cut \xc2", true, "cut \xc2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.message));
    EXPECT_EQ(c.shown, EscapeControlCharacters(c.message, c.escape_c1));
  }
}

TEST(ProgressTimingFromEnvironmentTest, Table) {
  const struct {
    const char* value;  // null: unset
    uint64_t delay_ms, interval_ms;
  } cases[] = {
      {nullptr, 500, 100}, {"0,0", 0, 0},      {"250,40", 250, 40}, {"", 500, 100},
      {"7", 500, 100},     {"1,", 500, 100},   {",1", 500, 100},    {"1,2,3", 500, 100},
      {"-1,2", 500, 100},  {" 1,2", 500, 100}, {"1234567890,1", 500, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    SetEnvironment("MORVALE_TEST_PROGRESS_TIMING", c.value);
    const ProgressTiming timing = ProgressTimingFromEnvironment();
    EXPECT_EQ(c.delay_ms, timing.delay_ms);
    EXPECT_EQ(c.interval_ms, timing.interval_ms);
  }
  SetEnvironment("MORVALE_TEST_PROGRESS_TIMING", nullptr);
}

// A terminal that logs what it is asked to do, with a clock the test sets.
class ConsoleReporterTest : public testing::Test {
 protected:
  ConsoleTerminal Terminal(bool escape_c1 = false) {
    ConsoleTerminal terminal;
    terminal.write = [this](std::string_view bytes) { log_ += bytes; };
    terminal.show_status = [this](std::string_view line) { log_ += "[show " + std::string(line) + "]"; };
    terminal.erase_status = [this] { log_ += "[erase]"; };
    terminal.now_ms = [this] { return now_ms_; };
    terminal.escape_c1 = escape_c1;
    return terminal;
  }
  // Reports `done` of 10 records of `activity` at `at_ms`; returns what it drew.
  std::string Step(const ConsoleReporter& console, uint64_t at_ms, uint64_t done,
                   const char* activity = "Work") {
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

TEST_F(ConsoleReporterTest, DrawsAfterTheDelayAtMostOnceAnInterval) {
  ConsoleReporter console(Terminal(), {500, 100});
  EXPECT_EQ("", Step(console, 1000, 0));
  EXPECT_EQ("", Step(console, 1499, 1));
  EXPECT_EQ("[show Work 2/10, 4/s, 0:02 left]", Step(console, 1500, 2));
  EXPECT_EQ("", Step(console, 1599, 3));
  EXPECT_EQ("[show Work 4/10, 6/s, 0:01 left]", Step(console, 1600, 4));
  // A message takes the line away first; the next draw waits for the interval.
  EXPECT_EQ("[erase]message\n", Say(console, "message\n"));
  EXPECT_EQ("", Step(console, 1650, 5));
  EXPECT_EQ("[show Work 6/10, 8/s, 0:01 left]", Step(console, 1700, 6));
  // The last record ends the line at once, and nothing is drawn after it.
  EXPECT_EQ("[erase]", Step(console, 1701, 10));
  EXPECT_EQ("", Step(console, 2000, 10));
  log_.clear();
  console.Finish();
  EXPECT_EQ("", log_);
}

TEST_F(ConsoleReporterTest, AnotherOperationErasesTheLineAndWaitsAnew) {
  ConsoleReporter console(Terminal(), {500, 100});
  Step(console, 0, 0, "First");
  EXPECT_EQ("[show First 3/10, 6/s, 0:02 left]", Step(console, 500, 3, "First"));
  EXPECT_EQ("[erase]", Step(console, 600, 0, "Second"));
  EXPECT_EQ("", Step(console, 1000, 4, "Second"));
  EXPECT_EQ("[show Second 5/10, 10/s, 0:01 left]", Step(console, 1100, 5, "Second"));
  // The same operation again, from its start, is another run of it.
  EXPECT_EQ("[erase]", Step(console, 1200, 0, "Second"));
  EXPECT_EQ("", Step(console, 1300, 1, "Second"));
}

TEST_F(ConsoleReporterTest, DrawsOnlyAtTheStartOfALine) {
  ConsoleReporter console(Terminal(), {0, 0});
  EXPECT_EQ("Error: no line end", Say(console, "Error: no line end"));
  EXPECT_EQ("", Step(console, 0, 1));
  EXPECT_EQ("ends it\n", Say(console, "ends it\n"));
  EXPECT_EQ("[show Work 2/10, 0/s, 0:00 left]", Step(console, 0, 2));
}

TEST_F(ConsoleReporterTest, FinishAndPromptEraseTheLine) {
  ConsoleReporter console(Terminal(), {0, 0});
  Step(console, 0, 1);
  log_.clear();
  console.Finish();
  EXPECT_EQ("[erase]", log_);
  console.Finish();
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

TEST_F(ConsoleReporterTest, MessagesAreEscapedForTheTerminal) {
  ConsoleReporter plain(Terminal(false), {});
  EXPECT_EQ("\"a\\x1b[2J\xc2\x9b\"\n", Say(plain, "\"a\x1b[2J\xc2\x9b\"\n"));
  ConsoleReporter c1(Terminal(true), {});
  EXPECT_EQ("\"a\\x1b[2J\\x9b\"\n", Say(c1, "\"a\x1b[2J\xc2\x9b\"\n"));
}

}  // namespace

}  // namespace morvale
