// PackageBuilder::From and the changes of the public interface: records
// replaced, removed and added from a directory, counted; a package written
// over its own pair only while it is still the pair that was opened, and
// not at all when nothing changed; every failure of the file system on the
// way, after which the earlier pair stands byte for byte; and an update
// killed at any moment, after which the next reader sees one pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morvale/builder.h"
#include "morvale/format/package_layout.h"
#include "morvale/package.h"
#include "morvale/verify.h"
#include "tests/fault_file_system.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace morvale {

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The package the tests change: a.bin at 0, sub/b.bin at 0x70, mid/c.bin,
// last.bin.
std::vector<TestResource> Resources() {
  return {Resource("a.bin", 100, 1, 1), Resource("sub/b.bin", 400000, 2, 2),
          Resource("mid/c.bin", 50, 3, 3), Resource("last.bin", 20, 4, 4)};
}

std::optional<Package> Opened(const ScopedTempDir& dir, FileSystem* files = nullptr) {
  OpenOptions options;
  options.file_system = files;
  Error error;
  std::optional<Package> package =
      Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"), options, &error);
  EXPECT_TRUE(package.has_value()) << error.message;
  return package;
}

void WritePair(const ScopedTempDir& dir, const TestPackage& package) {
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
}

// The change of the fault cases: mid/c.bin removed, a.bin replaced by the
// -U listing's file and new.bin added by it.
void WriteChangeListing(const ScopedTempDir& dir) {
  ASSERT_TRUE(WriteTree(dir.Join("change"), "mod",
                        {Resource("a.bin", 33, 9, 9), Resource("new.bin", 7, 8, 8)}));
}

std::vector<TestResource> Changed() {
  return {Resource("a.bin", 33, 9, 9), Resource("sub/b.bin", 400000, 2, 2),
          Resource("last.bin", 20, 4, 4), Resource("new.bin", 7, 8, 8)};
}

// The changes and their counts, with every record read from the package's
// DATA and from files, as the command line's -R and -U make them.
TEST(UpdateApiTest, ChangesAndTheirCounts) {
  ScopedTempDir dir;
  WritePair(dir, BuildTestPackage(Resources(), false));
  WriteChangeListing(dir);
  std::optional<Package> package = Opened(dir);
  ASSERT_TRUE(package);
  PackageBuilder builder = PackageBuilder::From(*package);
  EXPECT_EQ(4u, builder.size());
  EXPECT_EQ((std::vector<uint64_t>{1, 0, 4}),
            builder.RemoveMatching({"mid/*", "none", "**.BIN"}));
  EXPECT_EQ(0u, builder.size());
  builder = PackageBuilder::From(*package);
  EXPECT_EQ((std::vector<uint64_t>{1}), builder.RemoveMatching({"mid/*"}));
  EXPECT_EQ(0u, builder.Remove("mid/c.bin"));
  ASSERT_TRUE(builder.UpdateFromListing(dir.Join("change/mod.toc.data.csv")).ok());
  EXPECT_EQ(3u, builder.size());

  const BuildResult written = builder.Write(dir.Join("pack.toc"), dir.Join("pack.data"));
  ASSERT_TRUE(written.ok()) << written.error.message;
  EXPECT_EQ(4u, written.resources_written);
  EXPECT_EQ(1u, written.resources_replaced);
  EXPECT_EQ(1u, written.resources_added);
  EXPECT_EQ(1u, written.resources_removed);
  EXPECT_FALSE(written.unchanged);
  const TestPackage expected = BuildTestPackage(Changed(), false);
  EXPECT_TRUE(AsString(expected.toc) == ReadBytes(dir.Join("pack.toc")));
  EXPECT_TRUE(AsString(expected.data) == ReadBytes(dir.Join("pack.data")));
  // The package opened before still reads the earlier DATA.
  EXPECT_EQ(Resources()[1].bytes, AsString(package->Read(package->entries()[1])));

  // From memory, and with Replace and Add in place of the listing.
  std::optional<Package> in_memory = Package::FromMemory(BuildTestPackage(Resources(), false).toc,
                                                         BuildTestPackage(Resources(), false).data);
  ASSERT_TRUE(in_memory);
  PackageBuilder again = PackageBuilder::From(*in_memory);
  const Error missing = again.Replace("none", Bytes("x"), 0, 0);
  EXPECT_EQ(ErrorKind::kInvalidArgument, missing.kind);
  EXPECT_EQ("Error: there is no resource \"none\" to replace.\n", missing.message);
  ASSERT_TRUE(again.Replace("a.bin", Bytes(Changed()[0].bytes), 9, 9).ok());
  EXPECT_EQ(1u, again.Remove("mid/c.bin"));
  ASSERT_TRUE(again.AddFile("new.bin", dir.Join("change/mod/new.bin"), 8, 8).ok());
  std::vector<uint8_t> toc;
  std::vector<uint8_t> data;
  const BuildResult made = again.WriteToMemory(&toc, &data);
  ASSERT_TRUE(made.ok()) << made.error.message;
  EXPECT_EQ(1u, made.resources_replaced);
  EXPECT_EQ(1u, made.resources_added);
  EXPECT_EQ(1u, made.resources_removed);
  EXPECT_TRUE(expected.toc == toc);
  EXPECT_TRUE(expected.data == data);
}

