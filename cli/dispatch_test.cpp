// The actions of a command line as the dispatch runs them, what it tells of
// those that succeeded, and the exit code and message of a run that an
// exception ends.
#include "morvale/cli/dispatch.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvale/format/listing.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Runs `args` (after the program's path) and returns the exit code, with
// the messages in `log` and each action that succeeded in `done`.
int RunCommandLine(const std::vector<std::string>& args, MessageLog* log,
                   std::vector<ActionDone>* done) {
  std::vector<WideString> wide = {L"tool"};
  for (const std::string& arg : args) wide.push_back(Wide(arg));
  const ParseState state = ParseCommandLine(log->reporter(), wide);
  if (state.failed) return 1;
  RunEvents events;
  events.done = [done](const ActionDone& action) { done->push_back(action); };
  return RunActions(log->reporter(), state, nullptr, events);
}

TEST(RunActionsTest, TellsWhatEachActionDid) {
  ScopedTempDir dir;
  const std::vector<TestResource> resources = {{"a.txt", "aaa", 1, 0}, {"b/c.bin", "cc", 2, 1}};
  const TestPackage package = BuildTestPackage(resources);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
  ASSERT_TRUE(WriteTree(dir.path(), "made", resources));
  const std::string toc = "-T=" + dir.Join("pack.toc");
  const std::string data = "-D=" + dir.Join("pack.data");

  MessageLog log;
  std::vector<ActionDone> done;
  ASSERT_EQ(0, RunCommandLine({"-I", "-IES", "-E=" + dir.Join("out/"), toc, data}, &log, &done))
      << log.text();
  ASSERT_EQ(2u, done.size());
  EXPECT_EQ(ActionDone::Action::kChecked, done[0].action);
  EXPECT_EQ(2u, done[0].resources);
  EXPECT_TRUE(done[0].data_checked);
  EXPECT_EQ(package.data.size(), done[0].data_bytes);
  EXPECT_FALSE(done[0].signatures_checked);
  EXPECT_EQ(ActionDone::Action::kExtracted, done[1].action);
  EXPECT_EQ(2u, done[1].resources);
  EXPECT_EQ(dir.Join("out/pack/"), done[1].place);

  done.clear();
  ASSERT_EQ(0, RunCommandLine({"-I", toc}, &log, &done)) << log.text();
  ASSERT_EQ(1u, done.size());
  EXPECT_FALSE(done[0].data_checked);
  EXPECT_TRUE(done[0].signatures_checked);

  done.clear();
  ASSERT_EQ(0, RunCommandLine({"-P=" + dir.Join("made.toc.data.csv")}, &log, &done)) << log.text();
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ(ActionDone::Action::kPackaged, done[0].action);
  EXPECT_EQ(2u, done[0].resources);
  EXPECT_EQ(dir.Join("made.toc"), done[0].place);
  EXPECT_EQ(dir.Join("made.data"), done[0].data_place);

  // What fails is not told, nor what an action after it would have done.
  done.clear();
  EXPECT_EQ(1, RunCommandLine({"-E=" + dir.Join("out/"), toc, data, "-O=none"}, &log, &done));
  EXPECT_EQ(ActionDone::Action::kExtracted, done.at(0).action);
  EXPECT_EQ(0u, done.at(0).resources);
  done.clear();
  EXPECT_EQ(1, RunCommandLine({"-I", "-E=" + dir.Join("out/"), toc, "-D=" + dir.Join("made.toc")},
                              &log, &done));
  EXPECT_TRUE(done.empty());
}

// A reporter that takes no runs of listed lines gets them as messages, one
// a line, in order among the others.
TEST(RunActionsTest, ListedLinesReachAReporterOfMessagesOnly) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage({{"a.txt", "aaa", 1, 0}, {"b/", "", 0, 0},
                                                {"c", "c", 0, 0}});
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  MessageLog log;
  std::vector<ActionDone> done;
  ASSERT_EQ(0, RunCommandLine({"-L", "-T=" + dir.Join("pack.toc")}, &log, &done));
  ASSERT_EQ(3u, log.messages().size()) << log.text();
  EXPECT_EQ("0x00000003,0x00000000,0x0000000000000001,0x00,a.txt\n", log.messages()[0]);
  EXPECT_NE(std::string::npos, log.messages()[1].find("element 0x2 cannot be listed"));
  EXPECT_EQ("0x00000001,0x00000010,0x0000000000000000,0x00,c\n", log.messages()[2]);
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ(ActionDone::Action::kListed, done[0].action);
}

TEST(ExitCodeOfTest, AnEscapingExceptionBecomesAMessageAndExitCode1) {
  const struct {
    const char* name;
    std::function<int()> run;
    int exit_code;
    const char* messages;
  } cases[] = {
      {"success", [] { return 0; }, 0, ""},
      {"failure", [] { return 1; }, 1, ""},
      {"bad_alloc", []() -> int { throw std::bad_alloc(); }, 1,
       "Error: the program ran out of memory.\n"},
      {"bad_array_new_length", []() -> int { throw std::bad_array_new_length(); }, 1,
       "Error: the program ran out of memory.\n"},
      {"runtime_error", []() -> int { throw std::runtime_error("no thread"); }, 1,
       "Error: the program stopped on an unexpected failure: no thread.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    EXPECT_EQ(c.exit_code, ExitCodeOf(log.reporter(), c.run));
    EXPECT_EQ(c.messages, log.text());
  }
}

// With no memory left for the message either, the exit code still comes back.
TEST(ExitCodeOfTest, AReporterWithoutMemoryLeavesTheExitCode) {
  const Reporter failing{[](std::string_view) { throw std::bad_alloc(); }, nullptr};
  EXPECT_EQ(1, ExitCodeOf(failing, []() -> int { throw std::bad_alloc(); }));
  EXPECT_EQ(1, ExitCodeOf(failing, []() -> int { throw std::length_error("long"); }));
}

}  // namespace

}  // namespace morvale
