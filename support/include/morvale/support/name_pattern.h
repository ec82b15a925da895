// Patterns that pick resources by their cleaned names: '*' stands for any
// run of characters within one name, '**' for any run that may cross
// separators, '?' for one character other than a separator; '/' and '\'
// both separate, in patterns and names alike, and ASCII letters match
// without regard to case. A pattern matches a name as a whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvale {

struct NamePattern {
  enum class Kind { Literal, Separator, AnyOne, AnyInName, AnyAcross };
  struct Token {
    Kind kind;
    std::string text;  // Literal: one character (a UTF-8 sequence or a byte)
  };
  std::vector<Token> tokens;
};

// `pattern` is in the bytes that names are held in. A "character" is a
// well-formed UTF-8 sequence where one starts, otherwise one byte.
NamePattern ParseNamePattern(std::string_view pattern);

// True when `pattern` matches all of `name`. Takes time in proportion to the
// pattern's length times the name's, whatever the two hold.
bool MatchesNamePattern(const NamePattern& pattern, std::string_view name);

}  // namespace morvale
