// Verification and packaging on one thread and on several, through the
// program: for every package in the tables the standard output, the exit
// code and every byte of a built package are those of -J=1.
#include <gtest/gtest.h>

#include <filesystem>

#include "morvale/format/package_layout.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Job counts compared with -J=1: a few, more than there are items in the
// smaller cases, more than the program starts, and the default (one per
// processor).
const std::vector<std::vector<std::string>> kOtherJobs = {
    {"-J=3"}, {"--jobs=16"}, {"-J=1000"}, {}};

std::vector<std::string> With(std::vector<std::string> args,
                              const std::vector<std::string>& jobs) {
  args.insert(args.end(), jobs.begin(), jobs.end());
  return args;
}

struct PackagingCase {
  const char* name;
  std::vector<TestResource> resources;
  std::string extra_lines;  // listing lines after those of the resources
};

std::vector<PackagingCase> PackagingCases() {
  std::vector<PackagingCase> cases;
  {
    PackagingCase c{"many records sharing one directory", {}, ""};
    for (int i = 0; i < 400; ++i) {
      c.resources.push_back(Resource("shared/r" + std::to_string(i), (i * 131) % 2000));
    }
    cases.push_back(c);
  }
  {
    PackagingCase c{"many directories", {}, ""};
    for (int i = 0; i < 150; ++i) {
      c.resources.push_back(
          Resource("d" + std::to_string(i % 13) + "/e" + std::to_string(i) + "/f.bin", 700 + i));
    }
    cases.push_back(c);
  }
  cases.push_back({"zero-size resources",
                   {Resource("z0", 0), Resource("a", 5), Resource("z1", 0), Resource("z2", 0),
                    Resource("b", 16), Resource("z3", 0)},
                   ""});
  cases.push_back({"a resource larger than the read-ahead window among small ones",
                   {Resource("first", 10), Resource("huge.bin", (64 << 20) + 5),
                    Resource("after-1", 3), Resource("after-2", 0x50000)},
                   ""});
  cases.push_back({"blocks, chunks and size warnings",
                   {Resource("a", kDataBlockSize - 16), Resource("moves", 16),
                    Resource("big", kDataBlockSize + 1), Resource("chunky", 3 * kDataChunkSize)},
                   ""});
  {
    PackagingCase c{"the same path twice, missing files, bad lines and \"..\" names",
                    {Resource("same", 9), Resource("x/y", 40), Resource("same", 9)},
                    "0x1,0x2,missing-1\n0x1\n0x3,0x4,../outside\n0x1,0x2,x\n"
                    "0x5,0x6,missing-2\n0x1,0x2,x/../y\n"};
    for (int i = 0; i < 30; ++i) c.resources.push_back(Resource("t" + std::to_string(i), i));
    cases.push_back(c);
  }
  return cases;
}

TEST(JobsEndToEnd, PackagingIsTheSameOnAnyNumberOfThreads) {
  for (const PackagingCase& c : PackagingCases()) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteTree(dir.path(), "pack", c.resources, {}, c.extra_lines));
    const ProgramResult one = RunProgram({"-P=pack.toc.data.csv", "-J=1"}, dir.path());
    // A run that fails writes nothing, on any number of threads.
    const bool written = one.exit_code == 0;
    EXPECT_EQ(written, PathExists(dir.Join("pack.toc")));
    const std::string toc = ReadBytes(dir.Join("pack.toc"));
    const std::string data = ReadBytes(dir.Join("pack.data"));
    const ProgramResult check_one =
        RunProgram({"-I", "-IES", "-T=pack.toc", "-D=pack.data", "-J=1"}, dir.path());
    for (const std::vector<std::string>& jobs : kOtherJobs) {
      SCOPED_TRACE(jobs.empty() ? "default" : jobs[0]);
      std::filesystem::remove(dir.Join("pack.toc"));
      std::filesystem::remove(dir.Join("pack.data"));
      const ProgramResult many = RunProgram(With({"-P=pack.toc.data.csv"}, jobs), dir.path());
      EXPECT_EQ(one.out, many.out);
      EXPECT_EQ(one.exit_code, many.exit_code);
      EXPECT_TRUE(toc == ReadBytes(dir.Join("pack.toc"))) << "the TOC differs";
      EXPECT_TRUE(data == ReadBytes(dir.Join("pack.data"))) << "the DATA differs";
      const ProgramResult check_many =
          RunProgram(With({"-I", "-IES", "-T=pack.toc", "-D=pack.data"}, jobs), dir.path());
      EXPECT_EQ(check_one.out, check_many.out);
      EXPECT_EQ(check_one.exit_code, check_many.exit_code);
    }
  }
}

