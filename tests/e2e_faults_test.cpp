// Extraction and packaging on a full disk: a small tmpfs mounted in a private
// mount namespace (skipped where mounting is not permitted), a limit on the
// size of files, and /dev/full standing in for a file packaging writes
// through a symlink. Every shortfall must be reported, the run must exit with
// 1, and nothing that fell short may be listed as written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Writes pack.toc and pack.data into `dir`.
void WritePackage(const ScopedTempDir& dir, const std::vector<TestResource>& resources) {
  const TestPackage package = BuildTestPackage(resources, false);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
}

// Every listed resource was written whole: the listing may only name files
// whose bytes are the resource's.
void ExpectListedMeansWritten(const std::string& root, const std::string& listing,
                              const std::vector<TestResource>& resources) {
  size_t start = 0;
  while (start < listing.size()) {
    const size_t end = listing.find('\n', start);
    ASSERT_NE(std::string::npos, end) << "a listing line was cut short";
    const std::string line = listing.substr(start, end - start);
    const std::string path = line.substr(line.find(',', line.find(',') + 1) + 1);
    bool found = false;
    for (const TestResource& r : resources) {
      if (r.path != path) continue;
      found = true;
      EXPECT_EQ(r.bytes, ReadBytes(root + "/" + path)) << path << " is listed but not whole";
    }
    EXPECT_TRUE(found) << line;
    start = end + 1;
  }
}

// The test process moves into a mount namespace of its own, once, so that its
// tmpfs mounts stay private to it and the programs it starts.
bool EnterPrivateMountNamespace() {
  static const bool entered = unshare(CLONE_NEWNS) == 0 &&
                              mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

// A tmpfs of `size_option` (such as "64k") mounted at `path` while alive.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& path, const std::string& size_option) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = EnterPrivateMountNamespace() &&
               mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size_option).c_str()) == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    if (TestingWindows()) GTEST_SKIP() << "the faults are set up with Linux devices";
  }
  ScopedTempDir dir_;
};

// Resources larger than the space left: each short write is reported, the
// run fails, and only resources written whole are listed.
TEST_F(FaultTest, ExtractionOntoAFullDisk) {
  ScopedTmpfs disk(dir_.Join("out"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  std::vector<TestResource> resources = {Resource("small.bin", 100)};
  for (int i = 0; i < 4; ++i) resources.push_back(Resource("big" + std::to_string(i), 40000));
  for (int i = 0; i < 40; ++i) resources.push_back(Resource("tail/" + std::to_string(i), 10));
  WritePackage(dir_, resources);

  const ProgramResult result =
      RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir_.path());
  EXPECT_EQ(1, result.exit_code) << result.out;
  EXPECT_TRUE(Contains(result.out, "error")) << result.out;
  ExpectListedMeansWritten(dir_.Join("out/pack"), ReadBytes(dir_.Join("out/pack.toc.data.csv")),
                           resources);
}

// Files may grow no larger than 4 KiB: each resource write that falls short,
// whether the system copies it or the program does, is reported; neither
// such resource is listed.
TEST_F(FaultTest, ExtractionBeyondAFileSizeLimit) {
  const std::vector<TestResource> resources = {Resource("a.bin", 5), Resource("mid.bin", 5000),
                                               Resource("large.bin", 100000),
                                               Resource("z.bin", 9)};
  WritePackage(dir_, resources);
  ProgramResult result;
  {
    ScopedFileSizeLimit limit(4096);
    result = RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir_.path());
  }
  EXPECT_EQ(1, result.exit_code) << result.out;
  EXPECT_TRUE(Contains(result.out, "WriteBufferToFile error did not write whole file (whole "
                                   "0x00001388) (written 0x00001000) (file \""))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "/out/pack/mid.bin\").\n")) << result.out;
  EXPECT_TRUE(Contains(result.out, "WriteBufferToFile error did not write whole file (whole "
                                   "0x000186a0) (written 0x00001000) (file \""))
      << result.out;
  EXPECT_EQ("0x000000000000002b,0x01,a.bin\n0x000000000000002b,0x01,z.bin\n",
            ReadBytes(dir_.Join("out/pack.toc.data.csv")));
}

// The listing grows past the limit: lines that do not reach it are reported,
// and so is its close; the run fails.
TEST_F(FaultTest, ExtractionWithTheListingBeyondAFileSizeLimit) {
  struct Case {
    const char* name;
    int resources;
    uint64_t limit;
    const char* message;
  };
  // The lock file beside the listing, which names the listing's temporary,
  // stays within either limit.
  for (const Case& c : {Case{"few lines", 3, 100, "ExtractResourcePackage error could not finish "
                                                  "writing file \"out/pack.toc.data.csv\".\n"},
                        Case{"many lines", 200, 4096, "ExtractResourcePackage error could not write "
                                                      "the listing line of element 0x"}}) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::vector<TestResource> resources;
    for (int i = 0; i < c.resources; ++i) {
      resources.push_back(Resource("dir/resource-" + std::to_string(i) + ".bin", 3));
    }
    WritePackage(dir, resources);
    ProgramResult result;
    {
      ScopedFileSizeLimit limit(c.limit);
      result = RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
    }
    EXPECT_EQ(1, result.exit_code) << result.out;
    EXPECT_TRUE(Contains(result.out, c.message)) << result.out;
  }
}

// The new DATA file does not fit beside its resources.
TEST_F(FaultTest, PackagingOntoAFullDisk) {
  ScopedTmpfs disk(dir_.Join("out"), "256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const std::vector<TestResource> resources = {Resource("a.bin", 150000), Resource("b.bin", 20)};
  ASSERT_TRUE(WriteTree(dir_.Join("out"), "pack", resources));

  const ProgramResult result = RunProgram({"-P=out/pack.toc.data.csv"}, dir_.path());
  EXPECT_EQ(1, result.exit_code) << result.out;
  EXPECT_TRUE(Contains(result.out, "PackageResources error")) << result.out;
}

// A link at the new TOC's or DATA's name, to /dev/full say, is replaced by
// the new file: nothing is written through it.
TEST_F(FaultTest, PackagingReplacesALinkAtItsOutputs) {
  for (const char* output : {"pack.toc", "pack.data"}) {
    SCOPED_TRACE(output);
    ScopedTempDir dir;
    ASSERT_TRUE(
        WriteTree(dir.Join("out"), "pack", {Resource("a.bin", 5), Resource("b/c.bin", 3000)}));
    ASSERT_EQ(0, symlink("/dev/full", dir.Join(std::string("out/") + output).c_str()));

    const ProgramResult result = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0, result.exit_code);
    struct stat info;
    ASSERT_EQ(0, lstat(dir.Join(std::string("out/") + output).c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
  }
}

}  // namespace

}  // namespace morvale
