// What the end-to-end tests hold every run with --json to: its standard
// output is JSON Lines that cli/json_lines.schema.json describes, checked by
// tests/check_json_lines.py with the python3-jsonschema of the machine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_program.h"

// Success when the raw standard output of `result` is a whole run's JSON
// Lines: every line an object of the schema, ending in a line feed alone (on
// Windows too), a start first, an end last that counts the others;
// otherwise what is wrong.
testing::AssertionResult IsJsonLinesRun(const ProgramResult& result);

// Runs the program with `args` (--json among them) in `cwd`, expects its
// output to pass IsJsonLinesRun, and gives the result.
ProgramResult RunJson(const std::vector<std::string>& args, const std::string& cwd);

// The lines of `out`, each without its line feed.
std::vector<std::string> LinesOf(const std::string& out);
