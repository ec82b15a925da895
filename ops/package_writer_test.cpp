// The package writer: the same bytes from every kind of input (files of a
// resource directory, files named one by one, memory) to every kind of
// output (a DATA written through a mapping, by positioned writes, or in
// memory), chunk digests made on the way that match the DATA read back, and
// a resource that changes between measuring and reading.
#include "morvale/ops/package_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/support/digest.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Drives WritePackage through one helper, Write, which hides where the output went and returns the
// TOC, the DATA and the messages as strings. The first test packages Layout() from a tree, from
// paths and from memory, and compares each result with BuildTestPackage's bytes. The second puts
// GrowingFileSystem under the writer so that a resource gains a byte between two opens. RecordsOf
// supplies the records in both, while the bytes come from the trees or sources of the input.
const uint32_t kBlock = kDataBlockSize;

// The sizes sit around the limits of the format: an empty resource, one 3 bytes past a chunk, one
// 16 bytes short of a block with small ones after it, and one a byte past two chunks.
std::vector<TestResource> Layout() {
  return {Resource("a.txt", 5),          Resource("dir/b.bin", 32, 7, 9),
          Resource("z0", 0),             Resource("c", kDataChunkSize + 3),
          Resource("big", kBlock - 16),  Resource("moves", 0x10),
          Resource("after/block", 100),  Resource("last", kDataChunkSize * 2 + 1)};
}

// Joins the paths into one string and gives each entry its slice of it. No size is recorded, so
// the writer has to measure the resources itself.
ResourceListing RecordsOf(const std::vector<TestResource>& resources) {
  ResourceListing records;
  for (const TestResource& resource : resources) {
    ListingEntry entry;
    entry.class_object_type_node = resource.class_object_type_node;
    entry.flag = resource.flag;
    // Taken before the path is appended, so it is where this path begins: "one" and "two" give the
    // starts 0 and 3 in "onetwo".
    entry.path_start = static_cast<uint32_t>(records.paths.size());
    entry.path_length = static_cast<uint16_t>(resource.path.size());
    records.paths += resource.path;
    records.entries.push_back(entry);
  }
  return records;
}

struct Written {
  bool ok = false;
  std::string messages;
  std::string toc;
  std::string data;
};

// Writes `input` into dir/pack.toc and dir/pack.data, or into memory.
Written Write(const ScopedTempDir& dir, const PackagingInput& input, PackagingOptions options,
              bool to_memory) {
  Written out;
  MessageCapture capture;
  if (to_memory) {
    std::vector<uint8_t> toc, data;
    PackagingOutput output;
    output.toc_bytes = &toc;
    output.data_bytes = &data;
    out.ok = WritePackage(capture.reporter(), input, options, &output).ok();
    out.toc.assign(toc.begin(), toc.end());
    out.data.assign(data.begin(), data.end());
  } else {
    DirectoryFailure code;
    const std::unique_ptr<Directory> directory =
        SystemFileSystem().OpenDirectory(Wide(dir.path()), &code);
    LockRequest request;
    request.files = &SystemFileSystem();
    request.directory = directory.get();
    request.name = L"pack.toc.lock";
    RunLock lock;
    // The lock comes first because both Create calls take it. It is also declared before the two
    // files, so they are destroyed while it still exists.
    EXPECT_TRUE(TakeLockFile(capture.reporter(), request, &lock).ok());
    ReplacingFile toc, data;
    int error_number = 0;
    EXPECT_TRUE(toc.Create(*directory, L"pack.toc", &error_number, &lock));
    EXPECT_TRUE(data.Create(*directory, L"pack.data", &error_number, &lock));
    PackagingOutput output;
    output.toc = &toc;
    output.data = &data;
    output.lock = &lock;
    output.toc_path = Wide(dir.Join("pack.toc"));
    output.data_path = Wide(dir.Join("pack.data"));
    out.ok = WritePackage(capture.reporter(), input, options, &output).ok();
    // Read by name while the ReplacingFile objects are still alive, so a successful WritePackage
    // must have put both files in place before it returned. After a failure this gives whatever
    // stood under the name before.
    out.toc = ReadBytes(dir.Join("pack.toc"));
    out.data = ReadBytes(dir.Join("pack.data"));
  }
  out.messages = capture.text();
  return out;
}

