// Extract of the public interface: its own checks of the directory and the
// base name, refused before anything is written, a directory without a
// separator at its end, the base name and the listing by option, and a
// selection by patterns and a predicate, against the extraction entry point.
#include "morvale/extract.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvale/package.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Fixtures shared by the tests. The second argument is the size in bytes, which the size predicate
// in the Selection test relies on: 5 and 2 fall below its limit of 10, while 300 and 17 do not.
// One name lies at the top level and one two directories down, so nested directories have to be
// made as well.
std::vector<TestResource> Resources() {
  return {Resource("ui/a.dds", 5, 0x2B, 3), Resource("sound/b.wav", 300, 1, 0),
          Resource("c.txt", 17), Resource("ui/deeper/d.dds", 2)};
}

// What a plain extraction makes of the package below `directory` (ending
// in a separator), under the base name "pack".
std::vector<std::string> ReferenceExtraction(const TestPackage& p,
                                                  const std::string& directory) {
  // Callers compare their own runs with this tree and with the listing left in `directory`, so the
  // options here must stay plain: no patterns, no predicate, one job.
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  EXPECT_TRUE(package);
  ExtractOptions options;
  options.directory = directory;
  options.base_name = "pack";
  options.jobs = 1;
  const ExtractResult result = Extract(*package, options);
  // EXPECT rather than ASSERT, because gtest's fatal assertions compile only in functions that
  // return void.
  EXPECT_TRUE(result.ok()) << result.error.message;
  EXPECT_TRUE(result.messages.empty());
  return ListTree(directory);
}

