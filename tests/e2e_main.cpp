// The end-to-end tests' entry point: takes --program=PATH (the program to
// run), --windows (it is the .exe, run under Wine) and --linux-program=PATH
// (the Linux build, for tests that pass packages between the two), then runs
// GoogleTest. Listing the tests (--gtest_list_tests, as CTest's discovery
// does) needs no program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/run_program.h"

namespace {

std::string AbsolutePath(const std::string& path) {
  char* absolute = realpath(path.c_str(), nullptr);
  const std::string result = absolute != nullptr ? absolute : path;
  std::free(absolute);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ProgramSettings& settings = TestedProgram();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--program=", 0) == 0) {
      settings.program = AbsolutePath(arg.substr(10));
    } else if (arg.rfind("--linux-program=", 0) == 0) {
      settings.linux_program = AbsolutePath(arg.substr(16));
    } else if (arg == "--windows") {
      settings.windows = true;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  if (settings.program.empty() && !GTEST_FLAG_GET(list_tests)) {
    std::fprintf(stderr, "usage: e2e_tests --program=PATH [--windows] [--linux-program=PATH] [gtest flags]\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
