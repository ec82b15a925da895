// The exit code and message of a run that an exception ends.
#include "morvale/cli/dispatch.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace morvale {

namespace {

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
