// Resource names that Windows refuses, trims or takes for devices, UTF-8 and
// other non-ASCII names, and paths of more than 300 characters, through
// extraction and packaging. The Linux program keeps every byte of a name; the
// Windows one writes the name that the Windows name rule gives, lists the
// package's own name, and reads the same file back when it packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "morvale/format/listing.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

struct NameCase {
  std::string name;     // the ResourcePath
  std::string windows;  // its file below the resource root, as Wine stores it
  std::string linux_file = "";  // its file on Linux, when not `name` itself
};

const std::string kLong = std::string(100, 'n') + "/" + std::string(100, 'o') + "/" +
                          std::string(100, 'p') + ".bin";

const NameCase kNameCases[] = {
    {"ctl\x01name.txt", "ctl_name.txt"},
    {"tab\tand\x1f", "tab_and_"},
    {"...", ".._"},
    {"ends.in.dot.", "ends.in.dot_"},
    {"ends in space ", "ends in space_"},
    {"..../inside.txt", "..._/inside.txt"},
    {"dir./f.txt", "dir_/f.txt"},
    {"nul.txt", "_nul.txt"},
    {"CON", "_CON"},
    {"aux/prn.log", "_aux/_prn.log"},
    {"COM1.dat", "_COM1.dat"},
    {"lpt9", "_lpt9"},
    {"what?.", "what__", "what_."},
    // UTF-8 names spell their characters, which Wine stores as UTF-8 again.
    {"\xC3\xA9.dds", "\xC3\xA9.dds"},
    {"ni\xC3\xB1o/\xE2\x82\xAC.txt", "ni\xC3\xB1o/\xE2\x82\xAC.txt"},
    {"\xF0\x9F\x98\x80.bin", "\xF0\x9F\x98\x80.bin"},
    // Not UTF-8: one character per byte, so 0xE9 is U+00E9.
    {"caf\xE9.txt", "caf\xC3\xA9.txt"},
    // Names that stay as they are.
    {"CONSOLE", "CONSOLE"},
    {"com10", "com10"},
    {"x y", "x y"},
    {".hidden", ".hidden"},
    {"a.b", "a.b"},
    {kLong, kLong},
};

// Every directory and file of `files`, as ListTree shows them.
std::vector<std::string> TreeOf(const std::string& prefix, const std::vector<std::string>& files) {
  std::set<std::string> entries;
  for (const std::string& file : files) {
    const std::string path = prefix + file;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      entries.insert(path.substr(0, slash + 1));
    }
    entries.insert(path);
  }
  return std::vector<std::string>(entries.begin(), entries.end());
}

TEST(WindowsNamesEndToEnd, EveryNameIsExtractedListedAndPackagedBack) {
  ScopedTempDir dir;
  std::vector<TestResource> resources;
  std::string listing;
  std::vector<std::string> files;
  for (const NameCase& c : kNameCases) {
    resources.push_back({c.name, "bytes of " + c.name, resources.size() + 1, 2});
    listing += FormatListingLine(resources.back().class_object_type_node, 2, c.name.c_str());
    files.push_back(TestingWindows() ? c.windows : c.linux_file.empty() ? c.name : c.linux_file);
  }
  const TestPackage package = BuildTestPackage(resources, false);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
  ASSERT_GT(dir.path().size() + std::string("/out/pack/").size() + kLong.size(), 300u);

  const ProgramResult extract =
      RunProgram({"-I", "-IES", "-E=out/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ("", extract.out);
  EXPECT_EQ(0, extract.exit_code);
  std::vector<std::string> tree = TreeOf("pack/", files);
  tree.insert(tree.begin(), "pack.toc.data.csv");
  EXPECT_EQ(tree, ListTree(dir.Join("out")));
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(resources[i].bytes, ReadBytes(dir.Join("out/pack/" + files[i])));
  }
  EXPECT_EQ(listing, ReadBytes(dir.Join("out/pack.toc.data.csv")));

  const ProgramResult repackage = RunProgram({"-P=out/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("", repackage.out);
  EXPECT_EQ(0, repackage.exit_code);
  EXPECT_TRUE(std::string(package.toc.begin(), package.toc.end()) ==
              ReadBytes(dir.Join("out/pack.toc")));
  EXPECT_TRUE(std::string(package.data.begin(), package.data.end()) ==
              ReadBytes(dir.Join("out/pack.data")));
}

// Below an extract path of more than 300 characters, messages show the paths
// they show for a short one: the open path in full (on Windows in the
// long-path form that the open received), the directory part and packaging's
// resource path as formed.
TEST(WindowsNamesEndToEnd, MessagesUnderALongRoot) {
  ScopedTempDir dir;
  const std::string root = std::string(120, 'r') + "/" + std::string(120, 's') + "/" +
                           std::string(70, 't');
  const TestPackage package = BuildTestPackage(
      {{"dir/a.bin", "a", 1, 0}, {"blocker/sub/b.bin", "b", 2, 0}, {"c.bin", "c", 3, 0}}, false);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
  // A directory where the first file goes, a file where the second's
  // directory goes.
  ASSERT_EQ(0, system(("mkdir -p '" + dir.Join(root + "/pack/dir/a.bin") + "'").c_str()));
  ASSERT_TRUE(WriteBytes(dir.Join(root + "/pack/blocker"), ""));

  const ProgramResult extract =
      RunProgram({"-E=" + root + "/", "-T=pack.toc", "-D=pack.data"}, dir.path());
  const std::string open_path = OpenPathAsShown(
      std::filesystem::canonical(dir.path()).string() + "/" + root + "/pack/dir/a.bin");
  ASSERT_GT(open_path.size(), 300u);
  const std::string open_message =
      TestingWindows()
          ? "OpenWriteFile error failed to open file for writing due to insufficient "
            "permissions: \"" + open_path + "\".\n"
          : "OpenWriteFile file write error: 21, \"" + open_path + "\".\n";
  EXPECT_EQ(open_message +
                "ExtractResourcePackage error TOC resource package file element 0x2 cannot be "
                "extracted as the directory the resource is to be placed at could not be "
                "created with error 0x00000003 \"" + root + "/pack/blocker/sub/\".\n",
            extract.out);
  EXPECT_EQ(1, extract.exit_code);
  EXPECT_EQ("0x0000000000000003,0x00,c.bin\n", ReadBytes(dir.Join(root + "/pack.toc.data.csv")));

  const ProgramResult repackage = RunProgram({"-P=" + root + "/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("", repackage.out);
  EXPECT_EQ(0, repackage.exit_code);
  ASSERT_TRUE(WriteBytes(dir.Join(root + "/pack.toc.data.csv"), "0x1,0x0,missing.bin\n"));
  const ProgramResult missing = RunProgram({"-P=" + root + "/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ("ReadWholeFile error file not found: \"" + root + "/pack/missing.bin\".\n",
            missing.out);
  EXPECT_EQ(1, missing.exit_code) << "a resource file that cannot be read fails the run";
}

}  // namespace

}  // namespace morvale