// Nothing changed: nothing is written over the package's own pair, which
// keeps its files; written elsewhere, the same builder writes the package.
// Only one of the pair named, or a pair replaced since it was opened, is
// refused.
TEST(UpdateApiTest, OwnPairOnlyAsOpenedAndNotWhenUnchanged) {
  ScopedTempDir dir;
  const TestPackage original = BuildTestPackage(Resources(), false);
  WritePair(dir, original);
  std::optional<Package> package = Opened(dir);
  ASSERT_TRUE(package);
  const PackageBuilder same = PackageBuilder::From(*package);
  const BuildResult unchanged = same.Write(dir.Join("pack.toc"), dir.Join("pack.data"));
  ASSERT_TRUE(unchanged.ok());
  EXPECT_TRUE(unchanged.unchanged);
  EXPECT_EQ(0u, unchanged.resources_written);
  const BuildResult copied = same.Write(dir.Join("copy.toc"), dir.Join("copy.data"));
  ASSERT_TRUE(copied.ok());
  EXPECT_FALSE(copied.unchanged);
  EXPECT_TRUE(AsString(original.toc) == ReadBytes(dir.Join("copy.toc")));
  EXPECT_TRUE(AsString(original.data) == ReadBytes(dir.Join("copy.data")));

  PackageBuilder changed = PackageBuilder::From(*package);
  ASSERT_EQ(1u, changed.Remove("last.bin"));
  const BuildResult half = changed.Write(dir.Join("pack.toc"), dir.Join("other.data"));
  EXPECT_EQ(ErrorKind::kIo, half.error.kind);
  EXPECT_EQ("UpdateResourcePackage error \"" + dir.Join("pack.toc") + "\" and \"" +
                dir.Join("other.data") + "\" are not the package that was opened from \"" +
                dir.Join("pack.toc") + "\" and \"" + dir.Join("pack.data") +
                "\" (another program replaced it meanwhile, or only one of its files was "
                "named), so nothing is written.\n",
            Joined(half.messages));
  // Another program's pair took the names since the package was opened.
  ASSERT_TRUE(WriteBytes(dir.Join("new.toc"), std::string("another toc")));
  std::filesystem::rename(dir.Join("new.toc"), dir.Join("pack.toc"));
  const BuildResult replaced = changed.Write(dir.Join("pack.toc"), dir.Join("pack.data"));
  EXPECT_EQ(ErrorKind::kIo, replaced.error.kind);
  EXPECT_EQ("another toc", ReadBytes(dir.Join("pack.toc")));
  EXPECT_TRUE(AsString(original.data) == ReadBytes(dir.Join("pack.data")));
  EXPECT_EQ((std::vector<std::string>{"copy.data", "copy.toc", "pack.data", "pack.toc"}),
            ListTree(dir.path()));
}

