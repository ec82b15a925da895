// The paths of a resource's file on POSIX: every byte of the name kept, the
// characters that names cannot hold replaced, the name cut at a NUL, and the
// system's paths the same as the shown ones. On Windows: the name as a
// Windows name, and the system's paths in the long-path form.
#include "morvale/support/resource_files.h"

#include <gtest/gtest.h>

#include <string>

namespace morvale {

namespace {

WideString Bytes(const std::string& bytes) {
  WideString wide;
  for (char byte : bytes) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return wide;
}

TEST(ResourceFileTest, PosixKeepsEveryByte) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names follow the Windows name rule (WindowsNamesInLongPaths)";
#endif
  const ResourceDirectory root = ResourceDirectoryAt(L"out/pack/");
  EXPECT_EQ(L"out/pack/", root.system);
  const struct {
    std::string name;
    const char* path;
    const char* directory;
  } cases[] = {
      {"ui/icon:large.dds", "out/pack/ui/icon_large.dds", "out/pack/ui/"},
      {"x", "out/pack/x", "out/pack/"},
      {"a\\b/", "out/pack/a\\b/", "out/pack/a\\b/"},
      {"caf\xE9/\x01 nul.", "out/pack/caf\xE9/\x01 nul.", "out/pack/caf\xE9/"},
      {"\xC3\xA9.dds", "out/pack/\xC3\xA9.dds", "out/pack/"},
      {std::string("a\0b/c", 5), "out/pack/a", "out/pack/"},
      {"", "out/pack/", "out/pack/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceFile file = ResourceFileAt(root, ResourceNameFor(c.name));
    EXPECT_EQ(Bytes(c.path), file.path);
    EXPECT_EQ(Bytes(c.directory), file.directory);
    EXPECT_EQ(file.path, file.system_path);
    EXPECT_EQ(file.path, root.shown + WideString(DirectoryPartOf(file.name_on_disk)) +
                             WideString(FilePartOf(file.name_on_disk)));
  }
}

#ifdef _WIN32
TEST(ResourceFileTest, WindowsNamesInLongPaths) {
  const ResourceDirectory root = ResourceDirectoryAt(L"C:/out/pack/");
  EXPECT_EQ(L"\\\\?\\C:\\out\\pack\\", root.system);
  const struct {
    std::string name;
    const wchar_t* name_on_disk;       // after C:/out/pack/ or \\?\C:\out\pack\ (as '/')
    const wchar_t* directory_on_disk;  // the same, up to its last separator
  } cases[] = {
      {"ui/icon:large.dds", L"ui/icon_large.dds", L"ui/"},
      {"x", L"x", L""},
      {"caf\xE9/\x01 nul.", L"caf\u00e9/_ nul_", L"caf\u00e9/"},
      {"\xC3\xA9.dds", L"\u00e9.dds", L""},
      {"lpt1/nul.txt", L"_lpt1/_nul.txt", L"_lpt1/"},
      {"a\\b/", L"a\\b/", L"a\\b/"},
      {std::string("a\0b/c", 5), L"a", L""},
      {"", L"", L""},
  };
  const auto system = [](const wchar_t* on_disk) {
    WideString path = L"\\\\?\\C:\\out\\pack\\" + WideString(on_disk);
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    return path;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceFile file = ResourceFileAt(root, ResourceNameFor(c.name));
    EXPECT_EQ(L"C:/out/pack/" + WideString(c.name_on_disk), file.path);
    EXPECT_EQ(L"C:/out/pack/" + WideString(c.directory_on_disk), file.directory);
    EXPECT_EQ(system(c.name_on_disk), file.system_path);
    EXPECT_EQ(WideString(c.directory_on_disk), DirectoryPartOf(file.name_on_disk));
  }
}
#endif

}  // namespace

}  // namespace morvale
