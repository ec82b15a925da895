// The rules of the text conversions: a UTF-8 path is refused on Windows
// when it is not UTF-8 (a stand-in character could let two names reach one
// file) and taken byte for byte on POSIX; a name follows the resource name
// rule (one character per byte where it is not UTF-8); and what is shown
// never loses a character.
#include "morvale/support/system_text.h"

#include <gtest/gtest.h>

#include <string>

namespace morvale {

namespace {

TEST(SystemTextTest, PathsFromUtf8) {
  std::filesystem::path path("unchanged");
  EXPECT_TRUE(PathFromUtf8("dir/\xC3\xA9t\xC3\xA9.toc", &path));
  EXPECT_EQ("dir/\xC3\xA9t\xC3\xA9.toc", DisplayBytes(PathToWide(path).data(),
                                                      PathToWide(path).size()));
  path = "unchanged";
#ifdef _WIN32
  EXPECT_FALSE(PathFromUtf8("caf\xE9.toc", &path));
  EXPECT_FALSE(PathFromUtf8("\xED\xA0\x80.toc", &path));  // a surrogate
  EXPECT_EQ("unchanged", path.string());
#else
  EXPECT_TRUE(PathFromUtf8("caf\xE9.toc", &path));
  EXPECT_EQ("caf\xE9.toc", path.native());
#endif
}

TEST(SystemTextTest, NamesKeepEveryByteAndShownTextLosesNothing) {
  // Well-formed UTF-8 spells its characters on Windows, and a name that is
  // not UTF-8 keeps one character per byte on every system.
  const WideString latin = NameToWide("caf\xE9");
  ASSERT_EQ(4u, latin.size());
  EXPECT_EQ(wchar_t{0xE9}, latin[3]);
#ifdef _WIN32
  EXPECT_EQ(WideString(L"\u00e9t\u00e9"), NameToWide("\xC3\xA9t\xC3\xA9"));
  // A lone surrogate of wide text shows as its three-byte form, never as
  // nothing.
  const wchar_t lone[] = {0xD800, L'x'};
  EXPECT_EQ("\xED\xA0\x80x", DisplayBytes(lone, 2));
#else
  EXPECT_EQ(5u, NameToWide("\xC3\xA9t\xC3\xA9").size());
  EXPECT_EQ("caf\xE9", DisplayBytes(latin.data(), latin.size()));
#endif
}

}  // namespace

}  // namespace morvale