struct VerifyCase {
  const char* name;
  TestPackage package;
  std::vector<std::string> args;  // after "-I -T=pack.toc"
  int exit_code;
};

std::vector<VerifyCase> VerifyCases() {
  std::vector<TestResource> resources;
  for (int i = 0; i < 12; ++i) {
    resources.push_back(Resource("r" + std::to_string(i), (i + 1) * 0x2F000 + i));
  }
  const TestPackage sound = BuildTestPackage(resources);
  std::vector<VerifyCase> cases = {{"sound", sound, {"-D=pack.data"}, 0},
                                   {"without DATA", sound, {}, 0}};

  TestPackage damaged = sound;
  for (size_t i = 0; i < damaged.data.size(); i += 3 * kDataChunkSize + 777) damaged.data[i] ^= 1;
  damaged.toc[kHeaderSize + kHashEntrySize * 5 + 30] = 7;  // HashTypeA 5's padding
  cases.push_back({"damaged chunks", damaged, {"-D=pack.data"}, 1});
  cases.push_back({"damaged chunks, signatures ignored", damaged, {"-D=pack.data", "-IES"}, 1});

  TestPackage short_data = sound;
  short_data.data.resize(short_data.data.size() / 2 + 3);
  cases.push_back({"DATA cut in half", short_data, {"-D=pack.data"}, 1});

  TestPackage misplaced = sound;
  PutU32(&misplaced.toc, RecordOffset(misplaced.toc, 4) + 4, 0x10);
  misplaced.toc[RecordOffset(misplaced.toc, 9) + 18] = 200;
  ResignToc(&misplaced.toc);
  cases.push_back({"misplaced record and bad flag", misplaced, {"-D=pack.data"}, 1});

  TestPackage many_claimed = BuildTestPackage({Resource("one", 40)});
  PutU32(&many_claimed.toc, kNumOfChunksOffset, 3000);
  many_claimed.toc.insert(many_claimed.toc.begin() + kHeaderSize + kHashEntrySize,
                          2 * kHashEntrySize * 2999, 0);
  cases.push_back({"chunks claimed beyond the DATA", many_claimed, {"-D=pack.data", "-IES"}, 1});
  return cases;
}

TEST(JobsEndToEnd, VerificationIsTheSameOnAnyNumberOfThreads) {
  for (const VerifyCase& c : VerifyCases()) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), c.package.toc));
    ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), c.package.data));
    const std::vector<std::string> args = With({"-I", "-T=pack.toc"}, c.args);
    const ProgramResult one = RunProgram(With(args, {"-J=1"}), dir.path());
    EXPECT_EQ(c.exit_code, one.exit_code);
    EXPECT_EQ(c.exit_code == 0, one.out.empty()) << one.out;
    for (const std::vector<std::string>& jobs : kOtherJobs) {
      SCOPED_TRACE(jobs.empty() ? "default" : jobs[0]);
      const ProgramResult many = RunProgram(With(args, jobs), dir.path());
      EXPECT_EQ(one.out, many.out);
      EXPECT_EQ(one.exit_code, many.exit_code);
    }
  }
}

// Under a small limit on open files, many threads give what one thread
// gives: the thread count is held to what the process may open.
TEST(JobsEndToEnd, ALimitOnOpenFilesChangesNothing) {
  if (TestingWindows()) GTEST_SKIP() << "Windows has no limit on open files to set";
  ScopedTempDir dir;
  std::vector<TestResource> resources;
  for (int i = 0; i < 400; ++i) resources.push_back(Resource("d" + std::to_string(i % 9) + "/" + std::to_string(i), 50 + i));
  ASSERT_TRUE(WriteTree(dir.path(), "pack", resources));
  RunOptions limited;
  limited.open_files_limit = 40;
  const ProgramResult packaged =
      RunProgramWith({"-P=pack.toc.data.csv", "-J=64"}, dir.path(), limited);
  EXPECT_EQ("", packaged.out);
  EXPECT_EQ(0, packaged.exit_code);
  const ProgramResult extracted = RunProgramWith(
      {"-I", "-IES", "-E=out/", "-T=pack.toc", "-D=pack.data", "-J=64"}, dir.path(), limited);
  EXPECT_EQ("", extracted.out);
  EXPECT_EQ(0, extracted.exit_code);
  EXPECT_EQ(ReadBytes(dir.Join("pack.toc.data.csv")), ReadBytes(dir.Join("out/pack.toc.data.csv")));
}

}  // namespace

}  // namespace morvale
