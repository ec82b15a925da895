// Matching of cleaned resource names against every selection pattern at
// once: a table of the patterns without wildcards, and one automaton of the
// others whose states are bits in 64-bit words, carried through the name one
// character at a time (shift-and, with a self-loop per star).
#include "morvale/support/name_pattern.h"

#include <algorithm>
#include <cstddef>
#include <tuple>

#include "morvale/support/paths.h"
#include "utf8.h"

namespace morvale {

namespace {

enum class Kind { Literal, Separator, AnyOne, AnyInName, AnyAcross };

struct Token {
  Kind kind;
  uint32_t character;  // Literal: its CharacterKey
};

// The length of the character at `text[at]`.
size_t CharacterLength(std::string_view text, size_t at) {
  const size_t length = Utf8SequenceLength(text, at);
  return length == 0 ? 1 : length;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One number per character, the same for ASCII letters of either case: its
// bytes, first byte lowest. A sequence of two bytes or more has a second
// byte from 0x80 up, so it never meets a character of one byte.
uint32_t CharacterKey(std::string_view text, size_t at, size_t length) {
  if (length == 1) return static_cast<uint8_t>(LowerAscii(text[at]));
  uint32_t key = 0;
  for (size_t k = 0; k < length; ++k) {
    key |= uint32_t{static_cast<uint8_t>(text[at + k])} << (8 * k);
  }
  return key;
}

// `text` as the table of patterns without wildcards holds it. Two such texts
// are equal exactly when they match each other: case folding and the
// separator touch ASCII bytes alone, so both split into the same characters.
void LookupText(std::string_view text, std::string* out) {
  out->assign(text.data(), text.size());
  for (char& c : *out) c = IsPathSeparator(c) ? '/' : LowerAscii(c);
}

void ParsePattern(std::string_view text, std::vector<Token>* tokens) {
  tokens->clear();
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*') {
      const bool across = i + 1 < text.size() && text[i + 1] == '*';
      tokens->push_back({across ? Kind::AnyAcross : Kind::AnyInName, 0});
      i += across ? 2 : 1;
      // More stars add nothing to '**'.
      while (across && i < text.size() && text[i] == '*') ++i;
    } else if (c == '?') {
      tokens->push_back({Kind::AnyOne, 0});
      ++i;
    } else if (IsPathSeparator(c)) {
      tokens->push_back({Kind::Separator, 0});
      ++i;
    } else {
      const size_t length = CharacterLength(text, i);
      tokens->push_back({Kind::Literal, CharacterKey(text, i, length)});
      i += length;
    }
  }
}

uint64_t Bit(uint64_t state) { return uint64_t{1} << (state % 64); }

}  // namespace

NameSelection::NameSelection(const std::vector<std::string>& patterns) {
  struct Literal {
    uint32_t word;
    uint32_t character;
    uint64_t states;
  };
  std::vector<Literal> literals;
  std::vector<Token> tokens;
  uint64_t state = 0;  // the next pattern's first state
  for (size_t index = 0; index < patterns.size(); ++index) {
    const std::string& pattern = patterns[index];
    if (pattern.find_first_of("*?") == std::string::npos) {
      LookupText(pattern, &key_);
      literal_patterns_[key_].push_back(static_cast<uint32_t>(index));
      continue;
    }
    ParsePattern(pattern, &tokens);
    const uint64_t last = state + static_cast<uint64_t>(std::count_if(
                                      tokens.begin(), tokens.end(), [](const Token& token) {
                                        return token.kind != Kind::AnyInName &&
                                               token.kind != Kind::AnyAcross;
                                      }));
    words_.resize(static_cast<size_t>(last / 64 + 1));
    words_[state / 64].start |= Bit(state);
    // A star keeps the state that stands before it; every other token
    // enters the next state.
    for (const Token& token : tokens) {
      if (token.kind == Kind::AnyInName) {
        words_[state / 64].loop_in_name |= Bit(state);
        continue;
      }
      if (token.kind == Kind::AnyAcross) {
        words_[state / 64].loop_across |= Bit(state);
        continue;
      }
      ++state;
      StateWord& word = words_[state / 64];
      if (token.kind == Kind::AnyOne) word.any_one |= Bit(state);
      if (token.kind == Kind::Separator) word.separator |= Bit(state);
      if (token.kind == Kind::Literal) {
        literals.push_back({static_cast<uint32_t>(state / 64), token.character, Bit(state)});
      }
    }
    words_[state / 64].accept |= Bit(state);
    accept_states_.push_back(state);
    automaton_patterns_.push_back(static_cast<uint32_t>(index));
    ++state;
  }

  // One mask per word and character.
  std::sort(literals.begin(), literals.end(), [](const Literal& a, const Literal& b) {
    return std::tie(a.word, a.character) < std::tie(b.word, b.character);
  });
  for (const Literal& literal : literals) {
    if (!literal_masks_.empty() && words_[literal.word].literals_end == literal_masks_.size() &&
        literal_masks_.back().character == literal.character) {
      literal_masks_.back().states |= literal.states;
      continue;
    }
    StateWord& word = words_[literal.word];
    if (word.literals_begin == word.literals_end) {
      word.literals_begin = static_cast<uint32_t>(literal_masks_.size());
    }
    literal_masks_.push_back({literal.character, literal.states});
    word.literals_end = static_cast<uint32_t>(literal_masks_.size());
  }
  for (size_t w = 0; w < words_.size(); ++w) {
    if (words_[w].start != 0) start_words_.push_back(static_cast<uint32_t>(w));
  }

  live_.assign(words_.size(), 0);
  next_.assign(words_.size(), 0);
  live_words_.reserve(words_.size());
  next_words_.reserve(words_.size());
  matched_.reserve(patterns.size());
}

