#include "morvale/support/print.h"
#include "morvale/support/report.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace morvale {

namespace {

TEST(FormatNarrow, Conversions) {
  EXPECT_EQ("", FormatNarrow("%s", ""));
  EXPECT_EQ("0x000001b0", FormatNarrow("0x%08x", 432u));
  EXPECT_EQ("0x000000000000002b,0x03,ui/a.dds\n",
            FormatNarrow("0x%016llx,0x%02hhx,%s\n", 43ull, static_cast<unsigned char>(3),
                         "ui/a.dds"));
  EXPECT_EQ("1.0.1.1", FormatNarrow("%hhu.%hhu.%hhu.%hhu", 1, 0, 1, 1));
  EXPECT_EQ("-5 7 ffffffff", FormatNarrow("%d %u %x", -5, 7u, 0xFFFFFFFFu));
  EXPECT_EQ("0x1234567890", FormatNarrow("0x%08llx", 0x1234567890ull));
  EXPECT_EQ("100%", FormatNarrow("%d%%", 100));
  EXPECT_EQ("[  ab][ab  ]", FormatNarrow("[%4s][%-4s]", "ab", "ab"));
  const std::string long_text(200, 'x');
  EXPECT_EQ(long_text, FormatNarrow("%s", long_text.c_str()));
}

TEST(FormatNarrow, WideArgumentsShowTheirBytes) {
  // One character per byte on POSIX: bytes above 0x7F come back unchanged,
  // whatever the locale.
  const wchar_t path[] = {L'a', 0xE9, 0xFF, L'/', 0};
  EXPECT_EQ("\"a\xE9\xFF/\"", FormatNarrow("\"%ls\"", path));
}

TEST(FormatWide, MixesWideAndNarrow) {
  EXPECT_EQ(L"out/level1.toc.data.csv", FormatWide(L"%s%s.toc.data.csv", L"out/", L"level1"));
  EXPECT_EQ(L"out/level1/ui/a.dds", FormatWide(L"%s%s/%hs", L"out/", L"level1", "ui/a.dds"));
  EXPECT_EQ(L"\\\\?\\C:\\x", FormatWide(L"\\\\?\\%s", L"C:\\x"));
  // Each byte of a narrow string becomes one character.
  const wchar_t expected[] = {L'p', L'/', 0xE9, 0};
  EXPECT_EQ(expected, FormatWide(L"%s%hs", L"p/", "\xE9"));
}

TEST(Report, HandsEachMessageOnWhole) {
  MessageLog log;
  Report(log.reporter(), "%s error %d\n", "Tag", 3);
  Report(log.reporter(), "no line end");
  EXPECT_EQ((std::vector<std::string>{"Tag error 3\n", "no line end"}), log.messages());
  EXPECT_EQ("Tag error 3\nno line end", log.text());
  Report(Reporter{}, "%s", "a reporter without a sink drops it");
}

}  // namespace

}  // namespace morvale