// A package opened without its DATA has no bytes to write its records from.
TEST(UpdateApiTest, PackageWithoutItsData) {
  ScopedTempDir dir;
  WritePair(dir, BuildTestPackage(Resources(), false));
  Error error;
  std::optional<Package> package = Package::Open(dir.Join("pack.toc"), &error);
  ASSERT_TRUE(package);
  PackageBuilder builder = PackageBuilder::From(*package);
  std::vector<uint8_t> toc;
  std::vector<uint8_t> data;
  const BuildResult made = builder.WriteToMemory(&toc, &data);
  EXPECT_EQ(ErrorKind::kInvalidArgument, made.error.kind);
  EXPECT_EQ("UpdateResourcePackage error the package \"" + dir.Join("pack.toc") +
                "\" was opened without its DATA file, so its resources cannot be written.\n",
            Joined(made.messages));
  // With every record removed, none is needed.
  EXPECT_EQ((std::vector<uint64_t>{4}), builder.RemoveMatching({"**"}));
  ASSERT_TRUE(builder.WriteToMemory(&toc, &data).ok());
  EXPECT_TRUE(BuildTestPackage({}, false).toc == toc);
}

// A directory's files, in the byte order of their names below a prefix,
// read when the package is written: the package of the same files added
// one by one in that order. Links and files that are not regular refuse
// the whole directory.
TEST(UpdateApiTest, AddDirectory) {
  ScopedTempDir dir;
  const std::vector<TestResource> files = {Resource("b.txt", 3), Resource("a/z.bin", 9),
                                           Resource("a.txt", 4), Resource("a/b/c", 0),
                                           Resource("B", 1)};
  for (const TestResource& file : files) {
    std::filesystem::create_directories(
        std::filesystem::path(dir.Join("tree/" + file.path)).parent_path());
    ASSERT_TRUE(WriteBytes(dir.Join("tree/" + file.path), file.bytes));
  }
  ASSERT_TRUE(MakeDir(dir.Join("tree/empty")));
  PackageBuilder builder;
  ASSERT_TRUE(builder.AddDirectory(dir.Join("tree"), "mod", {0x42, 7}).ok());
  ASSERT_TRUE(builder.AddDirectory(dir.Join("tree/a/"), "", {}).ok());
  EXPECT_EQ(7u, builder.size());
  PackageBuilder one_by_one;
  for (const char* name : {"B", "a.txt", "a/b/c", "a/z.bin", "b.txt"}) {
    ASSERT_TRUE(one_by_one.AddFile(std::string("mod/") + name, dir.Join(std::string("tree/") + name),
                                   0x42, 7)
                    .ok());
  }
  for (const char* name : {"b/c", "z.bin"}) {
    ASSERT_TRUE(one_by_one.AddFile(name, dir.Join(std::string("tree/a/") + name)).ok());
  }
  std::vector<uint8_t> toc;
  std::vector<uint8_t> data;
  std::vector<uint8_t> expected_toc;
  std::vector<uint8_t> expected_data;
  ASSERT_TRUE(builder.WriteToMemory(&toc, &data).ok());
  ASSERT_TRUE(one_by_one.WriteToMemory(&expected_toc, &expected_data).ok());
  EXPECT_TRUE(expected_toc == toc);
  EXPECT_TRUE(expected_data == data);

  // A file gone since the directory was walked is -P's missing file.
  ASSERT_TRUE(std::filesystem::remove(dir.Join("tree/a/z.bin")));
  const BuildResult gone = builder.WriteToMemory(&toc, &data);
  EXPECT_EQ(ErrorKind::kIo, gone.error.kind);
  EXPECT_EQ("ReadWholeFile error file not found: \"" + dir.Join("tree/a/z.bin") + "\".\n" +
                "ReadWholeFile error file not found: \"" + dir.Join("tree/a/z.bin") + "\".\n",
            Joined(gone.messages));

  const Error missing = builder.AddDirectory(dir.Join("not-there"));
  EXPECT_EQ(ErrorKind::kIo, missing.kind);
#ifndef _WIN32
  std::error_code ignored;
  std::filesystem::create_directory_symlink(dir.Join("tree/a"), dir.Join("tree/link"), ignored);
  const Error link = builder.AddDirectory(dir.Join("tree"));
  EXPECT_EQ(ErrorKind::kInvalidArgument, link.kind);
  EXPECT_EQ("Error: \"" + dir.Join("tree/link") + "\" is a link, and no link below the directory \"" +
                dir.Join("tree/") + "\" is added.\n",
            link.message);
  ASSERT_TRUE(std::filesystem::remove(dir.Join("tree/link")));
  ASSERT_EQ(0, mkfifo(dir.Join("tree/a/fifo").c_str(), 0600));
  const Error fifo = builder.AddDirectory(dir.Join("tree"));
  EXPECT_EQ("Error: \"" + dir.Join("tree/a/fifo") + "\" is not a regular file, so it cannot be "
                                                     "added.\n",
            fifo.message);
  ASSERT_TRUE(std::filesystem::remove(dir.Join("tree/a/fifo")));
  ASSERT_TRUE(WriteBytes(dir.Join("tree/back\\slash"), std::string("x")));
  const Error backslash = builder.AddDirectory(dir.Join("tree"));
  EXPECT_EQ("Error: \"" + dir.Join("tree/back\\slash") + "\" has a '\\' in its name, which "
                "resource names take for a separator, so it cannot be added.\n",
            backslash.message);
#endif
  EXPECT_EQ(7u, builder.size()) << "a refused directory adds nothing";
}

