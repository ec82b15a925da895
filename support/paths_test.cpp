#include "morvale/support/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace morvale {

namespace {

struct PathCase {
  const wchar_t* path;
  const wchar_t* last_component;
  const wchar_t* file_name_part;
  const wchar_t* parent_directory;
};

const PathCase kPathCases[] = {
    {L"a/b/c", L"c", L"c", L"a/b/"},
    {L"a/b/c/", L"c/", L"", L"a/b/"},
    {L"a\\b", L"b", L"b", L"a\\"},
    {L"abc", L"abc", L"abc", L""},
    {L"/abc", L"abc", L"/abc", L"/"},
    {L"a/", L"a/", L"", L""},
    {L"/", L"/", L"/", L""},
    {L"", L"", L"", L""},
};

TEST(PathFunctions, Table) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(testing::Message() << "path '" << testing::PrintToString(std::wstring(c.path)) << "'");
    EXPECT_EQ(std::wstring_view(c.last_component), LastComponent(c.path));
    EXPECT_EQ(std::wstring_view(c.file_name_part), FileNamePart(c.path));
    EXPECT_EQ(std::wstring(c.parent_directory), ParentDirectory(c.path));
  }
}

// Each name with the position past it, joined as "name@end" by spaces.
std::string NamesFound(std::string_view path, size_t stop_after = SIZE_MAX) {
  std::string out;
  size_t seen = 0;
  const bool whole = ForEachName(path, [&](std::string_view name, size_t end) {
    if (!out.empty()) out += ' ';
    out += std::string(name) + "@" + std::to_string(end);
    return ++seen < stop_after;
  });
  return whole ? out : out + " (stopped)";
}

TEST(ForEachName, EmptyNamesAreSkippedAndDotsAreNames) {
  const struct {
    const char* path;
    const char* names;
  } cases[] = {
      {"", ""},
      {"/", ""},
      {"//\\", ""},
      {"a", "a@1"},
      {"a/b\\c", "a@1 b@3 c@5"},
      {"/a//b/", "a@2 b@5"},
      {"./../.", ".@1 ..@4 .@6"},
      {"\\a.\\ b", "a.@3  b@6"},  // the names "a." and " b"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.names, NamesFound(c.path));
  }
  EXPECT_EQ("a@1 b@3 (stopped)", NamesFound("a/b/c", 2));
  std::wstring wide;
  ForEachName(std::wstring_view(L"x\\y"), [&](std::wstring_view name, size_t) {
    wide += name;
    return true;
  });
  EXPECT_EQ(L"xy", wide);
}

TEST(EndsWithNoCase, SuffixRules) {
  EXPECT_TRUE(EndsWithNoCase(L"x.TOC", L".toc"));
  EXPECT_TRUE(EndsWithNoCase(L"a.Toc.Data.CSV", L".toc.data.csv"));
  EXPECT_FALSE(EndsWithNoCase(L"toc", L".toc"));
  EXPECT_FALSE(EndsWithNoCase(L"x.tocx", L".toc"));
  EXPECT_TRUE(EndsWithNoCase(L"anything", L""));
  EXPECT_TRUE(EndsWithNoCase(L"", L""));
  // Only ASCII letters fold: the code points above 0x7F compare exactly.
  EXPECT_FALSE(EndsWithNoCase(L"x.\u00C9", L".\u00E9"));
}

}  // namespace

}  // namespace morvale
