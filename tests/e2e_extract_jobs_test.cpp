// Extraction on several threads gives what one thread gives: a table of
// packages, each extracted with -J=1, -J=2 and -J=8 into directories of its
// own and compared byte for byte: standard output, exit code, the whole tree
// with the listing, and the package built back from the tree with -P. The
// cases are the ones where records depend on each other, and the ones that
// stress the pool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "morvale/support/files.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Everything one run gives, with the run's own directory written as "<dir>".
struct Outcome {
  std::string out;
  int exit_code = -1;
  std::vector<std::string> tree;  // each entry's name, and a file's bytes after it
  std::string package_out;
  int package_exit_code = -1;
  std::string toc;
  std::string data;
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The run's directory in messages, as Linux and as Windows show it.
std::string Anonymous(const std::string& text, const std::string& dir) {
  std::string windows = "Z:" + dir;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return ReplaceAll(ReplaceAll(text, windows, "<dir>"), dir, "<dir>");
}

struct JobsCase {
  const char* name;
  std::vector<TestResource> resources;
  void (*damage)(TestPackage* package) = nullptr;
  void (*prepare)(const std::string& dir) = nullptr;  // what stands in out/ before
};

Outcome RunWithJobs(const JobsCase& c, const TestPackage& package, unsigned jobs) {
  ScopedTempDir scratch;
  const std::string dir = std::filesystem::canonical(scratch.path()).string();
  EXPECT_TRUE(WriteBytes(dir + "/pack.toc", package.toc));
  EXPECT_TRUE(WriteBytes(dir + "/pack.data", package.data));
  if (c.prepare != nullptr) c.prepare(dir);

  Outcome outcome;
  const ProgramResult run = RunProgram(
      {"-J=" + std::to_string(jobs), "-E=out/", "-T=pack.toc", "-D=pack.data"}, dir);
  EXPECT_EQ("", run.err);
  outcome.out = Anonymous(run.out, dir);
  outcome.exit_code = run.exit_code;
  for (const std::string& entry : ListTree(dir)) {
    outcome.tree.push_back(entry);
    if (entry.back() != '/') outcome.tree.push_back(ReadBytes(dir + "/" + entry));
  }
  const ProgramResult repackage = RunProgram({"-P=out/pack.toc.data.csv"}, dir);
  outcome.package_out = Anonymous(repackage.out, dir);
  outcome.package_exit_code = repackage.exit_code;
  outcome.toc = ReadBytes(dir + "/out/pack.toc");
  outcome.data = ReadBytes(dir + "/out/pack.data");
  return outcome;
}

// Bytes that tell resources and rounds apart.
std::string Bytes(size_t size, size_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7919) >> 3);
  return bytes;
}

// The byte offset of the head of record `ordinal` (from 1).
size_t HeadOf(const std::vector<uint8_t>& toc, uint32_t ordinal) {
  size_t offset = 44 + 64 * size_t{GetU32(toc, 32)};
  for (uint32_t i = 1; i < ordinal; ++i) offset += 19 + toc[offset + 16] + 256 * toc[offset + 17];
  return offset;
}

// Names that lead to one file after cleaning, or on Windows to one file
// whatever the case of their letters or the dots and spaces at their ends.
const char* const kSameFileNames[][2] = {
    {"x/a?b", "x/a*b"},           {"y/../z", "y/z"},
    {"p\\q", "p/q"},              {"m//n", "m/n"},
    {"Case/File.txt", "case/file.TXT"}, {"t.", "t"},
    {"sp ", "sp"},                {"./dot/e", "dot/./e"},
};

