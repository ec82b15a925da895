// The formatting engine: each conversion it keeps against the C library's own
// output, what it leaves as written, and the program's formats as used.
#include "morvale/support/print.h"
#include "morvale/support/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <variant>

#include "tests/test_support.h"

namespace morvale {

namespace {

using Argument = std::variant<int, unsigned, unsigned long long, const char*, const wchar_t*>;

// The formats below come from tables, so these take them without the
// compiler's format check, which would ask for literal formats.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string Ours(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatNarrowV(format, args);
  va_end(args);
  return text;
}

std::string TheCLibrary(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return length >= 0 && size_t(length) < sizeof text ? std::string(text, size_t(length))
                                                     : "C library failed";
}

WideString TheCLibraryWide(const wchar_t* format, ...) {
  wchar_t text[512];
  va_list args;
  va_start(args, format);
  const int length = std::vswprintf(text, sizeof text / sizeof text[0], format, args);
  va_end(args);
  return length >= 0 ? WideString(text, size_t(length)) : L"C library failed";
}
#pragma GCC diagnostic pop

const char* const kNoText = nullptr;
const wchar_t* const kNoWideText = nullptr;

// Every conversion, flag, width and length modifier that the engine keeps,
// compared with snprintf. Wide strings are ASCII here, where the C library
// (in the "C" locale) and our one byte per character agree.
TEST(FormatNarrow, AgreesWithTheCLibrary) {
  const struct {
    const char* format;
    Argument argument;
  } rows[] = {
      {"%s", "ui/a.dds"},
      {"100%% %s", "done"},
      {"[%s]", ""},
      {"[%s]", kNoText},
      {"%ls", L"out/level1.toc"},
      {"[%ls]", L""},
      {"[%ls]", kNoWideText},
      {"%d", 0},
      {"%d", 13},
      {"%d", -5},
      {"%d", INT_MAX},
      {"%d", INT_MIN},
      {"%05d", -42},
      {"%05d", 42},
      {"%02d", 12345},
      {"%u", 0u},
      {"%u", 7u},
      {"%u", UINT_MAX},
      {"%x", 0u},
      {"%x", 0xFFFFFFFFu},
      {"%08x", 432u},
      {"%08x", 0u},
      {"0x%08x", 0x89ABCDEFu},
      {"%02x", 0xABCu},
      {"%010u", 4000000000u},
      {"%hhu", 1},
      {"%hhu", 255},
      {"%hhu", 263},  // taken as an unsigned char: 7
      {"%hhx", 0xAB},
      {"%02hhx", 3},
      {"%02hhx", 0x1FF},
      {"%llx", 0ull},
      {"%llx", 0xFFFFFFFFFFFFFFFFull},
      {"%016llx", 43ull},
      {"%016llx", 0xFEDCBA9876543210ull},
      {"0x%08llx", 0x1234567890ull},
      {"%llu", 18446744073709551615ull},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    std::visit(
        [&](auto value) { EXPECT_EQ(TheCLibrary(row.format, value), Ours(row.format, value)); },
        row.argument);
  }
}

// The listing's own hex writer against "%0*llx".
TEST(AppendHex, AgreesWithTheCLibrary) {
  const struct {
    uint64_t value;
    size_t width;
  } rows[] = {{0, 0},  {0, 2},          {0xAB, 2},  {0x1FF, 2}, {0x74, 8},
              {43, 16}, {UINT64_MAX, 16}, {UINT64_MAX, 0}, {1, 20}, {0x10000, 3}};
  for (const auto& row : rows) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%0*llx", static_cast<int>(row.width),
                  static_cast<unsigned long long>(row.value));
    std::string ours = "0x";
    AppendHex(&ours, row.value, row.width);
    EXPECT_EQ(std::string("0x") + expected, ours) << row.value << " " << row.width;
  }
}

