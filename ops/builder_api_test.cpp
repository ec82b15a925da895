// PackageBuilder of the public interface: the same resources in the same
// order, added from memory, from files or as a listing, give the bytes of
// -P; names are refused as the listing refuses them; a failed write leaves
// what stood there; a builder with a signing key makes a package that
// passes the full check under the matching keys.
#include "morvale/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/keys.h"
#include "morvale/ops/listing_file.h"
#include "morvale/package.h"
#include "morvale/verify.h"
#include "tests/fault_file_system.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct Built {
  BuildResult result;
  std::string toc;
  std::string data;
};

// The builder written to memory, and to files below `dir`, which must agree.
Built BuildBoth(const PackageBuilder& builder, const ScopedTempDir& dir,
                const BuildOptions& options = {}) {
  Built memory;
  std::vector<uint8_t> toc;
  std::vector<uint8_t> data;
  memory.result = builder.WriteToMemory(&toc, &data, options);
  memory.toc = AsString(toc);
  memory.data = AsString(data);
  const BuildResult on_disk = builder.Write(dir.Join("built.toc"), dir.Join("built.data"), options);
  EXPECT_EQ(memory.result.error.kind, on_disk.error.kind);
  EXPECT_EQ(memory.result.messages, on_disk.messages);
  EXPECT_EQ(memory.result.resources_written, on_disk.resources_written);
  EXPECT_TRUE(memory.toc == ReadBytes(dir.Join("built.toc"))) << "TOC file differs from memory";
  EXPECT_TRUE(memory.data == ReadBytes(dir.Join("built.data"))) << "DATA file differs from memory";
  return memory;
}

const uint32_t kBlock = kDataBlockSize;

