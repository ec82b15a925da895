// Selection patterns against cleaned names: stars within and across names,
// one character, both separators, case, bytes from 0x80 up, and patterns
// that could take exponential time in a matcher that backtracks.
#include "morvale/support/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace morvale {

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const MatchCase kMatchCases[] = {
    // Whole names only.
    {"ui/menu.txt", "ui/menu.txt", true},
    {"ui/menu.txt", "ui/menu.txt2", false},
    {"menu.txt", "ui/menu.txt", false},
    {"", "", true},
    {"", "a", false},
    {"a", "", false},
    // '*' stays within one name.
    {"*.dds", "icon.dds", true},
    {"*.dds", "ui/icon.dds", false},
    {"ui/*", "ui/icon.dds", true},
    {"ui/*", "ui/sub/icon.dds", false},
    {"ui/*", "ui/", true},
    {"*", "", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "a/b/c", false},
    {"*/*", "ui/a", true},
    {"*/*", "a", false},
    // '**' crosses separators.
    {"**", "levels/one/map.cfg", true},
    {"**.cfg", "levels/one/map.cfg", true},
    {"**.cfg", "map.cfg", true},
    {"levels/**", "levels/one/map.cfg", true},
    {"levels/**", "levels", false},
    {"**/map.cfg", "levels/one/map.cfg", true},
    {"**/map.cfg", "map.cfg", false},
    {"a/**/b", "a/x/y/b", true},
    {"a/**/b", "a//b", true},
    {"***", "a/b", true},
    {"**a*", "x/y/za", true},
    {"**a*", "x/ay/z", false},
    // '?' is one character, never a separator.
    {"?.txt", "a.txt", true},
    {"?.txt", ".txt", false},
    {"?.txt", "ab.txt", false},
    {"a?b", "a/b", false},
    {"a?b", "a\\b", false},
    {"??", "\xC3\xA9x", true},                // one two-byte character and one byte
    {"?", "\xE2\x82\xAC", true},              // one three-byte character
    {"?", "\xF0\x9F\x98\x80", true},          // one four-byte character
    {"??", "\xE9\xE8", true},                 // two bytes that are no UTF-8: two characters
    {"?", "\xE9\xE8", false},
    {"?", "\xC0\xAF", false},                 // an overlong form is two bytes
    // Either separator matches either.
    {"ui\\menu.txt", "ui/menu.txt", true},
    {"ui/menu.txt", "ui\\menu.txt", true},
    {"ui/*", "ui\\a", true},
    {"ui\\*", "ui\\a\\b", false},
    // ASCII case is ignored, other bytes are compared as they are.
    {"UI/Menu.TXT", "ui/menu.txt", true},
    {"*.DDS", "x.dds", true},
    {"\xC3\xA9", "\xC3\xA9", true},
    {"\xC3\x89", "\xC3\xA9", false},          // 'É' and 'é' differ beyond ASCII
    {"\xE9.txt", "\xE9.txt", true},
    {"\xE9.txt", "\xC9.txt", false},
    {"*\xE9*", "a\xE9z", true},
    {"\xC3*", "\xC3\xA9", false},             // half a character matches nothing
    // Stars that a backtracking matcher would try in every combination.
    {"*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"**a**a**a**a**a**a**a**a**b", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a", false},
};

TEST(NamePattern, Table) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(testing::Message() << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"");
    EXPECT_EQ(c.matches, MatchesNamePattern(ParseNamePattern(c.pattern), c.name));
  }
}

// Every byte value in a name: a star takes each, a literal matches only
// itself (ASCII letters in either case), '?' takes each but a separator.
TEST(NamePattern, EveryByte) {
  for (int value = 1; value < 256; ++value) {
    SCOPED_TRACE(value);
    const char byte = static_cast<char>(value);
    const std::string name = std::string("a") + byte + "z";
    const bool separator = byte == '/' || byte == '\\';
    EXPECT_EQ(!separator, MatchesNamePattern(ParseNamePattern("a*z"), name));
    EXPECT_TRUE(MatchesNamePattern(ParseNamePattern("a**z"), name));
    EXPECT_EQ(!separator, MatchesNamePattern(ParseNamePattern("a?z"), name));
    if (byte != '*' && byte != '?') {
      EXPECT_TRUE(MatchesNamePattern(ParseNamePattern(name), name));
      const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
      const std::string other = std::string("a") + static_cast<char>(value ^ 0x20) + "z";
      EXPECT_EQ(letter, MatchesNamePattern(ParseNamePattern(name), other));
    }
  }
}

}  // namespace

}  // namespace morvale