// The wide forms against swprintf, whose "%ls" takes what our wide "%s" does
// and whose "%s" takes what our "%hs" does.
TEST(FormatWide, AgreesWithTheCLibrary) {
  const struct {
    const wchar_t* ours;
    const wchar_t* c_library;
    std::variant<const char*, const wchar_t*> argument;
  } rows[] = {
      {L"%s", L"%ls", L"out/level1"},
      {L"[%s]", L"[%ls]", L""},
      {L"[%s]", L"[%ls]", kNoWideText},
      {L"\\\\?\\%s", L"\\\\?\\%ls", L"C:\\x"},
      {L"%hs", L"%s", "ui/a.dds"},
      {L"[%hs]", L"[%s]", ""},
      {L"[%hs]", L"[%s]", kNoText},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(FormatNarrow("%ls", row.ours));
    std::visit(
        [&](auto value) {
          EXPECT_EQ(TheCLibraryWide(row.c_library, value), FormatWide(row.ours, value));
        },
        row.argument);
  }
}

// What the engine does not know is copied as written and takes no argument,
// so the next conversion still gets its own.
TEST(FormatNarrow, OtherConversionsShowAsWrittenAndTakeNoArgument) {
  const struct {
    const char* format;
    const char* expected;
  } rows[] = {
      {"%c|%s", "%c|x"},     {"%4s|%s", "%4s|x"},
      {"%-4s|%s", "%-4s|x"}, {"%08s|%s", "%08s|x"}, {"%i|%s", "%i|x"},
      {"%X|%s", "%X|x"},     {"%zu|%s", "%zu|x"},   {"%lu|%s", "%lu|x"},
      {"%hd|%s", "%hd|x"},   {"%hhd|%s", "%hhd|x"}, {"%lld|%s", "%lld|x"},
      {"%hs|%s", "%hs|x"},   {"%s|%", "x|%"},       {"%s|%08", "x|%08"},
      {"%s|%ll", "x|%ll"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(row.expected, Ours(row.format, "x"));
  }
  EXPECT_EQ(L"%ls|x", FormatWide(L"%ls|%s", L"x"));
  EXPECT_EQ(L"%d|x", FormatWide(L"%d|%s", L"x"));
  EXPECT_EQ(L"100%|x", FormatWide(L"100%%|%s", L"x"));
  EXPECT_EQ("100%|x", Ours("100%%|%s", "x"));
  EXPECT_EQ("%|x", Ours("%%|%s", "x"));
  EXPECT_EQ(L"x|%", FormatWide(L"%s|%", L"x"));
}

// The program's own formats, several arguments at a time.
TEST(FormatNarrow, Conversions) {
  EXPECT_EQ("", FormatNarrow("%s", ""));
  EXPECT_EQ("0x000001b0", FormatNarrow("0x%08x", 432u));
  EXPECT_EQ("0x000000000000002b,0x03,ui/a.dds\n",
            FormatNarrow("0x%016llx,0x%02hhx,%s\n", 43ull, static_cast<unsigned char>(3),
                         "ui/a.dds"));
  EXPECT_EQ("1.0.1.1", FormatNarrow("%hhu.%hhu.%hhu.%hhu", 1, 0, 1, 1));
  EXPECT_EQ("-5 7 ffffffff", FormatNarrow("%d %u %x", -5, 7u, 0xFFFFFFFFu));
  EXPECT_EQ("0x1234567890", FormatNarrow("0x%08llx", 0x1234567890ull));
  const std::string long_text(200, 'x');
  EXPECT_EQ(long_text, FormatNarrow("%s", long_text.c_str()));
}

TEST(FormatNarrow, WideArgumentsShowTheirBytes) {
  // One character per byte on POSIX: bytes above 0x7F come back unchanged,
  // whatever the locale. On Windows the characters come as UTF-8.
  const wchar_t path[] = {L'a', 0xE9, 0xFF, L'/', 0};
#ifdef _WIN32
  EXPECT_EQ("\"a\xC3\xA9\xC3\xBF/\"", FormatNarrow("\"%ls\"", path));
#else
  EXPECT_EQ("\"a\xE9\xFF/\"", FormatNarrow("\"%ls\"", path));
#endif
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