// For each set of resources: -P of their listing (the packaging entry
// point), and a builder of the same resources from memory, from their
// files and from the listing, on one thread and on eight.
TEST(BuilderApiTest, SameBytesAsPackagingTheListing) {
  const struct {
    const char* name;
    std::vector<TestResource> resources;
  } cases[] = {
      {"empty package", {}},
      {"5 and 32 bytes", {Resource("a.txt", 5), Resource("dir/b.bin", 32, 7, 9)}},
      {"zero-size resources", {Resource("z0", 0), Resource("a", 3), Resource("z1", 0),
                               Resource("b", 16), Resource("z2", 0)}},
      {"DATA 0x10 past one chunk", {Resource("c", kDataChunkSize), Resource("d", 0x10)}},
      {"a resource that would cross a block",
       {Resource("a", kBlock - 16), Resource("b", 0x11), Resource("c", 1)}},
      {"flag above 9 and extreme node", {Resource("f", 1, UINT64_MAX, 0xff)}},
      {"names with commas, spaces and dots",
       {Resource("d/deeper/x", 4), Resource("dots.in..name", 2), Resource("sp ace,comma", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteTree(dir.path(), "pack", c.resources));
    BuildOptions one_thread;
    one_thread.jobs = 1;
    const BuildResult listed = PackageListing(dir.Join("pack.toc.data.csv"), one_thread);
    ASSERT_TRUE(listed.ok()) << listed.error.message;
    const std::string toc = ReadBytes(dir.Join("pack.toc"));
    const std::string data = ReadBytes(dir.Join("pack.data"));
    ASSERT_FALSE(toc.empty());

    PackageBuilder from_memory;
    PackageBuilder from_files;
    PackageBuilder from_listing;
    for (const TestResource& r : c.resources) {
      ASSERT_TRUE(from_memory.Add(r.path, Bytes(r.bytes), r.class_object_type_node, r.flag).ok());
      ASSERT_TRUE(from_files
                      .AddFile(r.path, dir.Join("pack/" + r.path), r.class_object_type_node,
                               r.flag)
                      .ok());
    }
    ASSERT_TRUE(from_listing.AddListing(dir.Join("pack.toc.data.csv")).ok());
    EXPECT_EQ(c.resources.size(), from_memory.size());
    EXPECT_EQ(c.resources.size(), from_files.size());
    const struct {
      const char* name;
      const PackageBuilder* builder;
    } builders[] = {{"memory", &from_memory}, {"files", &from_files}, {"listing", &from_listing}};
    for (const auto& b : builders) {
      for (const unsigned jobs : {1u, 8u}) {
        SCOPED_TRACE(testing::Message() << b.name << ", " << jobs << " threads");
        BuildOptions options;
        options.jobs = jobs;
        const Built built = BuildBoth(*b.builder, dir, options);
        EXPECT_TRUE(built.result.ok()) << built.result.error.message;
        EXPECT_EQ(c.resources.size(), built.result.resources_written);
        EXPECT_TRUE(toc == built.toc) << "TOC differs";
        EXPECT_TRUE(data == built.data) << "DATA differs";
      }
    }
    // The listing's messages are -P's.
    EXPECT_EQ(listed.messages, BuildBoth(from_listing, dir).result.messages);
    EXPECT_EQ(c.resources.size(), PackageListing(dir.Join("pack.toc.data.csv")).resources_written);
  }
}

// Resources before and after a listing keep their places around its records.
TEST(BuilderApiTest, ListingAmongOtherResources) {
  const std::vector<TestResource> all = {Resource("first", 7), Resource("l1", 20),
                                         Resource("l2", 0), Resource("last", 33, 5, 2)};
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", {all[1], all[2]}));
  PackageBuilder builder;
  ASSERT_TRUE(builder.Add(all[0].path, Bytes(all[0].bytes), all[0].class_object_type_node,
                          all[0].flag).ok());
  ASSERT_TRUE(builder.AddListing(dir.Join("pack.toc.data.csv")).ok());
  ASSERT_TRUE(builder.Add(all[3].path, Bytes(all[3].bytes), all[3].class_object_type_node,
                          all[3].flag).ok());
  const Error second = builder.AddListing(dir.Join("other.toc.data.csv"));
  EXPECT_EQ(ErrorKind::kInvalidArgument, second.kind);
  EXPECT_EQ("Error: a builder takes one listing, and \"" + dir.Join("other.toc.data.csv") +
                "\" would be a second.\n",
            second.message);
  const Built built = BuildBoth(builder, dir);
  ASSERT_TRUE(built.result.ok()) << built.result.error.message;
  EXPECT_EQ(2u, builder.size());  // the listing's records are not counted
  const TestPackage expected = BuildTestPackage(all, /*sign=*/false);
  EXPECT_TRUE(AsString(expected.toc) == built.toc);
  EXPECT_TRUE(AsString(expected.data) == built.data);
}

TEST(BuilderApiTest, NamesRefusedAsTheListingRefusesThem) {
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"", "Error: a resource name is empty.\n"},
      {std::string(65536, 'n'), "Error: a resource name of 65536 bytes is longer than 65535 "
                                "bytes.\n"},
      {"a/../b", "Error: the resource name \"a/../b\" has a \"..\" name, which leads outside "
                 "the resource directory.\n"},
      {"..\\up", "Error: the resource name \"..\\up\" has a \"..\" name, which leads outside "
                 "the resource directory.\n"},
      {"line\nend", "Error: the resource name \"line\nend\" holds a NUL, line feed or carriage "
                    "return, which the listing file cannot hold.\n"},
      {"cr\r", "Error: the resource name \"cr\r\" holds a NUL, line feed or carriage return, "
               "which the listing file cannot hold.\n"},
      {std::string("nul\0x", 5), "Error: the resource name \"nul\" holds a NUL, line feed or "
                                 "carriage return, which the listing file cannot hold.\n"},
  };
  PackageBuilder builder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    const Error added = builder.Add(c.name, Bytes("x"));
    EXPECT_EQ(ErrorKind::kInvalidArgument, added.kind);
    EXPECT_EQ(c.message, added.message);
    const Error file = builder.AddFile(c.name, "/some/file");
    EXPECT_EQ(ErrorKind::kInvalidArgument, file.kind);
    EXPECT_EQ(c.message, file.message);
  }
  EXPECT_EQ(0u, builder.size());
  // The longest name and dots that lead nowhere are taken.
  EXPECT_TRUE(builder.Add(std::string(65535, 'n'), Bytes("x")).ok());
  EXPECT_TRUE(builder.Add("a/.../b..c", Bytes("x")).ok());
  const Error no_file = builder.AddFile("f", "");
  EXPECT_EQ(ErrorKind::kInvalidArgument, no_file.kind);
  EXPECT_EQ("Error: no file was given for resource \"f\".\n", no_file.message);
  EXPECT_EQ(2u, builder.size());
}

