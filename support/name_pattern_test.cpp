// Selection patterns against cleaned names: stars within and across names,
// one character, both separators, case, bytes from 0x80 up, and patterns
// that could take exponential time in a matcher that backtracks. The
// compiled selection is held to the rule's plain statement
// (tests/name_pattern_reference.h), one pattern at a time and many at once.
#include "morvale/support/name_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/name_pattern_reference.h"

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

bool Matches(const std::string& pattern, const std::string& name) {
  NameSelection selection({pattern});
  return !selection.Match(name).empty();
}

// The patterns of `patterns` that the reference finds matching `name`.
std::vector<uint32_t> ReferenceMatches(const std::vector<std::string>& patterns,
                                       const std::string& name) {
  std::vector<uint32_t> matched;
  for (size_t p = 0; p < patterns.size(); ++p) {
    if (ReferenceMatchesNamePattern(patterns[p], name)) matched.push_back(static_cast<uint32_t>(p));
  }
  return matched;
}

TEST(NamePattern, Table) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(testing::Message() << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"");
    EXPECT_EQ(c.matches, Matches(c.pattern, c.name));
    EXPECT_EQ(c.matches, ReferenceMatchesNamePattern(c.pattern, c.name));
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
    EXPECT_EQ(!separator, Matches("a*z", name));
    EXPECT_TRUE(Matches("a**z", name));
    EXPECT_EQ(!separator, Matches("a?z", name));
    if (byte != '*' && byte != '?') {
      EXPECT_TRUE(Matches(name, name));
      const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
      const std::string other = std::string("a") + static_cast<char>(value ^ 0x20) + "z";
      EXPECT_EQ(letter, Matches(name, other));
    }
  }
}

// All the table's patterns in one selection, so that their states share
// words and border on each other: each name is matched by exactly the
// patterns that match it alone, patterns of one lookup text among them.
TEST(NamePattern, OneSelectionOfMany) {
  std::vector<std::string> patterns;
  for (const MatchCase& c : kMatchCases) patterns.push_back(c.pattern);
  patterns.push_back("UI\\MENU.TXT");
  NameSelection selection(patterns);
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(testing::Message() << "name \"" << c.name << "\"");
    EXPECT_EQ(ReferenceMatches(patterns, c.name), selection.Match(c.name));
  }
  // Patterns of one lookup text each count, the same pattern twice too.
  NameSelection shared({"a/B", "A\\b", "x", "a/b", "a/b", "a?b", "a/?"});
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 3, 4, 6}), shared.Match("A\\b"));
  EXPECT_EQ((std::vector<uint32_t>{}), shared.Match("a/bb"));
}

// A pattern whose states run through many words, against names on either
// side of the shortest it matches: each character carries the states one
// word further.
TEST(NamePattern, StatesAcrossWords) {
  std::string pattern;
  for (int i = 0; i < 300; ++i) pattern += "?*";
  pattern += "?";  // 301 characters at least
  NameSelection selection({"x", pattern, "**y"});
  const struct {
    std::string name;
    std::vector<uint32_t> matched;
  } cases[] = {
      {std::string(300, 'a'), {}},
      {std::string(301, 'a'), {1}},
      {std::string(5000, 'y'), {1, 2}},
      {std::string(150, 'a') + "/" + std::string(150, 'a') + "y", {2}},
      {std::string(600, 'a') + "/", {}},
      {"x", {0}},
      {std::string(301, '\xE9'), {1}},
      {std::string(300, 'a') + "\xC3\xA9", {1}},
      {std::string(299, 'a') + "\xC3\xA9", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(c.matched, selection.Match(c.name));
  }
}

// Patterns and names drawn from pieces that the rule treats each its own
// way, compared with the reference: selections of one pattern, and of many
// long enough to fill several words, each matched against names one after
// the other.
TEST(NamePattern, RandomAgainstReference) {
  const std::vector<std::string> pattern_pieces = {
      "a", "B", "b", "/", "\\", "*", "**", "?", ".", "\xC3\xA9", "\xC3\x89", "\xC3", "\xA9",
      "\xE9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\x80", "ab", "a*", "?*"};
  const std::vector<std::string> name_pieces = {
      "a", "A", "b", "B", "/", "\\", ".", "\xC3\xA9", "\xC3\x89", "\xC3", "\xA9", "\xE9",
      "\xE2\x82\xAC", "\xE2\x82", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\x80", std::string(1, '\0')};
  std::mt19937 random(20240611);
  const auto draw = [&](const std::vector<std::string>& pieces, size_t most) {
    std::string text;
    const size_t count = random() % (most + 1);
    for (size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    const size_t pattern_count = round % 2 == 0 ? 1 : 1 + random() % 40;
    std::vector<std::string> patterns;
    for (size_t p = 0; p < pattern_count; ++p) patterns.push_back(draw(pattern_pieces, 12));
    NameSelection selection(patterns);
    for (int n = 0; n < 50; ++n) {
      // Names made from the patterns too, so that matches are not rare.
      std::string name =
          random() % 3 == 0 ? patterns[random() % pattern_count] : draw(name_pieces, 16);
      if (random() % 2 == 0) {
        for (char& c : name) {
          if (c == '*' || c == '?') c = "aB/\xE9"[random() % 4];
        }
      }
      SCOPED_TRACE(testing::Message() << "round " << round << ", name \"" << name << "\"");
      ASSERT_EQ(ReferenceMatches(patterns, name), selection.Match(name));
    }
  }
}

}  // namespace

}  // namespace morvale
