// The program when what it writes to or allocates from runs out: standard
// output that cannot be written (/dev/full), and memory (a limit on the
// address space). Either way the run fails with one clear line and exit
// code 1, rather than ending quietly with 0 or with an abort.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// A listing on /dev/full fails at the end of the run, when standard output is
// written out, or during it once its buffer has been filled; a check that
// reports fails as well, and one that has nothing to say loses nothing.
TEST(ExhaustionEndToEnd, StandardOutputThatCannotBeWrittenFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full cannot be written here";
  ScopedTempDir dir;
  std::vector<TestResource> resources;
  for (int i = 0; i < 3000; ++i) resources.push_back(Resource("dir/" + std::to_string(i), 3));
  TestPackage many = BuildTestPackage(resources);
  ASSERT_TRUE(WriteBytes(dir.Join("many.toc"), many.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("many.data"), many.data));
  const TestPackage one = BuildTestPackage({Resource("a.bin", 10)});
  ASSERT_TRUE(WriteBytes(dir.Join("one.toc"), one.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("one.data"), one.data));

  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* err;
  } cases[] = {
      {{"-L", "-T=one.toc"}, 1, "Error: standard output could not be written.\n"},
      {{"-L", "-T=many.toc", "-D=many.data"}, 1, "Error: standard output could not be written.\n"},
      {{"-I", "-T=one.toc", "-D=many.data"}, 1, "Error: standard output could not be written.\n"},
      {{"-H"}, 1, "Error: standard output could not be written.\n"},
      {{"-I", "-T=many.toc", "-D=many.data"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunOptions options;
    options.output_path = "/dev/full";
    const ProgramResult result = RunProgramWith(c.args, dir.path(), options);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ(c.err, WithoutCr(result.err));
  }
}

// A TOC of 1 GiB, which is read whole, under an address space of 256 MiB.
TEST(ExhaustionEndToEnd, RunningOutOfMemoryIsReported) {
  if (TestingWindows()) {
    GTEST_SKIP() << "Wine reserves much of a process's address space itself, so a limit on it "
                    "stops Wine before the program";
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)  // GCC
  GTEST_SKIP() << "a sanitizer's allocator ends the program instead of throwing std::bad_alloc";
#elif defined(__has_feature)  // clang
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's allocator ends the program instead of throwing std::bad_alloc";
#endif
#endif
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("huge.toc"), ""));
  ASSERT_EQ(0, truncate(dir.Join("huge.toc").c_str(), 1 << 30));  // sparse: no disk used

  RunOptions options;
  options.address_space_limit = 256 << 20;
  const ProgramResult result = RunProgramWith({"-L", "-T=huge.toc"}, dir.path(), options);
  EXPECT_EQ(1, result.exit_code) << result.err;
  EXPECT_EQ("Error: the program ran out of memory.\n", result.out);
  EXPECT_EQ("", result.err);
}

}  // namespace

}  // namespace morvale