// A write that fails leaves the earlier TOC and DATA, and nothing else
// beside them; one that succeeds replaces both.
TEST(BuilderApiTest, WriteReplacesOnlyOnSuccess) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("r.bin"), std::string("file bytes")));
  ASSERT_TRUE(WriteBytes(dir.Join("out.toc"), std::string("earlier toc")));
  ASSERT_TRUE(WriteBytes(dir.Join("out.data"), std::string("earlier data")));
  ASSERT_TRUE(MakeDir(dir.Join("folder")));
  const std::vector<std::string> before = ListTree(dir.path());

  PackageBuilder missing;
  ASSERT_TRUE(missing.Add("a", Bytes("aaa")).ok());
  ASSERT_TRUE(missing.AddFile("gone", dir.Join("not-there.bin")).ok());
  struct Case {
    const char* name;
    const PackageBuilder* builder;
    std::string toc;
    std::string data;
    ErrorKind kind;
    std::vector<Fault> faults;  // of the file system the write goes through
  };
  PackageBuilder good;
  ASSERT_TRUE(good.Add("a", Bytes("aaa")).ok());
  ASSERT_TRUE(good.AddFile("r", dir.Join("r.bin")).ok());
  const Case cases[] = {
      {"a resource file missing", &missing, dir.Join("out.toc"), dir.Join("out.data"),
       ErrorKind::kIo, {}},
      {"the TOC and DATA the same file", &good, dir.Join("out.toc"), dir.Join("out.toc"),
       ErrorKind::kInvalidArgument, {}},
      {"a TOC path that names no file", &good, dir.Join(".."), dir.Join("out.data"),
       ErrorKind::kInvalidArgument, {}},
      {"a directory where the TOC goes", &good, dir.Join("folder"), dir.Join("out.data"),
       ErrorKind::kIo, {}},
      {"no space for the DATA's bytes", &good, dir.Join("out.toc"), dir.Join("out.data"),
       ErrorKind::kIo, {FailWithError(FileOp::kReserve, "/.out.data.", kErrnoNoSpace)}},
      {"a resource file read short", &good, dir.Join("out.toc"), dir.Join("out.data"),
       ErrorKind::kIo, {Fail(FileOp::kReadAt, "r.bin")}},
      {"the TOC does not take its name", &good, dir.Join("out.toc"), dir.Join("out.data"),
       ErrorKind::kIo, {FailWithError(FileOp::kRename, "/out.toc", kErrnoAccess)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFileSystem files(c.faults);
    BuildOptions options;
    options.file_system = &files;
    const BuildResult result = c.builder->Write(c.toc, c.data, options);
    EXPECT_EQ(c.faults.size(), files.Failed());
    EXPECT_EQ(c.kind, result.error.kind) << result.error.message;
    EXPECT_EQ(0u, result.resources_written);
    // The error is one of the run's messages, as the command line prints them.
    EXPECT_NE(result.messages.end(), std::find(result.messages.begin(), result.messages.end(),
                                               result.error.message));
    EXPECT_EQ("earlier toc", ReadBytes(dir.Join("out.toc")));
    EXPECT_EQ("earlier data", ReadBytes(dir.Join("out.data")));
    EXPECT_EQ(before, ListTree(dir.path())) << "a temporary or the lock stayed";
  }
  // In memory a failed build leaves the caller's vectors alone.
  std::vector<uint8_t> toc = Bytes("kept");
  std::vector<uint8_t> data = Bytes("kept too");
  EXPECT_EQ(ErrorKind::kIo, missing.WriteToMemory(&toc, &data).error.kind);
  EXPECT_EQ("kept", AsString(toc));
  EXPECT_EQ("kept too", AsString(data));

  const BuildResult written = good.Write(dir.Join("out.toc"), dir.Join("out.data"));
  ASSERT_TRUE(written.ok()) << written.error.message;
  const TestPackage expected =
      BuildTestPackage({{"a", "aaa", 0, 0}, {"r", "file bytes", 0, 0}}, /*sign=*/false);
  EXPECT_TRUE(AsString(expected.toc) == ReadBytes(dir.Join("out.toc")));
  EXPECT_TRUE(AsString(expected.data) == ReadBytes(dir.Join("out.data")));
  EXPECT_EQ(before, ListTree(dir.path()));
}

// The records of a package written are told of once it was written, with
// where each resource went; a build that fails tells of none.
TEST(BuilderApiTest, TellsOfEachRecordWritten) {
  ScopedTempDir dir;
  PackageBuilder builder;
  ASSERT_TRUE(builder.Add("a", Bytes("aaa"), 7, 1).ok());
  ASSERT_TRUE(builder.Add("big", std::vector<uint8_t>(kBlock - 8, 'b'), 8, 2).ok());
  ASSERT_TRUE(builder.Add("c/d", Bytes("dd"), 0xffffffffffull, 9).ok());
  std::vector<PackagedRecord> told;
  BuildOptions options;
  options.packaged = [&told](const PackagedRecord& record) { told.push_back(record); };
  std::vector<uint8_t> toc;
  std::vector<uint8_t> data;
  ASSERT_TRUE(builder.WriteToMemory(&toc, &data, options).ok());
  const std::optional<Package> package = Package::FromMemory(toc, data);
  ASSERT_TRUE(package);
  ASSERT_EQ(3u, told.size());
  for (size_t i = 0; i < told.size(); ++i) {
    const Entry& entry = package->entries()[i];
    EXPECT_EQ(entry.ordinal, told[i].ordinal);
    EXPECT_EQ(entry.raw_path, told[i].name);
    EXPECT_EQ(entry.offset, told[i].offset);
    EXPECT_EQ(entry.size, told[i].size);
    EXPECT_EQ(entry.class_object_type_node, told[i].class_object_type_node);
    EXPECT_EQ(entry.flag, told[i].flag);
  }
  EXPECT_EQ(kBlock, told[1].offset) << "the big resource was not moved to the next block";
  told.clear();
  ASSERT_TRUE(builder.Write(dir.Join("out.toc"), dir.Join("out.data"), options).ok());
  EXPECT_EQ(3u, told.size());
  told.clear();
  ASSERT_TRUE(builder.AddFile("gone", dir.Join("not-there.bin")).ok());
  EXPECT_FALSE(builder.Write(dir.Join("out.toc"), dir.Join("out.data"), options).ok());
  EXPECT_TRUE(told.empty());
}

// Signed with the test key, the package is the one the tests sign by their
// own means, and passes the full check under the built-in keys; signed with
// another key and salt, it passes under those keys only.
TEST(BuilderApiTest, SignedBuilderPassesTheFullCheck) {
  const std::vector<TestResource> resources = {Resource("ui/a.dds", 5, 0x2B, 3),
                                               Resource("big.bin", kDataChunkSize + 77)};
  PackageBuilder builder;
  for (const TestResource& r : resources) {
    ASSERT_TRUE(builder.Add(r.path, Bytes(r.bytes), r.class_object_type_node, r.flag).ok());
  }
  KeySet test_keys = BuiltinKeys();
  ASSERT_TRUE(LoadSigningKey(TestDataPath("test-signing-key.pem"), &test_keys).ok());
  KeySet other_keys;
  ASSERT_TRUE(LoadKeys(TestDataPath("other-keys.txt"), &other_keys).ok());
  ASSERT_TRUE(LoadSigningKey(TestDataPath("other-signing-key.pem"), &other_keys).ok());

  ScopedTempDir dir;
  BuildOptions options;
  options.keys = test_keys;
  const Built signed_test = BuildBoth(builder, dir, options);
  ASSERT_TRUE(signed_test.result.ok()) << signed_test.result.error.message;
  const TestPackage expected = BuildTestPackage(resources, /*sign=*/true);
  EXPECT_TRUE(AsString(expected.toc) == signed_test.toc);
  EXPECT_TRUE(AsString(expected.data) == signed_test.data);

  options.keys = other_keys;
  const Built signed_other = BuildBoth(builder, dir, options);
  ASSERT_TRUE(signed_other.result.ok()) << signed_other.result.error.message;

  const struct {
    const char* name;
    const Built* built;
    const KeySet* keys;
    std::vector<Check> checks;
  } cases[] = {
      {"test key, built-in keys", &signed_test, &BuiltinKeys(), {}},
      {"test key, other keys", &signed_test, &other_keys,
       {Check::kChunkDigestIncorrect, Check::kChunkDigestIncorrect, Check::kSignature1,
        Check::kSignature2}},
      {"other key, other keys", &signed_other, &other_keys, {}},
      {"other key, built-in keys", &signed_other, &BuiltinKeys(),
       {Check::kChunkDigestIncorrect, Check::kChunkDigestIncorrect, Check::kSignature1,
        Check::kSignature2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Package> package =
        Package::FromMemory(Bytes(c.built->toc), Bytes(c.built->data));
    ASSERT_TRUE(package);
    VerifyOptions verify;
    verify.keys = *c.keys;
    const VerifyReport report = Verify(*package, verify);
    std::vector<Check> checks;
    for (const Defect& defect : report.defects) checks.push_back(defect.check);
    EXPECT_EQ(c.checks, checks);
    EXPECT_EQ(c.checks.empty(), report.valid());
  }
}

}  // namespace

}  // namespace morvale
