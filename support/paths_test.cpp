#include "morvale/support/paths.h"

#include <gtest/gtest.h>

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