// The package of `dir` opened through `files`, changed by `change` and
// written back over itself with `options`. The package and the builder are
// gone when it returns, and with them what held the earlier DATA open (on
// Windows its names, removed, stay until then).
BuildResult UpdateOf(const ScopedTempDir& dir, FaultFileSystem* files, const BuildOptions& options,
                     const std::function<void(PackageBuilder*)>& change) {
  std::optional<Package> package = Opened(dir, files);
  if (!package) return BuildResult();
  PackageBuilder builder = PackageBuilder::From(*package);
  change(&builder);
  return builder.Write(dir.Join("pack.toc"), dir.Join("pack.data"), options);
}

// An update through a file system that fails where a case says, on one
// thread and on four: the messages, and a run that fails leaves the earlier
// pair byte for byte with nothing beside it.
struct UpdateFaultCase {
  const char* name;
  std::vector<Fault> faults;
  std::string messages;  // "{dir}" stands for the scratch directory
  bool locked = false;   // another run holds the pair's lock meanwhile
};

TEST(UpdateApiTest, EachFaultLeavesTheEarlierPair) {
  const TestPackage original = BuildTestPackage(Resources(), false);
  const TestPackage expected = BuildTestPackage(Changed(), false);
  const std::string data_unfinished =
      "PackageResources error could not finish writing file \"{dir}/pack.data\".\n";
  const std::string toc_unfinished =
      "PackageResources error could not finish writing file \"{dir}/pack.toc\".\n";
  std::string replaced_meanwhile;  // the TOC another program wrote
  const std::vector<UpdateFaultCase> cases = {
      {"no fault", {}, ""},
      {"the listing refused", {FailWithError(FileOp::kOpenFile, "mod.toc.data.csv", 13)},
       "ReadWholeFile file read error: 13, \"{dir}/change/mod.toc.data.csv\".\n"},
      {"a file of the listing gone", {FailWithError(FileOp::kOpenFileIn, "mod/new.bin", 2)},
       "ReadWholeFile error file not found: \"{dir}/change/mod/new.bin\".\n"},
      {"the package's DATA cut short as it is copied",
       {Fail(FileOp::kReadAt, "/pack.data").At(0x70)},
       "PackageResources error did not read whole resource of element 0x2 (whole 0x00061a80) "
       "(read 0x00020000) (file \"{dir}/pack.data\").\n"},
      {"another run holds the pair's lock", {},
       "PackageResources error \"{dir}/pack.toc\" is in use by another run of the program "
       "(lock file \"{dir}/pack.toc.lock\"), so nothing is packaged.\n",
       true},
      {"no space for the TOC", {FailWithError(FileOp::kCreateNewFile, "/.pack.toc.", 28)},
       "OpenWriteFile file write error: 28, \"{dir}/pack.toc\".\n"},
      {"no space for the DATA's bytes",
       {FailWithError(FileOp::kReserve, "/.pack.data.", kErrnoNoSpace)},
       "PackageResources error no space for the 0x00061ae0 bytes of .DATA resource package "
       "\"{dir}/pack.data\".\n"},
      {"a write of the DATA falls short",
       {Fail(FileOp::kWriteAt, "/.pack.data.").At(0x30)},
       "PackageResources error did not write whole resource file \"sub/b.bin\" to .DATA "
       "resource package (whole 0x00061a80) (written 0x00020000).\n"},
      {"a chunk reads back short",
       {Fail(FileOp::kReadAt, "/.pack.data.").At(0x50000)},
       "PackageResources error TOC resource package HashTypeA index 0x1 chunk was not read in "
       "whole (requested: 0x00011ae0. actual: 0x00008d70).\n"},
      {"the DATA does not reach the disk", {Fail(FileOp::kSyncFile, "/.pack.data.")},
       data_unfinished},
      {"the TOC's close fails", {Fail(FileOp::kClose, "/.pack.toc.")}, toc_unfinished},
      {"the earlier DATA cannot be kept aside",
       {FailWithError(FileOp::kLink, "/pack.data", kErrnoAccess),
        FailWithError(FileOp::kRename, "/pack.data", kErrnoAccess)},
       data_unfinished},
      {"the DATA cannot take its name",
       {FailWithError(FileOp::kRename, "/.pack.data.", kErrnoAccess).AndAfter()},
       data_unfinished},
      {"the TOC cannot take its name",
       {FailWithError(FileOp::kRename, "/.pack.toc.", kErrnoAccess)}, toc_unfinished},
  };
  for (const UpdateFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(jobs);
      ScopedTempDir dir;
      WritePair(dir, original);
      WriteChangeListing(dir);
      const std::vector<std::string> tree = ListTree(dir.path());
      std::unique_ptr<HeldLock> lock;
      if (c.locked) {
        lock = std::make_unique<HeldLock>(dir.path(), L"pack.toc.lock");
        ASSERT_TRUE(lock->held());
      }
      FaultFileSystem files(c.faults);
      BuildOptions options;
      options.jobs = jobs;
      options.file_system = &files;
      const BuildResult built = UpdateOf(dir, &files, options, [&](PackageBuilder* builder) {
        builder->RemoveMatching({"mid/*"});
        ASSERT_TRUE(builder->UpdateFromListing(dir.Join("change/mod.toc.data.csv")).ok());
      });
      lock.reset();
      std::string messages = c.messages;
      for (size_t at; (at = messages.find("{dir}")) != std::string::npos;) {
        messages.replace(at, 5, dir.path());
      }
      EXPECT_EQ(messages, Joined(built.messages));
      const bool ok = c.faults.empty() && !c.locked;
      EXPECT_EQ(ok, built.ok());
      const TestPackage& left = ok ? expected : original;
      EXPECT_TRUE(AsString(left.toc) == ReadBytes(dir.Join("pack.toc"))) << "not the TOC expected";
      EXPECT_TRUE(AsString(left.data) == ReadBytes(dir.Join("pack.data")))
          << "not the DATA expected";
      EXPECT_EQ(tree, ListTree(dir.path())) << "a temporary or the lock stayed";
    }
  }
}