uint64_t NameSelection::LiteralStates(size_t word, uint32_t character) const {
  const auto begin = literal_masks_.begin() + words_[word].literals_begin;
  const auto end = literal_masks_.begin() + words_[word].literals_end;
  const auto found = std::lower_bound(
      begin, end, character,
      [](const LiteralMask& mask, uint32_t value) { return mask.character < value; });
  return found != end && found->character == character ? found->states : 0;
}

// Carries the live states over one character. A word's next states come
// from its own and from the top bit of the word below, so only the live
// words and those that a live word carries into are visited.
void NameSelection::Step(uint32_t character, bool separator) {
  next_words_.clear();
  const auto advance = [&](uint32_t w) {
    const StateWord& word = words_[w];
    const uint64_t live = live_[w];
    const uint64_t carried = (live << 1) | (w > 0 ? live_[w - 1] >> 63 : 0);
    uint64_t entered = 0;
    if (carried != 0) {
      entered = separator ? word.separator : word.any_one | LiteralStates(w, character);
    }
    const uint64_t kept = separator ? word.loop_across : word.loop_in_name | word.loop_across;
    const uint64_t next = (carried & entered) | (live & kept);
    if (next != 0) {
      next_[w] = next;
      next_words_.push_back(w);
    }
  };
  for (size_t i = 0; i < live_words_.size(); ++i) {
    const uint32_t w = live_words_[i];
    advance(w);
    const bool next_is_live = i + 1 < live_words_.size() && live_words_[i + 1] == w + 1;
    if ((live_[w] >> 63) != 0 && w + 1 < words_.size() && !next_is_live) advance(w + 1);
  }
  for (const uint32_t w : live_words_) live_[w] = 0;
  live_.swap(next_);
  live_words_.swap(next_words_);
}

const std::vector<uint32_t>& NameSelection::Match(std::string_view name) {
  matched_.clear();
  if (!literal_patterns_.empty()) {
    LookupText(name, &key_);
    const auto found = literal_patterns_.find(key_);
    if (found != literal_patterns_.end()) {
      matched_.insert(matched_.end(), found->second.begin(), found->second.end());
    }
  }
  if (words_.empty()) return matched_;

  live_words_.assign(start_words_.begin(), start_words_.end());
  for (const uint32_t w : live_words_) live_[w] = words_[w].start;
  size_t i = 0;
  while (i < name.size() && !live_words_.empty()) {
    const size_t length = CharacterLength(name, i);
    const bool separator = length == 1 && IsPathSeparator(name[i]);
    Step(separator ? 0 : CharacterKey(name, i, length), separator);
    i += length;
  }
  for (const uint32_t w : live_words_) {
    uint64_t accepted = live_[w] & words_[w].accept;
    while (accepted != 0) {
      const uint64_t state = uint64_t{w} * 64 + static_cast<uint64_t>(__builtin_ctzll(accepted));
      const auto at = std::lower_bound(accept_states_.begin(), accept_states_.end(), state);
      matched_.push_back(automaton_patterns_[static_cast<size_t>(at - accept_states_.begin())]);
      accepted &= accepted - 1;
    }
    live_[w] = 0;
  }
  live_words_.clear();
  std::sort(matched_.begin(), matched_.end());
  return matched_;
}

}  // namespace morvale
