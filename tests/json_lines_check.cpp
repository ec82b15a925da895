// The check of a run's JSON Lines against the schema, by the checker script.
#include "tests/json_lines_check.h"

#include <cstdio>
#include <fstream>

#include "tests/test_support.h"

testing::AssertionResult IsJsonLinesRun(const ProgramResult& result) {
  // Without an interpreter the check fails instead of passing unchecked.
  if (std::string(MORVALE_JSON_PYTHON).empty()) {
    return testing::AssertionFailure()
           << "no Python 3 with jsonschema was found when the tests were configured "
              "(scripts/setup.sh installs python3-jsonschema)";
  }
  morvale::ScopedTempDir dir;
  const std::string lines = dir.Join("out.jsonl");
  if (!morvale::WriteBytes(lines, result.raw_out)) {
    return testing::AssertionFailure() << "cannot write " << lines;
  }
  const ProgramResult checked = RunHostCommand(
      {MORVALE_JSON_PYTHON, MORVALE_JSON_CHECKER, MORVALE_JSON_SCHEMA, lines}, dir.path());
  // Only exit code 0 passes; otherwise the failure carries both of the checker's streams and the
  // raw output.
  if (checked.exit_code == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the JSON Lines are not as the schema says:\n"
                                     << checked.out << checked.err << "--- the output:\n"
                                     << result.raw_out;
}

ProgramResult RunJson(const std::vector<std::string>& args, const std::string& cwd) {
  const ProgramResult result = RunProgram(args, cwd);
  // A non-fatal expectation, so the caller still gets the result to examine; gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  EXPECT_TRUE(IsJsonLinesRun(result));
  return result;
}

std::vector<std::string> LinesOf(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    // A last line without a line feed is kept, and blank lines count: "a\n\nb" gives "a", "" and
    // "b", while "a\n" gives just "a".
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    // After an unterminated last line this is one past the size, which ends the loop.
    at = end + 1;
  }
  return lines;
}