// Every input to every output, on one thread and on several, gives the
// independent layout's bytes, whose digests the DATA read back agrees with.
TEST(PackageWriterTest, EveryInputToEveryOutputGivesOneLayout) {
  const std::vector<TestResource> resources = Layout();
  const TestPackage expected = BuildTestPackage(resources, false);
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", resources));
  DirectoryFailure code;
  const std::unique_ptr<Directory> listing_directory =
      SystemFileSystem().OpenDirectory(Wide(dir.path()), &code);
  // The tree input keeps only a raw pointer to this directory, so it has to be open, and stay
  // open, for all the runs below.
  ASSERT_NE(nullptr, listing_directory);

  PackagingInput from_tree;
  from_tree.records = RecordsOf(resources);
  from_tree.trees.push_back({listing_directory.get(), L"pack",
                             ResourceDirectoryAt(Wide(dir.Join("pack/"))),
                             Wide(dir.path() + "/")});
  PackagingInput from_paths;
  from_paths.records = RecordsOf(resources);
  PackagingInput from_memory;
  from_memory.records = RecordsOf(resources);
  for (const TestResource& resource : resources) {
    ResourceBytes path;
    path.from = ResourceBytes::From::kPath;
    path.path = Wide(dir.Join("pack/" + resource.path));
    from_paths.sources.push_back(path);
    ResourceBytes memory;
    memory.from = ResourceBytes::From::kMemory;
    // Borrowed, not copied: `resources` must outlive from_memory and stay unchanged. The empty
    // "z0" passes a size of 0.
    memory.bytes = reinterpret_cast<const uint8_t*>(resource.bytes.data());
    memory.size = static_cast<uint32_t>(resource.bytes.size());
    from_memory.sources.push_back(memory);
  }
  const struct {
    const char* name;
    const PackagingInput* input;
  } inputs[] = {{"tree", &from_tree}, {"paths", &from_paths}, {"memory", &from_memory}};
  // Has to be a reference: the thread count below comes from the element's position in `inputs`,
  // which the address of a copy would not give. Tree and memory (0 and 2) use one thread to files
  // and six to memory; paths (1) does the opposite.
  for (const auto& input : inputs) {
    for (const int output : {0, 1}) {  // a file, memory
      // Each output on one thread for one input and several for the next.
      for (const unsigned jobs : {(&input - inputs + output) % 2 == 0 ? 1u : 6u}) {
        SCOPED_TRACE(std::string(input.name) + " output " + std::to_string(output) + " jobs " +
                     std::to_string(jobs));
        // New for each run, so that files left by an earlier run cannot pass for this one's
        // output.
        ScopedTempDir out_dir;
        PackagingOptions options;
        options.jobs = jobs;
        const Written out = Write(out_dir, *input.input, options, output == 1);
        EXPECT_TRUE(out.ok) << out.messages;
        // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents.
        EXPECT_TRUE(AsString(expected.toc) == out.toc) << "TOC differs";
        EXPECT_TRUE(AsString(expected.data) == out.data) << "DATA differs";
        // The digests made on the way are those of the DATA as it stands.
        const uint32_t chunks = static_cast<uint32_t>(ChunkCount(out.data.size()));
        // The size condition keeps compare() from throwing on a TOC that is too short, which the
        // comparison above has already reported. Digests are read 32 bytes apart, so that of chunk
        // 2 starts at 44 + 64 = 108.
        for (uint32_t c = 0; c < chunks && out.toc.size() > 44 + 32 * chunks; ++c) {
          const DataChunk chunk = ChunkOf(out.data.size(), chunks, c);
          uint8_t digest[kDigestSize];
          ASSERT_TRUE(SaltedSha1(BuiltinKeys(),
                                 reinterpret_cast<const uint8_t*>(out.data.data()) + chunk.offset,
                                 chunk.length, digest));
          EXPECT_EQ(0, out.toc.compare(44 + 32 * c, kDigestSize,
                                       reinterpret_cast<const char*>(digest), kDigestSize))
              << "chunk " << c;
        }
      }
    }
  }
}

// A file system that makes a named file one byte longer when it is opened
// the second time: between measuring and reading.
class GrowingFileSystem : public FileSystem {
 public:
  explicit GrowingFileSystem(std::string grows) : grows_(std::move(grows)) {}
  std::unique_ptr<File> OpenFile(const WideString& path, OpenFailure* failure) override {
    // Only opens of this exact path are counted, since && skips the increment for others. The byte
    // is added before the second open is passed on, so that open already finds the longer file; a
    // third adds nothing.
    if (path == Wide(grows_) && ++opens_ == 2) WriteBytes(grows_, ReadBytes(grows_) + "!");
    return SystemFileSystem().OpenFile(path, failure);
  }
  uint32_t MakeDirectory(const WideString& path) override {
    return SystemFileSystem().MakeDirectory(path);
  }
  std::unique_ptr<Directory> OpenDirectory(const WideString& path,
                                           DirectoryFailure* failure) override {
    return SystemFileSystem().OpenDirectory(path, failure);
  }
  FileIdentity Identify(const WideString& path) override {
    return SystemFileSystem().Identify(path);
  }

 private:
  std::string grows_;
  // Never reset, so each run needs an object of its own.
  int opens_ = 0;
};

// Checks that the failed run reports the change once, with both sizes, and leaves the output
// directory as it was.
TEST(PackageWriterTest, ResourceThatChangesWhilePackagedFailsTheRun) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("one"), std::string("12345")));
  ASSERT_TRUE(WriteBytes(dir.Join("two"), std::string("abc")));
  PackagingInput input;
  input.records = RecordsOf({Resource("one", 5), Resource("two", 3)});
  for (const char* name : {"one", "two"}) {
    ResourceBytes path;
    path.from = ResourceBytes::From::kPath;
    path.path = Wide(dir.Join(name));
    input.sources.push_back(path);
  }
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    GrowingFileSystem files(dir.Join("one"));
    PackagingOptions options;
    options.jobs = jobs;
    // Affects only what WritePackage opens through its options; Write still creates the output
    // through SystemFileSystem().
    options.files = &files;
    ScopedTempDir out_dir;
    // An older TOC, there to show that a failed run does not replace it.
    ASSERT_TRUE(WriteBytes(out_dir.Join("pack.toc"), std::string("earlier")));
    const Written out = Write(out_dir, input, options, false);
    EXPECT_FALSE(out.ok);
    // The whole text is compared, so several threads must not add a second message.
    EXPECT_EQ("PackageResources error resource file \"" + dir.Join("one") +
                  "\" changed while it was packaged (0x00000005 bytes when measured, 0x00000006 "
                  "bytes when read).\n",
              out.messages);
    EXPECT_EQ("earlier", out.toc);
    // No DATA, temporary file or lock file may remain; the lock was a local of Write and is gone
    // by now.
    EXPECT_EQ((std::vector<std::string>{"pack.toc"}), ListTree(out_dir.path()));
    // Back to 5 bytes, because the source directory is shared by both runs. Otherwise the second
    // would measure 6 and read 7, and the expected message would not match.
    ASSERT_TRUE(WriteBytes(dir.Join("one"), std::string("12345")));
  }
}

}  // namespace

}  // namespace morvale
