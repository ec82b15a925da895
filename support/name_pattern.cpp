// Matching of cleaned resource names against selection patterns, as a set of
// pattern positions carried through the name one character at a time.
#include "morvale/support/name_pattern.h"

#include <algorithm>
#include <cstddef>

#include "morvale/support/paths.h"
#include "morvale/support/utf8.h"

namespace morvale {

namespace {

// The length of the character at `text[at]`.
size_t CharacterLength(std::string_view text, size_t at) {
  const size_t length = Utf8SequenceLength(text, at);
  return length == 0 ? 1 : length;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameCharacter(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Adds position `at` to `states`, and every position that the stars from
// there reach without taking a character: a star may match nothing.
void Enter(const NamePattern& pattern, size_t at, std::vector<char>* states) {
  while (true) {
    (*states)[at] = 1;
    if (at == pattern.tokens.size()) return;
    const NamePattern::Kind kind = pattern.tokens[at].kind;
    if (kind != NamePattern::Kind::AnyInName && kind != NamePattern::Kind::AnyAcross) return;
    ++at;
  }
}

}  // namespace

NamePattern ParseNamePattern(std::string_view text) {
  NamePattern pattern;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*') {
      const bool across = i + 1 < text.size() && text[i + 1] == '*';
      pattern.tokens.push_back(
          {across ? NamePattern::Kind::AnyAcross : NamePattern::Kind::AnyInName, {}});
      i += across ? 2 : 1;
      // More stars add nothing to '**'.
      while (across && i < text.size() && text[i] == '*') ++i;
    } else if (c == '?') {
      pattern.tokens.push_back({NamePattern::Kind::AnyOne, {}});
      ++i;
    } else if (IsPathSeparator(c)) {
      pattern.tokens.push_back({NamePattern::Kind::Separator, {}});
      ++i;
    } else {
      const size_t length = CharacterLength(text, i);
      pattern.tokens.push_back({NamePattern::Kind::Literal, std::string(text.substr(i, length))});
      i += length;
    }
  }
  return pattern;
}

bool MatchesNamePattern(const NamePattern& pattern, std::string_view name) {
  const size_t end = pattern.tokens.size();
  std::vector<char> states(end + 1, 0);
  std::vector<char> next(end + 1, 0);
  Enter(pattern, 0, &states);
  size_t i = 0;
  while (i < name.size()) {
    const size_t length = CharacterLength(name, i);
    const std::string_view character = name.substr(i, length);
    const bool separator = length == 1 && IsPathSeparator(character[0]);
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t at = 0; at < end; ++at) {
      if (states[at] == 0) continue;
      const NamePattern::Token& token = pattern.tokens[at];
      switch (token.kind) {
        case NamePattern::Kind::Literal:
          if (!separator && SameCharacter(token.text, character)) Enter(pattern, at + 1, &next);
          break;
        case NamePattern::Kind::Separator:
          if (separator) Enter(pattern, at + 1, &next);
          break;
        case NamePattern::Kind::AnyOne:
          if (!separator) Enter(pattern, at + 1, &next);
          break;
        case NamePattern::Kind::AnyInName:
          if (!separator) Enter(pattern, at, &next);
          break;
        case NamePattern::Kind::AnyAcross:
          Enter(pattern, at, &next);
          break;
      }
    }
    for (char state : next) any = any || state != 0;
    if (!any) return false;
    states.swap(next);
    i += length;
  }
  return states[end] != 0;
}

}  // namespace morvale