// Each refusal must come back as kInvalidArgument, with its message both in the error and in the
// result's messages, and leave the tree as it was.
TEST(ExtractApiTest, ArgumentsRefusedBeforeAnythingIsWritten) {
  const TestPackage p = BuildTestPackage(Resources());
  ScopedTempDir dir;
  ASSERT_TRUE(MakeDir(dir.Join("w")));
  // Without its ".toc" ending this file name is "..", so a base name taken from it would lead out
  // of the extract directory.
  ASSERT_TRUE(WriteBytes(dir.Join("w/...toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("w/p.data"), p.data));
  const std::optional<Package> dot_dot_toc = Package::Open(dir.Join("w/...toc"), dir.Join("w/p.data"));
  const std::optional<Package> in_memory = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(dot_dot_toc && in_memory);
  // Taken after the package's files are written, so that they count as present and any new name,
  // even an empty "out/", shows as a difference.
  const std::vector<std::string> before = ListTree(dir.path());
  auto not_one_name = [](const std::string& base) {
    return "Error: the base name \"" + base + "\" is not one name below the extract directory.\n";
  };
  // `package` points into the optionals above, which must outlive the table. An empty `base_name`
  // leaves the choice to the package's TOC file name.
  struct Case {
    const char* name;
    const Package* package;
    std::string directory;
    std::string base_name;
    std::string message;
  };
  // The first case fails on a name derived from the TOC file and so has a message of its own; the
  // given names share the one built by `not_one_name`. Slash and backslash are both refused within
  // a name.
  const Case cases[] = {
      {"a TOC file whose base name is ..", &*dot_dot_toc, dir.Join("out/"), "",
       "Error: the TOC file name \"" + dir.Join("w/...toc") +
           "\" gives the resource directory \"..\", which lies outside the extract path.\n"},
      {"base name ..", &*in_memory, dir.Join("out/"), "..", not_one_name("..")},
      {"base name .", &*in_memory, dir.Join("out/"), ".", not_one_name(".")},
      {"base name with a slash", &*in_memory, dir.Join("out/"), "a/b", not_one_name("a/b")},
      {"base name with a backslash", &*in_memory, dir.Join("out/"), "a\\b", not_one_name("a\\b")},
      {"base name leading up", &*in_memory, dir.Join("out/"), "../pack", not_one_name("../pack")},
      {"base name absolute", &*in_memory, dir.Join("out/"), "/pack", not_one_name("/pack")},
      {"a package in memory without a base name", &*in_memory, dir.Join("out/"), "",
       "Error: a package in memory has no TOC file name to take the base name from: the "
       "options must give one.\n"},
      {"no directory", &*in_memory, "", "pack", "Error: no extract directory was given.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractOptions options;
    options.directory = c.directory;
    options.base_name = c.base_name;
    const ExtractResult result = Extract(*c.package, options);
    EXPECT_EQ(ErrorKind::kInvalidArgument, result.error.kind);
    EXPECT_EQ(c.message, result.error.message);
    EXPECT_EQ(std::vector<std::string>{c.message}, result.messages);
    EXPECT_EQ(0u, result.files_written);
    EXPECT_EQ(before, ListTree(dir.path()));
  }
}

// With or without a separator at its end, the directory is where the
// resources and the listing go, as an extraction into it with a separator
// puts them.
TEST(ExtractApiTest, DirectoryWithAndWithoutItsSeparator) {
  const TestPackage p = BuildTestPackage(Resources());
  ScopedTempDir reference;
  const std::vector<std::string> expected = ReferenceExtraction(p, reference.Join(""));
  const std::string listing = ReadBytes(reference.Join("pack.toc.data.csv"));
  ASSERT_FALSE(listing.empty());
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  // The last directory has parents that do not exist yet, so extraction has to make the whole
  // chain.
  for (const char* directory : {"out", "out/", "made/below/out"}) {
    // Eight jobs are more than there are resources; the tree and the listing must still equal
    // those of the single-job reference.
    for (const unsigned jobs : {1u, 8u}) {
      SCOPED_TRACE(testing::Message() << directory << ", " << jobs << " threads");
      ScopedTempDir dir;
      ExtractOptions options;
      options.directory = dir.Join(directory);
      options.base_name = "pack";
      options.jobs = jobs;
      const ExtractResult result = Extract(*package, options);
      ASSERT_TRUE(result.ok()) << result.error.message;
      // Only resource files are counted: the tree also holds directories and the listing, which
      // add nothing to the number.
      EXPECT_EQ(Resources().size(), result.files_written);
      EXPECT_TRUE(result.messages.empty());
      std::string out = directory;
      // Dropped so that the listing's path and the prefix checks below are built the same way for
      // "out" and "out/".
      if (out.back() == '/') out.pop_back();
      EXPECT_EQ(expected, ListTree(dir.Join(out)));
      EXPECT_EQ(listing, ReadBytes(dir.Join(out + "/pack.toc.data.csv")));
      // Nothing beside the directory.
      EXPECT_EQ(out.substr(0, out.find('/')) + "/", ListTree(dir.path())[0]);
      for (const std::string& entry : ListTree(dir.path())) {
        // `rfind` with position 0 tests for a prefix. For "made/below/out" the prefix is "made/";
        // for "out" `find` gives npos, `substr` keeps the whole name and the prefix is "out/".
        EXPECT_EQ(0u, entry.rfind(out.substr(0, out.find('/')) + "/", 0)) << entry;
      }
    }
  }
}

TEST(ExtractApiTest, BaseNameAndListingByOption) {
  const TestPackage p = BuildTestPackage(Resources());
  ScopedTempDir reference;
  // Only the listing is wanted here. It was made under the base name "pack" and is compared with
  // those of other base names, so its content must not depend on that name.
  ReferenceExtraction(p, reference.Join(""));
  const std::string listing = ReadBytes(reference.Join("pack.toc.data.csv"));
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("level1.toc"), p.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("level1.data"), p.data));
  const std::optional<Package> package = Package::Open(dir.Join("level1.toc"), dir.Join("level1.data"));
  ASSERT_TRUE(package);
  struct Case {
    const char* name;
    std::string base_name;
    bool write_listing;
    std::string resources;  // the resource directory, below out/
    bool listed;            // a new listing stands beside it
  };
  // The empty base names fall back to "level1", from level1.toc. In the UTF-8 case the "t" is no
  // hexadecimal digit, so it ends the escape before it.
  const Case cases[] = {
      {"the TOC file's name", "", true, "level1", true},
      {"a base name of its own", "custom", true, "custom", true},
      {"UTF-8 base name", "\xc3\xa9t\xc3\xa9", true, "\xc3\xa9t\xc3\xa9", true},
      {"no listing", "", false, "level1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir out;
    const std::string listing_path = out.Join(c.resources + ".toc.data.csv");
    // An earlier listing is put in place first, so each case shows whether it was replaced or left
    // alone.
    ASSERT_TRUE(WriteBytes(listing_path, std::string("earlier listing\n")));
    ExtractOptions options;
    options.directory = out.path();
    options.base_name = c.base_name;
    options.write_listing = c.write_listing;
    const ExtractResult result = Extract(*package, options);
    ASSERT_TRUE(result.ok()) << result.error.message;
    EXPECT_EQ(c.listed ? listing : "earlier listing\n", ReadBytes(listing_path));
    for (const TestResource& r : Resources()) {
      EXPECT_EQ(r.bytes, ReadBytes(out.Join(c.resources + "/" + r.path))) << r.path;
    }
    std::vector<std::string> tree = ListTree(out.path());
    // In byte order "." (0x2E) comes before "/" (0x2F), so "level1.toc.data.csv" stands ahead of
    // "level1/".
    EXPECT_EQ(c.resources + ".toc.data.csv", tree.front());
  }
}

// A selection by patterns and a predicate writes what both keep, and no
// listing; each pattern's matches are counted, and refusals reported.
TEST(ExtractApiTest, Selection) {
  std::vector<TestResource> resources = Resources();
  // The line end in its name makes extraction refuse this record, though patterns and predicates
  // still see it.
  resources.push_back(Resource("ui/bad\nname.dds", 4));
  const TestPackage p = BuildTestPackage(resources);
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  struct Case {
    const char* name;
    std::vector<std::string> only;
    std::function<bool(const Entry&)> predicate;
    std::vector<std::string> files;
    // One count for each pattern, in the order of `only`, taken before the predicate and including
    // the refused record; empty when there are no patterns.
    std::vector<uint64_t> matches;
    bool ok;
  };
  const Case cases[] = {
      {"patterns", {"ui/*", "**.wav", "none"}, nullptr,
       {"pack/", "pack/sound/", "pack/sound/b.wav", "pack/ui/", "pack/ui/a.dds"}, {2, 1, 0}, false},
      {"predicate", {}, [](const Entry& e) { return e.size < 10; },
       {"pack/", "pack/ui/", "pack/ui/a.dds", "pack/ui/deeper/", "pack/ui/deeper/d.dds"}, {}, false},
      {"both", {"ui/**"}, [](const Entry& e) { return e.name != "ui/a.dds"; },
       {"pack/", "pack/ui/", "pack/ui/deeper/", "pack/ui/deeper/d.dds"}, {3}, false},
      {"both, without the refused record", {"ui/**"},
       [](const Entry& e) { return e.refusal == Refusal::kNone; },
       {"pack/", "pack/ui/", "pack/ui/a.dds", "pack/ui/deeper/", "pack/ui/deeper/d.dds"}, {3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir out;
    ASSERT_TRUE(WriteBytes(out.Join("pack.toc.data.csv"), std::string("earlier listing\n")));
    ExtractOptions options;
    options.directory = out.path();
    options.base_name = "pack";
    options.only = c.only;
    options.predicate = c.predicate;
    const ExtractResult result = Extract(*package, options);
    EXPECT_EQ(c.ok, result.ok()) << result.error.message;
    std::vector<std::string> files = c.files;
    // The listing planted above sorts ahead of "pack/", so it goes in front of the expected files.
    files.insert(files.begin(), "pack.toc.data.csv");
    EXPECT_EQ(files, ListTree(out.path()));
    EXPECT_EQ("earlier listing\n", ReadBytes(out.Join("pack.toc.data.csv")));
    EXPECT_EQ(c.matches, result.pattern_matches);
  }
}

// A predicate that throws: the exception reaches the caller, and neither a
// lock nor a file of the run stays.
TEST(ExtractApiTest, PredicateThatThrows) {
  const TestPackage p = BuildTestPackage(Resources());
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    ScopedTempDir out;
    ExtractOptions options;
    options.directory = out.path();
    options.base_name = "pack";
    options.jobs = jobs;
    options.predicate = [](const Entry& entry) -> bool {
      // Just one entry throws, so resources of other entries may already be written when the run
      // ends.
      if (entry.ordinal == 3) throw std::runtime_error("no");
      return true;
    };
    EXPECT_THROW(Extract(*package, options), std::runtime_error);
    for (const std::string& entry : ListTree(out.path())) {
      // Files below "pack/" may remain, but anything beside that directory fails the check, a
      // "pack.toc.data.csv" included.
      EXPECT_EQ(0u, entry.rfind("pack/", 0)) << "besides the resources: " << entry;
    }
  }
}

}  // namespace

}  // namespace morvale
