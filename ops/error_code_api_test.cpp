// The system's error code in the errors of the public interface: a failure
// whose cause has one carries it with its category (the runtime error number
// of a file, the Windows error code of a directory), with the same value on
// every system; one without it carries 0 and no category; and a run's error
// is its first failure's, code and kind alike.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvale/builder.h"
#include "morvale/extract.h"
#include "morvale/keys.h"
#include "morvale/package.h"
#include "morvale/support/file_system.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Copies by iterators, so zero bytes inside the text are kept and no terminator is added.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Without `data` it takes the overload of Open that is given the TOC alone, so a case about a
// missing DATA must name a DATA path.
Error OpenError(const std::string& toc, const std::optional<std::string>& data = std::nullopt) {
  Error error;
  const std::optional<Package> package =
      data ? Package::Open(toc, *data, &error) : Package::Open(toc, &error);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
  // an Error cannot do.
  EXPECT_FALSE(package);
  return error;
}

// The error of extracting a package of `resources` from memory into
// `directory`, under the base name "pack".
Error ExtractError(const std::vector<TestResource>& resources, const std::string& directory) {
  const TestPackage p = BuildTestPackage(resources);
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  EXPECT_TRUE(package);
  ExtractOptions options;
  options.directory = directory;
  // A package from memory has no TOC file name to take a base name from, and Extract refuses it
  // with kInvalidArgument when none is given. The name must also match the "pack" directory the
  // test makes under "blocked".
  options.base_name = "pack";
  options.jobs = 1;
  return Extract(*package, options).error;
}

// The builder is taken as const, so one builder serves several cases.
Error WriteError(const PackageBuilder& builder, const std::string& toc, const std::string& data) {
  return builder.Write(toc, data).error;
}

