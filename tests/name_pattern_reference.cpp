// A selection pattern matched against one name by the plainest means: the
// pattern split into tokens, and the positions reached after each character
// of the name, stars reaching past themselves without taking one.
#include "tests/name_pattern_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvale {

namespace {

enum class Kind { Literal, Separator, AnyOne, AnyInName, AnyAcross };

struct Token {
  Kind kind;
  std::string text;  // Literal: one character
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The length of the character at `text[at]`: a well-formed UTF-8 sequence
// (shortest form, no surrogate, nothing past U+10FFFF), decoded and checked
// by its code point, or else one byte.
size_t CharacterLength(std::string_view text, size_t at) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC0 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 1;
  }
  if (text.size() - at < length) return 1;
  for (size_t k = 1; k < length; ++k) {
    const uint8_t next = static_cast<uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 1;
    code = code << 6 | (next & 0x3Fu);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 1;
  return length;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameCharacter(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::vector<Token> Tokens(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '*') {
      size_t stars = 0;
      while (i < text.size() && text[i] == '*') ++i, ++stars;
      tokens.push_back({stars == 1 ? Kind::AnyInName : Kind::AnyAcross, {}});
    } else if (text[i] == '?') {
      tokens.push_back({Kind::AnyOne, {}});
      ++i;
    } else if (IsSeparator(text[i])) {
      tokens.push_back({Kind::Separator, {}});
      ++i;
    } else {
      const size_t length = CharacterLength(text, i);
      tokens.push_back({Kind::Literal, std::string(text.substr(i, length))});
      i += length;
    }
  }
  return tokens;
}

// Marks position `at`, and every position after stars that follow it.
void Reach(const std::vector<Token>& tokens, size_t at, std::vector<char>* positions) {
  (*positions)[at] = 1;
  while (at < tokens.size() &&
         (tokens[at].kind == Kind::AnyInName || tokens[at].kind == Kind::AnyAcross)) {
    (*positions)[++at] = 1;
  }
}

}  // namespace

bool ReferenceMatchesNamePattern(std::string_view pattern, std::string_view name) {
  const std::vector<Token> tokens = Tokens(pattern);
  std::vector<char> positions(tokens.size() + 1, 0);
  std::vector<char> next(tokens.size() + 1, 0);
  Reach(tokens, 0, &positions);
  size_t i = 0;
  while (i < name.size()) {
    const size_t length = CharacterLength(name, i);
    const std::string_view character = name.substr(i, length);
    const bool separator = length == 1 && IsSeparator(character[0]);
    std::fill(next.begin(), next.end(), 0);
    for (size_t at = 0; at < tokens.size(); ++at) {
      if (positions[at] == 0) continue;
      switch (tokens[at].kind) {
        case Kind::Literal:
          if (!separator && SameCharacter(tokens[at].text, character)) Reach(tokens, at + 1, &next);
          break;
        case Kind::Separator:
          if (separator) Reach(tokens, at + 1, &next);
          break;
        case Kind::AnyOne:
          if (!separator) Reach(tokens, at + 1, &next);
          break;
        case Kind::AnyInName:
          if (!separator) Reach(tokens, at, &next);
          break;
        case Kind::AnyAcross:
          Reach(tokens, at, &next);
          break;
      }
    }
    positions.swap(next);
    i += length;
  }
  return positions[tokens.size()] != 0;
}

}  // namespace morvale
