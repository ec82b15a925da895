// The paths of a resource's file on POSIX: every byte of the name kept, the
// characters that names cannot hold replaced, the name cut at a NUL, and the
// system's paths the same as the shown ones.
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

}  // namespace

}  // namespace morvale
