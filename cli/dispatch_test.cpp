// The TOC base name that names the listing and the directory of an
// extraction, and the exit code and message of a run that an exception ends.
#include "morvale/cli/dispatch.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace morvale {

namespace {

TEST(TocBaseNameTest, Table) {
  const struct {
    const wchar_t* toc_path;
    const wchar_t* base;
  } cases[] = {
      {L"C:\\games\\res\\level1.TOC", L"level1"},
      {L"out/pack.toc", L"pack"},
      {L"pack.toc.bak", L"pack.toc.bak"},
      {L"pack.toc.toc", L"pack.toc"},
      {L".toc", L""},
      {L"/x.toc", L"/x"},
      {L"dir/", L""},
      {L"level1", L"level1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.toc_path)));
    EXPECT_EQ(std::wstring(c.base), TocBaseName(c.toc_path));
  }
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