// An update killed at each call of the file system in turn, from the
// opening of its package to the renames (the dying fault): the next reader
// sees the earlier pair or the updated one, never one file of each, and once
// an update has run again nothing of the killed one stays beside the pair.
TEST(UpdateApiTest, KilledAtAnyMomentLeavesOnePairOrTheOther) {
  const TestPackage original = BuildTestPackage(Resources(), false);
  const TestPackage expected = BuildTestPackage(Changed(), false);
  // The update of `dir` through `files`; false when it did not go through.
  const auto update = [](const ScopedTempDir& dir, FileSystem* files) {
    OpenOptions open;
    open.file_system = files;
    const std::optional<Package> package =
        Package::Open(dir.Join("pack.toc"), dir.Join("pack.data"), open);
    if (!package) return false;
    PackageBuilder builder = PackageBuilder::From(*package);
    builder.RemoveMatching({"mid/*"});
    if (!builder.UpdateFromListing(dir.Join("change/mod.toc.data.csv")).ok()) return false;
    BuildOptions options;
    options.jobs = 1;
    options.file_system = files;
    return builder.Write(dir.Join("pack.toc"), dir.Join("pack.data"), options).ok();
  };
  uint64_t calls = 0;
  {
    ScopedTempDir dir;
    WritePair(dir, original);
    WriteChangeListing(dir);
    FaultFileSystem counting;
    ASSERT_TRUE(update(dir, &counting));
    calls = counting.AllCalls();
  }
  int updated = 0;
  for (uint64_t call = 1; call <= calls; ++call) {
    SCOPED_TRACE("killed at call " + std::to_string(call) + " of " + std::to_string(calls));
    ScopedTempDir dir;
    WritePair(dir, original);
    WriteChangeListing(dir);
    const std::vector<std::string> tree = ListTree(dir.path());
    {
      FaultFileSystem dying({DyingAt(call)});
      update(dir, &dying);
      ASSERT_TRUE(dying.Dead());
    }
    {
      const std::optional<Package> package = Opened(dir);
      ASSERT_TRUE(package);
      const std::string toc(reinterpret_cast<const char*>(package->toc_bytes()),
                            package->toc_size());
      const bool is_new = toc == AsString(expected.toc);
      EXPECT_TRUE(is_new || toc == AsString(original.toc)) << "a TOC of neither pair";
      VerifyOptions check;
      check.check_signatures = false;
      EXPECT_TRUE(Verify(*package, check).valid()) << "the TOC read with the other's DATA";
      const TestPackage& read = is_new ? expected : original;
      EXPECT_TRUE(AsString(read.data) == ReadBytes(dir.Join("pack.data")));
      if (is_new) ++updated;
    }
    ASSERT_TRUE(update(dir, nullptr) || ReadBytes(dir.Join("pack.toc")) == AsString(expected.toc));
    EXPECT_EQ(tree, ListTree(dir.path())) << "a temporary, the lock or the earlier DATA stayed";
  }
  EXPECT_GT(updated, 0) << "no moment came after the TOC had its name";
}

