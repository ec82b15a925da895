// The TOC base name that names the listing and the directory of an extraction.
#include "morvale/cli/dispatch.h"

#include <gtest/gtest.h>

namespace morvale {

namespace {

TEST(TocBaseNameTest, Table) {
  const struct {
    const wchar_t* toc_path;
    const wchar_t* base;
  } cases[] = {
      {L"C:\\games\\res\\level1.TOC", L"level1"},
      {L"out/pack.toc", L"pack"},
      {L"pack.toc.bak", L"pack.toc.bak"},
      {L"pack.toc.toc", L"pack.toc"},
      {L".toc", L""},
      {L"/x.toc", L"/x"},
      {L"dir/", L""},
      {L"level1", L"level1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.toc_path)));
    EXPECT_EQ(std::wstring(c.base), TocBaseName(c.toc_path));
  }
}

}  // namespace

}  // namespace morvale
