// When the program waits for Enter before it exits: a table of consoles.
#include "morvale/cli/console_pause.h"

#include <gtest/gtest.h>

namespace morvale {

namespace {

TEST(ShouldPauseBeforeExitTest, Table) {
  const struct {
    const char* name;
    ConsoleFacts facts;
    bool pause;
  } cases[] = {
      {"started from Explorer: the console is its own", {true, true, {42}, 42}, true},
      {"from a Command Prompt or PowerShell", {true, true, {7, 42}, 42}, false},
      {"from a script run by a shell", {true, true, {42, 7, 9}, 42}, false},
      {"output redirected", {false, true, {42}, 42}, false},
      {"input redirected", {true, false, {42}, 42}, false},
      {"no console at all", {false, false, {}, 42}, false},
      {"the process list failed", {true, true, {}, 42}, false},
      {"the one process is another", {true, true, {7}, 42}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.pause, ShouldPauseBeforeExit(c.facts));
  }
}

}  // namespace

}  // namespace morvale