TEST(ErrorCodeApiTest, FailuresCarryTheSystemsCode) {
  const TestPackage p = BuildTestPackage({Resource("a", 3)});
  ScopedTempDir dir;
  // Only the TOC is put on disk, so the case that names a missing DATA gets past a TOC that is
  // there.
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), p.toc));
  ASSERT_TRUE(MakeDir(dir.Join("folder")));
  ASSERT_TRUE(WriteBytes(dir.Join("file"), std::string("in the way")));
  // A file where the resource directory's "ui" goes.
  ASSERT_TRUE(MakeDir(dir.Join("blocked")));
  // The resources go below the extract directory and the base name, here "blocked/pack/". With
  // that directory in place, the first obstacle a record meets is the file "ui". For "ui/a.dds" it
  // stands where the record's own directory goes, which Extract reports as a failed open with a
  // runtime number; for "ui/deeper/a.dds" it stands one level higher, which is reported as a
  // failed directory creation with a Windows code.
  ASSERT_TRUE(MakeDir(dir.Join("blocked/pack")));
  ASSERT_TRUE(WriteBytes(dir.Join("blocked/pack/ui"), std::string("in the way")));

  PackageBuilder good;
  ASSERT_TRUE(good.Add("a", Bytes("aaa")).ok());
  PackageBuilder missing_file;
  ASSERT_TRUE(missing_file.Add("a", Bytes("aaa")).ok());
  // Adding a file that is not there succeeds, so its absence comes out only when the package is
  // written.
  ASSERT_TRUE(missing_file.AddFile("gone", dir.Join("not-there.bin")).ok());

  // The line break in the name gets the record refused, a failure of kFormat without a system
  // code. Placed before and after "ui/a.dds" in two cases, it shows that the earlier record's
  // error is kept whole: kFormat with 0 one way, kIo with kErrnoNotFound the other.
  const TestResource refused = Resource("line\nend", 2);
  struct Case {
    const char* name;
    // Called only in the loop below, by which time the directory and builders it captures by
    // reference are set up.
    std::function<Error()> run;
    ErrorKind kind;
    // 0 where the category is kNone.
    int code;
    SystemCategory category;  // of the code
  };
  const Case cases[] = {
      {"a missing TOC", [&] { return OpenError(dir.Join("missing.toc")); }, ErrorKind::kIo,
       kErrnoNotFound, SystemCategory::kRuntime},
      {"a missing DATA",
       [&] { return OpenError(dir.Join("pack.toc"), dir.Join("missing.data")); }, ErrorKind::kIo,
       kErrnoNotFound, SystemCategory::kRuntime},
      {"a directory for a TOC", [&] { return OpenError(dir.Join("folder")); }, ErrorKind::kIo,
       kDirectoryReadErrno, SystemCategory::kRuntime},
      {"a missing keys file",
       [&] {
         // LoadKeys needs somewhere to put keys; they are dropped, as only its error matters here.
         KeySet keys;
         return LoadKeys(dir.Join("missing.txt"), &keys);
       },
       ErrorKind::kIo, kErrnoNotFound, SystemCategory::kRuntime},
      {"extracting below a file", [&] { return ExtractError({Resource("a", 3)}, dir.Join("file")); },
       ErrorKind::kIo, static_cast<int>(kErrorPathNotFound), SystemCategory::kWindows},
      {"extracting into a directory below a file",
       [&] { return ExtractError({Resource("a", 3)}, dir.Join("file/out")); }, ErrorKind::kIo,
       static_cast<int>(kErrorPathNotFound), SystemCategory::kWindows},
      // The resource's file cannot be created below the file.
      {"a file where a resource's directory goes",
       [&] { return ExtractError({Resource("ui/a.dds", 3)}, dir.Join("blocked")); },
       ErrorKind::kIo, kErrnoNotFound, SystemCategory::kRuntime},
      {"a file where a directory above a resource's goes",
       [&] { return ExtractError({Resource("ui/deeper/a.dds", 3)}, dir.Join("blocked")); },
       ErrorKind::kIo, static_cast<int>(kErrorPathNotFound), SystemCategory::kWindows},
      {"a refused record, then a directory that cannot be made",
       [&] { return ExtractError({refused, Resource("ui/a.dds", 3)}, dir.Join("blocked")); },
       ErrorKind::kFormat, 0, SystemCategory::kNone},
      {"a directory that cannot be made, then a refused record",
       [&] { return ExtractError({Resource("ui/a.dds", 3), refused}, dir.Join("blocked")); },
       ErrorKind::kIo, kErrnoNotFound, SystemCategory::kRuntime},
      {"packaging into a missing directory",
       [&] { return WriteError(good, dir.Join("no/dir/p.toc"), dir.Join("no/dir/p.data")); },
       ErrorKind::kIo, kErrnoNotFound, SystemCategory::kRuntime},
      {"packaging a DATA into a missing directory",
       [&] { return WriteError(good, dir.Join("p.toc"), dir.Join("no/dir/p.data")); },
       ErrorKind::kIo, kErrnoNotFound, SystemCategory::kRuntime},
      {"packaging onto a directory", [&] { return WriteError(good, dir.Join("folder"), dir.Join("p.data")); },
       ErrorKind::kIo, DirectoryOpenError(), SystemCategory::kRuntime},
      {"packaging a resource file that is missing",
       [&] { return WriteError(missing_file, dir.Join("p.toc"), dir.Join("p.data")); },
       ErrorKind::kIo, kErrnoNotFound, SystemCategory::kRuntime},
      {"packaging onto the same file twice",
       [&] { return WriteError(good, dir.Join("p.toc"), dir.Join("p.toc")); },
       ErrorKind::kInvalidArgument, 0, SystemCategory::kNone},
  };
  // The cases run in table order in one shared directory, and the checks are not fatal, so one
  // mismatch does not hide the later cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run once, with all three checks on the same error, since a second run would meet whatever
    // files the first one left.
    const Error error = c.run();
    EXPECT_EQ(c.kind, error.kind) << error.message;
    EXPECT_EQ(c.code, error.system_code) << error.message;
    // The code alone would not do: the same number can mean different things as a runtime error
    // and as a Windows error.
    EXPECT_EQ(c.category, error.system_category) << error.message;
  }
}

}  // namespace

}  // namespace morvale