// Stopped at any point of the write, or while another program replaces the
// pair once the update has begun: the pair that stands there stays.
TEST(UpdateApiTest, StoppedOrOvertakenLeavesThePair) {
  const TestPackage original = BuildTestPackage(Resources(), false);
  for (const FileOp op : {FileOp::kCreateNewFile, FileOp::kReserve, FileOp::kSyncFile}) {
    SCOPED_TRACE(static_cast<int>(op));
    for (const bool overtaken : {false, true}) {
      ScopedTempDir dir;
      WritePair(dir, original);
      CancelToken cancel;
      const std::string other = "another program's TOC";
      const char* at = op == FileOp::kCreateNewFile ? "pack.toc.lock" : "/.pack.data.";
      FaultFileSystem files({Calling(op, at, [&] {
        if (!overtaken) return cancel.Cancel();
        WriteBytes(dir.Join("other.toc"), other);
        std::filesystem::rename(dir.Join("other.toc"), dir.Join("pack.toc"));
      })});
      BuildOptions options;
      options.file_system = &files;
      options.cancel = &cancel;
      const BuildResult built = UpdateOf(dir, &files, options, [](PackageBuilder* builder) {
        ASSERT_EQ(1u, builder->Remove("a.bin"));
      });
      const std::string toc = ReadBytes(dir.Join("pack.toc"));
      if (!overtaken) {
        EXPECT_EQ(ErrorKind::kCancelled, built.error.kind);
        EXPECT_EQ("Interrupted: nothing was replaced.\n", built.error.message);
        EXPECT_TRUE(AsString(original.toc) == toc);
      } else if (op == FileOp::kCreateNewFile) {
        // Replaced before the lock was taken: the update finds it out.
        EXPECT_EQ(ErrorKind::kIo, built.error.kind);
        EXPECT_EQ(other, toc);
      } else {
        // Replaced while the update held the lock, by a program that took
        // no lock: the update's pair takes the names, the other's is gone.
        EXPECT_TRUE(built.ok()) << built.error.message;
      }
      EXPECT_TRUE(AsString(original.data) == ReadBytes(dir.Join("pack.data")) || built.ok());
      EXPECT_EQ((std::vector<std::string>{"pack.data", "pack.toc"}), ListTree(dir.path()));
    }
  }
}

}  // namespace

}  // namespace morvale
