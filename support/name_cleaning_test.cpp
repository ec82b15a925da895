// Resource path cleaning: the dot-segment table, buffers that hold a NUL, and
// the replaced characters.
#include "morvale/support/name_cleaning.h"

#include <gtest/gtest.h>

#include <string>

namespace morvale {

namespace {

// Cleans `text` in a buffer of its length + 1 with a NUL at the end, as
// extraction does, and returns the buffer's text up to its first NUL.
std::string Cleaned(const std::string& text) {
  std::string buffer = text + '\0';
  RemoveDotSegments(&buffer[0], buffer.size());
  return std::string(buffer.c_str());
}

struct DotCase {
  const char* path;
  const char* cleaned;
};

constexpr DotCase kDotCases[] = {
    {"../a/b", "a/b"},
    {"a/../b", "a/b"},
    {"./x", "x"},
    {"a/./b", "a/b"},
    {".\\x", "x"},
    {"a\\..\\b", "a\\b"},
    {"../../x", "x"},
    {"a/b/../../c", "a/b/c"},
    {"x/..\\y", "x/y"},
    {"a/..\\../b/c.txt", "a/b/c.txt"},
    {"./a/./b/./", "a/b/"},
    {"./", ""},
    {"a/./", "a/"},
    {"/../x", "/x"},
    {"a//./b", "a//b"},
    {"..", ".."},
    {".", "."},
    {"a/..", "a/.."},
    {"...x/", "...x/"},
    {".../x", ".../x"},
    {"abc/", "abc/"},
    {"", ""},
    {"../..\\", ""},
    {".hidden/f", ".hidden/f"},
    {"a/.\\b", "a/b"},
    {"../../x.dat", "x.dat"},
    {"x../. /.x/y", "x../. /.x/y"},
    {"//..//", "///"},
};

TEST(RemoveDotSegmentsTest, Table) {
  for (const DotCase& c : kDotCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.cleaned, Cleaned(c.path));
  }
}

// A NUL inside the buffer is an ordinary byte: the text in front of it reads
// as if it alone had been cleaned, and the whole buffer is cleaned as one.
TEST(RemoveDotSegmentsTest, NulInsideTheBufferIsAnOrdinaryByte) {
  struct NulCase {
    std::string buffer;   // terminating NUL included
    std::string cleaned;  // the whole text before the terminator
  };
  const NulCase cases[] = {
      {std::string("x/./\0../y\0", 10), std::string("x/\0../y", 7)},
      {std::string("./a\0./b\0", 8), std::string("a\0./b", 5)},
      {std::string("..\0/./c\0", 8), std::string("..\0/c", 5)},
  };
  for (const NulCase& c : cases) {
    SCOPED_TRACE(c.cleaned);
    std::string buffer = c.buffer;
    RemoveDotSegments(&buffer[0], buffer.size());
    EXPECT_EQ(c.cleaned, std::string(buffer.data(), c.cleaned.size()));
    EXPECT_EQ('\0', buffer[c.cleaned.size()]);
  }
}

// The cleaning as a loop from the end, removing one segment at a time by
// moving the rest of the buffer down.
std::string CleanedFromTheEnd(std::string buffer) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  size_t end = buffer.size();
  size_t length = buffer.size();
  while (end > 0) {
    size_t start = 0;
    for (size_t k = end - 1; k-- > 0;) {
      if (separator(buffer[k])) {
        start = k + 1;
        break;
      }
    }
    const std::string segment = buffer.substr(start, end - start);
    if (segment == "./" || segment == "../" || segment == ".\\" || segment == "..\\") {
      buffer.erase(start, end - start);
      length -= end - start;
    }
    end = start;
  }
  return buffer.substr(0, length);
}

TEST(RemoveDotSegmentsTest, AgreesWithSegmentBySegmentRemovalOnAllShortPaths) {
  const char alphabet[] = {'.', '/', '\\', 'a', '\0'};
  for (size_t size = 0; size <= 6; ++size) {
    size_t combinations = 1;
    for (size_t i = 0; i < size; ++i) combinations *= sizeof alphabet;
    for (size_t n = 0; n < combinations; ++n) {
      std::string text;
      for (size_t i = 0, rest = n; i < size; ++i, rest /= sizeof alphabet) {
        text.push_back(alphabet[rest % sizeof alphabet]);
      }
      const std::string buffer = text + '\0';
      const std::string expected = CleanedFromTheEnd(buffer);
      std::string actual = buffer;
      RemoveDotSegments(&actual[0], actual.size());
      ASSERT_EQ(expected, actual.substr(0, expected.size())) << "path of " << size << " bytes, n " << n;
    }
  }
}

TEST(ReplaceInvalidPathCharsTest, NarrowAndWide) {
  struct ReplaceCase {
    std::string path;
    std::string replaced;
  };
  const ReplaceCase cases[] = {
      {"a:b*c?.txt", "a_b_c_.txt"},
      {"x/<y>|z", "x/_y__z"},
      {"say \"hi\"", "say _hi_"},
      {"C:\\data\\x", "C_\\data\\x"},
      {"", ""},
      {"plain/name.dds\\ok . ~", "plain/name.dds\\ok . ~"},
      {"\x01\x7f\x80\xba\xff", "\x01\x7f\x80\xba\xff"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.path);
    std::string narrow = c.path;
    ReplaceInvalidPathChars(&narrow[0]);
    EXPECT_EQ(c.replaced, narrow);

    std::wstring wide;
    for (unsigned char b : c.path) wide.push_back(static_cast<wchar_t>(b));
    ReplaceInvalidPathChars(&wide[0]);
    std::wstring expected;
    for (unsigned char b : c.replaced) expected.push_back(static_cast<wchar_t>(b));
    EXPECT_EQ(expected, wide);
  }
}

TEST(ReplaceInvalidPathCharsTest, WideComparesWholeCodePoints) {
  // Characters whose low byte is one of the seven stay: only the code points go.
  std::wstring wide = {wchar_t(0x13A), wchar_t(0x22A), wchar_t(0xFF3F), L':', L'a'};
  ReplaceInvalidPathChars(&wide[0]);
  EXPECT_EQ((std::wstring{wchar_t(0x13A), wchar_t(0x22A), wchar_t(0xFF3F), L'_', L'a'}),
            wide);
}

TEST(ReplaceInvalidPathCharsTest, StopsAtTheTerminator) {
  char text[] = "a:\0:b";
  ReplaceInvalidPathChars(text);
  EXPECT_EQ(0, std::string(text, 5).compare(std::string("a_\0:b", 5)));
}

}  // namespace

}  // namespace morvale