std::vector<JobsCase> Cases() {
  std::vector<JobsCase> cases;

  JobsCase one_directory{"many records in one directory", {}};
  for (size_t i = 0; i < 400; ++i) {
    one_directory.resources.push_back({"d/r" + std::to_string(i) + ".bin", Bytes(i * 7 % 3001, i),
                                       i, static_cast<uint8_t>(i % 10)});
  }
  cases.push_back(one_directory);

  JobsCase directories{"many directories", {}};
  for (size_t i = 0; i < 300; ++i) {
    directories.resources.push_back({"a" + std::to_string(i % 17) + "/b" + std::to_string(i % 5) +
                                         "/c" + std::to_string(i) + "/f.bin",
                                     Bytes(i % 200, i)});
  }
  cases.push_back(directories);

  JobsCase sizes{"zero sizes and resources larger than the copy buffer", {}};
  for (size_t i = 0; i < 60; ++i) sizes.resources.push_back({"z/" + std::to_string(i), ""});
  sizes.resources.push_back({"big/one", Bytes(2 * kCopyBufferSize + 77, 1)});
  sizes.resources.push_back({"z/after", ""});
  sizes.resources.push_back({"big/chunk", Bytes(0x50000 + 3, 2)});
  cases.push_back(sizes);

  // The later record's bytes win and both are listed; on several threads
  // the later must still come last. Each pair stands side by side and is
  // large enough that two threads would meet in it.
  JobsCase same_file{"the same file after cleaning", {}};
  for (size_t round = 0; round < 4; ++round) {
    for (size_t k = 0; k < sizeof kSameFileNames / sizeof kSameFileNames[0]; ++k) {
      for (size_t which = 0; which < 2; ++which) {
        same_file.resources.push_back({kSameFileNames[k][(round + which) % 2],
                                       Bytes(100000 + round * 13 + k, round * 100 + k + which)});
      }
      same_file.resources.push_back({"fill/" + std::to_string(round) + "-" + std::to_string(k),
                                     Bytes(300, k)});
    }
  }
  cases.push_back(same_file);

  // A file where another record needs a directory, both ways round: which
  // record fails depends on the order.
  JobsCase file_and_directory{"a file where a directory is needed", {}};
  for (size_t round = 0; round < 10; ++round) {
    const std::string n = std::to_string(round % 3);
    file_and_directory.resources.push_back({"f" + n, Bytes(50, round)});
    file_and_directory.resources.push_back({"fill/a" + std::to_string(round), Bytes(4000, round)});
    file_and_directory.resources.push_back({"f" + n + "/x", Bytes(60, round)});
    file_and_directory.resources.push_back({"g" + n + "/deeper/y", Bytes(70, round)});
    file_and_directory.resources.push_back({"fill/b" + std::to_string(round), Bytes(4000, round)});
    file_and_directory.resources.push_back({"g" + n, Bytes(80, round)});
    file_and_directory.resources.push_back({"g" + n + "/deeper", Bytes(90, round)});
  }
  cases.push_back(file_and_directory);

  // Enough records for whole blocks of them to be spread over the threads,
  // with names that meet inside some blocks (which then go in order) and
  // across blocks.
  JobsCase blocks{"blocks spread over the threads", {}};
  for (size_t i = 0; i < 2600; ++i) {
    blocks.resources.push_back(
        {"s/" + std::to_string(i / 50) + "/" + std::to_string(i), Bytes(10 + i % 190, i)});
    if (i % 700 == 350) {
      for (size_t k = 0; k < 6; ++k) blocks.resources.push_back({"meet/same", Bytes(5000, i + k)});
      blocks.resources.push_back({"meet", "a file where a directory is"});
    }
    if (i == 2000) blocks.resources.push_back({"s/3/150/inside", "below a file written long before"});
  }
  cases.push_back(blocks);

  JobsCase damaged{"damaged records", {}};
  for (size_t i = 0; i < 40; ++i) {
    damaged.resources.push_back({"ok/" + std::to_string(i), Bytes(i * 50, i)});
    if (i % 8 == 3) damaged.resources.push_back({"bad offset " + std::to_string(i), "b"});
  }
  damaged.resources.insert(damaged.resources.begin() + 5, {"ui/a.dds\n0x0,0x0,x", "lf"});
  damaged.resources.insert(damaged.resources.begin() + 9, {"a/", "directory"});
  damaged.resources.insert(damaged.resources.begin() + 12, {"a/..", "directory"});
  damaged.resources.insert(damaged.resources.begin() + 15, {"./", "directory"});
  damaged.resources.push_back({"cut off", "c"});
  damaged.damage = [](TestPackage* package) {
    const uint32_t count = GetU32(package->toc, 8);
    for (uint32_t ordinal = 1; ordinal <= count; ++ordinal) {
      const size_t head = HeadOf(package->toc, ordinal);
      const std::string path(package->toc.begin() + head + 19,
                             package->toc.begin() + head + 19 + package->toc[head + 16]);
      if (path.compare(0, 10, "bad offset") == 0) {
        PutU32(&package->toc, head + 4, uint32_t(package->data.size()));
      }
    }
    PutU32(&package->toc, 36, GetU32(package->toc, 36) - 3);  // the last record does not fit
  };
  cases.push_back(damaged);

  JobsCase earlier{"over an earlier tree", {}};
  for (size_t i = 0; i < 120; ++i) {
    earlier.resources.push_back({"e/" + std::to_string(i % 40), Bytes(i * 31 % 2000, i)});
  }
  earlier.resources.push_back({"taken", "a directory stands here"});
  earlier.prepare = [](const std::string& dir) {
    ASSERT_EQ(0, system(("mkdir -p '" + dir + "/out/pack/e' '" + dir + "/out/pack/taken'").c_str()));
    for (int i = 0; i < 40; i += 3) {
      ASSERT_TRUE(WriteBytes(dir + "/out/pack/e/" + std::to_string(i), "earlier"));
    }
    ASSERT_TRUE(WriteBytes(dir + "/out/pack/kept", "not in the package"));
    ASSERT_TRUE(WriteBytes(dir + "/outside", "outside"));
    if (!TestingWindows()) {
      ASSERT_EQ(0, symlink((dir + "/outside").c_str(), (dir + "/out/pack/e/7").c_str()));
    }
  };
  cases.push_back(earlier);
  return cases;
}

TEST(ExtractJobsEndToEnd, SeveralThreadsGiveWhatOneThreadGives) {
  for (const JobsCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TestPackage package = BuildTestPackage(c.resources, false);
    if (c.damage != nullptr) c.damage(&package);
    const Outcome one = RunWithJobs(c, package, 1);
    EXPECT_FALSE(one.tree.empty());
    for (unsigned jobs : {2u, 8u}) {
      SCOPED_TRACE("-J=" + std::to_string(jobs));
      const Outcome several = RunWithJobs(c, package, jobs);
      EXPECT_EQ(one.out, several.out);
      EXPECT_EQ(one.exit_code, several.exit_code);
      EXPECT_EQ(one.tree, several.tree);
      EXPECT_EQ(one.package_out, several.package_out);
      EXPECT_EQ(one.package_exit_code, several.package_exit_code);
      EXPECT_TRUE(one.toc == several.toc) << "the packages built back differ";
      EXPECT_TRUE(one.data == several.data) << "the packages built back differ";
    }
  }
}

}  // namespace

}  // namespace morvale
