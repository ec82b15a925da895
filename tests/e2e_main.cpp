// The end-to-end tests' entry point: takes --program=PATH (the program to
// run) and --windows (it is the .exe, run under Wine), then runs GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/run_program.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ProgramSettings& settings = TestedProgram();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--program=", 0) == 0) {
      char* absolute = realpath(arg.substr(10).c_str(), nullptr);
      settings.program = absolute != nullptr ? absolute : arg.substr(10);
      std::free(absolute);
    } else if (arg == "--windows") {
      settings.windows = true;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  if (settings.program.empty()) {
    std::fprintf(stderr, "usage: e2e_tests --program=PATH [--windows] [gtest flags]\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
