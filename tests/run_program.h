// Runs the program under test as its users do, and collects what it printed.
// e2e_main.cpp sets which program that is (--program=PATH), and whether it is
// the Windows build run under Wine (--windows).
#pragma once

#include <string>
#include <vector>

struct ProgramSettings {
  std::string program;   // absolute path of the program to run
  bool windows = false;  // a .exe run through wine; CR LF folds to LF
};

ProgramSettings& TestedProgram();

struct ProgramResult {
  std::string out;  // standard output (CR LF folded to LF for Windows)
  std::string err;  // standard error
  int exit_code = -1;
};

// Runs the program with `args` (after its own path) in the directory `cwd`,
// with no standard input, and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& cwd);
