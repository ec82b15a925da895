// Links planted in a tree that the program writes or reads: extraction never
// writes through a link below the extract path, also when one is swapped in
// while it runs, and packaging never reads a resource through a link nor
// writes its TOC and DATA through one. Links are made from the Linux side,
// which the Windows program under Wine meets as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "morvale/format/listing.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

namespace fs = std::filesystem;

// How many entries stand in the directory `path`.
size_t EntryCount(const std::string& path) {
  size_t count = 0;
  std::error_code ignored;
  for (auto it = fs::directory_iterator(path, ignored); it != fs::directory_iterator();
       it.increment(ignored)) {
    ++count;
  }
  return count;
}

std::string ListingOf(const std::vector<TestResource>& resources) {
  std::string listing;
  for (const TestResource& r : resources) {
    listing += FormatListingLine(r.class_object_type_node, r.flag, r.path.c_str());
  }
  return listing;
}

// A link to another directory at the resource root or below it: every record
// whose path meets it fails with the link's name, nothing is written where it
// leads, and the records beside it are extracted and listed.
TEST(LinksEndToEnd, ExtractionFollowsNoLinkBelowTheExtractPath) {
  const TestResource near = Resource("a/b.txt", 10);
  const TestResource deep = Resource("a/x/y/c.txt", 20);
  const TestResource beside = Resource("d.txt", 30);
  const TestPackage package = BuildTestPackage({near, deep, beside});
  const struct {
    const char* link;  // below the scratch directory
    std::vector<uint32_t> refused;
    std::vector<TestResource> listed;
  } cases[] = {
      {"out/pack", {1, 2, 3}, {}},
      {"out/pack/a", {1, 2}, {beside}},
      {"out/pack/a/x/y", {2}, {near, beside}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
    ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
    ASSERT_TRUE(fs::create_directories(dir.Join("other")));
    fs::create_directories(fs::path(dir.Join(c.link)).parent_path());
    fs::create_directory_symlink(dir.Join("other"), dir.Join(c.link));

    const ProgramResult run = RunProgram({"-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
    std::string expected;
    for (uint32_t ordinal : c.refused) {
      expected += "ExtractResourcePackage error TOC resource package file element 0x" +
                  std::to_string(ordinal) + " cannot be extracted as \"" + c.link +
                  "\" is a link, and no link below the extract path is followed.\n";
    }
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ(0u, EntryCount(dir.Join("other")));
    EXPECT_EQ(ListingOf(c.listed), ReadBytes(dir.Join("out/pack.toc.data.csv")));
    for (const TestResource& r : c.listed) {
      EXPECT_EQ(r.bytes, ReadBytes(dir.Join("out/pack/" + r.path)));
    }
  }
}

// While the program extracts 20,000 files in 300 directories, another thread
// swaps directories of the tree (the resource root, one level and two levels
// below it) with a link to an outside directory and back, each in one step
// and as often as it can, so that a check of a name and its use are sure to
// be parted by a swap somewhere. Whichever records meet a link fail; nothing
// may land outside. A run that takes longer than thirty seconds is killed
// (its output, which it writes as it ends, is then lost).
TEST(LinksEndToEnd, DirectoriesSwappedForLinksDuringExtractionLeadNowhere) {
  if (TestingWindows()) {
    GTEST_SKIP() << "Windows keeps a directory that the program holds open from being renamed; "
                    "Wine cannot stop a Linux process from renaming it, and the Windows program "
                    "opens names by their whole path, which then leads through the link";
  }
  std::vector<TestResource> resources;
  for (size_t i = 0; i < 20000; ++i) {
    resources.push_back(Resource("t" + std::to_string(i % 20) + "/d" + std::to_string(i % 300) +
                                     "/f" + std::to_string(i) + ".bin",
                                 10 + i % 90));
  }
  const TestPackage package = BuildTestPackage(resources, false);
  const char* const swapped[] = {"out/pack", "out/pack/t3", "out/pack/t7/d47"};
  // A run opens each directory once, so it may pass every swapped one at a
  // moment it is no link: it is run again, ten times at most, until one
  // meets a link.
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE("-J=" + std::to_string(jobs));
    bool met = false;
    for (int attempt = 0; attempt < 10 && !met; ++attempt) {
      ScopedTempDir dir;
      ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
      ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
      ASSERT_TRUE(fs::create_directories(dir.Join("outside")));
      for (const char* name : swapped) {
        fs::create_directories(dir.Join(name));
        fs::create_directory_symlink(dir.Join("outside"), dir.Join(std::string(name) + ".swap"));
      }

      std::atomic<bool> done{false};
      std::thread swapper([&] {
        while (!done) {
          for (const char* name : swapped) {
            const std::string real = dir.Join(name);
            const std::string link = real + ".swap";
            if (renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
              continue;
            }
            renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
          }
        }
      });
      BackgroundRun run({"-J=" + std::to_string(jobs), "-E=out/", "-T=pack.toc", "-D=pack.data"},
                        dir.path());
      run.WaitUntil([] { return false; }, 30000);
      run.Signal(SIGKILL);
      const ProgramResult result = run.Wait();
      done = true;
      swapper.join();
      EXPECT_EQ("", result.err);
      met = result.out.find("\" is a link, and no link below") != std::string::npos;
      EXPECT_EQ(0u, EntryCount(dir.Join("outside")));
    }
    EXPECT_TRUE(met) << "no run met a swapped link";
  }
}

// Packaging replaces links at its outputs by the new files and leaves what
// they led to alone.
TEST(LinksEndToEnd, PackagingWritesNoOutputThroughALink) {
  ScopedTempDir dir;
  ASSERT_TRUE(
      WriteTree(dir.Join("out"), "pack", {Resource("a.bin", 5), Resource("b/c.bin", 3000)}));
  for (const char* output : {"pack.toc", "pack.data"}) {
    const std::string victim = dir.Join(std::string("victim-") + output);
    ASSERT_TRUE(WriteBytes(victim, std::string("victim of ") + output));
    fs::create_symlink(victim, dir.Join(std::string("out/") + output));
  }

  const ProgramResult run = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exit_code);
  for (const char* output : {"pack.toc", "pack.data"}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(std::string("victim of ") + output,
              ReadBytes(dir.Join(std::string("victim-") + output)));
    EXPECT_TRUE(IsPlainFile(dir.Join(std::string("out/") + output)));
  }
  const ProgramResult check =
      RunProgram({"-I", "-IES", "-T=out/pack.toc", "-D=out/pack.data"}, dir.path());
  EXPECT_EQ("", check.out);
  EXPECT_EQ(0, check.exit_code);
}

// A resource that is a link, and one below a directory that is a link, are
// not read: their messages, and the earlier package stays as it was, with no
// temporary beside it. Wine shows a Linux link to a file as that file, so
// only the Linux program meets the first; a link to a directory Wine shows
// as a link.
TEST(LinksEndToEnd, PackagingReadsNoResourceThroughALink) {
  ScopedTempDir dir;
  ASSERT_TRUE(fs::create_directories(dir.Join("outside/sub")));
  ASSERT_TRUE(WriteBytes(dir.Join("outside/secret.bin"), "secret"));
  ASSERT_TRUE(WriteBytes(dir.Join("outside/sub/c.bin"), "secret below"));
  ASSERT_TRUE(WriteTree(dir.Join("out"), "pack",
                        {Resource("a.bin", 5), Resource("link.bin", 7), Resource("sub/c.bin", 9)}));
  ASSERT_EQ(0, RunProgram({"-P=out/pack.toc.data.csv"}, dir.path()).exit_code);
  const std::string toc = ReadBytes(dir.Join("out/pack.toc"));
  const std::string data = ReadBytes(dir.Join("out/pack.data"));

  const bool file_link = !TestingWindows();
  if (file_link) {
    ASSERT_TRUE(fs::remove(dir.Join("out/pack/link.bin")));
    fs::create_symlink(dir.Join("outside/secret.bin"), dir.Join("out/pack/link.bin"));
  }
  fs::remove_all(dir.Join("out/pack/sub"));
  fs::create_directory_symlink(dir.Join("outside/sub"), dir.Join("out/pack/sub"));
  const std::vector<std::string> tree = ListTree(dir.path());

  const ProgramResult run = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ(std::string(file_link ? "PackageResources error resource file \"out/pack/link.bin\" is "
                                    "not read as it is a link, and no link below the listing's "
                                    "directory is followed.\n"
                                  : "") +
                "PackageResources error resource file \"out/pack/sub/c.bin\" is not read as "
                "\"out/pack/sub\" is a link, and no link below the listing's directory is "
                "followed.\n",
            run.out);
  EXPECT_EQ(1, run.exit_code);
  EXPECT_TRUE(toc == ReadBytes(dir.Join("out/pack.toc")));
  EXPECT_TRUE(data == ReadBytes(dir.Join("out/pack.data")));
  EXPECT_EQ(tree, ListTree(dir.path()));
}

}  // namespace

}  // namespace morvale
