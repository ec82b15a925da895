// Matching of cleaned resource names against every selection pattern at
// once: a table of the patterns without wildcards, and one automaton of the
// others whose states are bits in 64-bit words, carried through the name one
// character at a time (shift-and, with a self-loop per star).
#include "morvale/support/name_pattern.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "morvale/support/paths.h"
#include "morvale/support/utf8.h"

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

// `text` as the table of patterns without wildcards holds it. Such a pattern
// matches a name exactly when the two lookup texts are equal: case folding
// and the separator touch ASCII bytes alone, so neither changes where the
// characters begin.
void LookupText(std::string_view text, std::string* out) {
  out->assign(text.data(), text.size());
  for (char& c : *out) c = IsPathSeparator(c) ? '/' : LowerAscii(c);
}

// A hash of eight bytes at a time: lookup texts are names of tens of bytes.
uint64_t TextHash(std::string_view text) {
  constexpr uint64_t kOdd = 0x9E3779B97F4A7C15;
  uint64_t hash = text.size();
  size_t at = 0;
  for (; text.size() - at >= 8; at += 8) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, text.data() + at, 8);
    hash = (hash ^ chunk) * kOdd;
    hash ^= hash >> 29;
  }
  uint64_t rest = 0;
  std::memcpy(&rest, text.data() + at, text.size() - at);
  hash = (hash ^ rest) * kOdd;
  return hash ^ (hash >> 32);
}

constexpr uint32_t kNoPattern = UINT32_MAX;

// The tokens of a pattern with wildcards; two stars or more are one '**'.
void ParsePattern(std::string_view text, std::vector<Token>* tokens) {
  tokens->clear();
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*') {
      const bool across = i + 1 < text.size() && text[i + 1] == '*';
      tokens->push_back({across ? Kind::AnyAcross : Kind::AnyInName, 0});
      i += across ? 2 : 1;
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

}  // namespace

NameSelection::NameSelection(const std::vector<std::string>& patterns) {
  struct Literal {
    uint32_t word;
    uint32_t character;
    uint64_t states;
  };
  std::vector<Literal> literals;
  std::vector<Token> tokens;
  const auto set = [](std::vector<uint64_t>* masks, uint64_t state) {
    (*masks)[static_cast<size_t>(state / 64)] |= uint64_t{1} << (state % 64);
  };
  const auto no_wildcard = [](const std::string& pattern) {
    return std::none_of(pattern.begin(), pattern.end(),
                        [](char c) { return c == '*' || c == '?'; });
  };
  size_t literal_count = 0;
  size_t literal_bytes = 0;
  for (const std::string& pattern : patterns) {
    if (!no_wildcard(pattern)) continue;
    ++literal_count;
    literal_bytes += pattern.size();
  }
  if (literal_count != 0) {
    size_t slots = 2;
    while (slots < 2 * literal_count) slots *= 2;
    literal_slots_.assign(slots, 0);
    literal_next_.assign(patterns.size(), kNoPattern);
    literal_entries_.reserve(literal_count);
    literal_text_.reserve(literal_bytes);
  }
  uint64_t state = 0;  // the next pattern's first state
  for (size_t index = 0; index < patterns.size(); ++index) {
    const std::string& pattern = patterns[index];
    if (no_wildcard(pattern)) {
      AddLiteral(pattern, static_cast<uint32_t>(index));
      continue;
    }
    ParsePattern(pattern, &tokens);
    const auto takes_one = [](const Token& token) {
      return token.kind != Kind::AnyInName && token.kind != Kind::AnyAcross;
    };
    const uint64_t last =
        state + static_cast<uint64_t>(std::count_if(tokens.begin(), tokens.end(), takes_one));
    const size_t words = static_cast<size_t>(last / 64 + 1);
    for (std::vector<uint64_t>* masks : {&entered_by_separator_, &entered_by_other_,
                                         &kept_by_separator_, &kept_by_other_, &start_, &accept_}) {
      masks->resize(words, 0);
    }
    set(&start_, state);
    // A star keeps the state that stands before it; every other token
    // enters the next state.
    for (const Token& token : tokens) {
      if (token.kind == Kind::AnyInName || token.kind == Kind::AnyAcross) {
        set(&kept_by_other_, state);
        if (token.kind == Kind::AnyAcross) set(&kept_by_separator_, state);
        continue;
      }
      ++state;
      if (token.kind == Kind::AnyOne) set(&entered_by_other_, state);
      if (token.kind == Kind::Separator) set(&entered_by_separator_, state);
      if (token.kind == Kind::Literal) {
        literals.push_back(
            {static_cast<uint32_t>(state / 64), token.character, uint64_t{1} << (state % 64)});
      }
    }
    set(&accept_, state);
    accept_states_.push_back(state);
    automaton_patterns_.push_back(static_cast<uint32_t>(index));
    ++state;
  }
  const size_t words = start_.size();

  // One mask per word and character.
  std::sort(literals.begin(), literals.end(), [](const Literal& a, const Literal& b) {
    return std::tie(a.word, a.character) < std::tie(b.word, b.character);
  });
  for (size_t k = 0; k < literals.size(); ++k) {
    const Literal& literal = literals[k];
    if (k > 0 && literals[k - 1].word == literal.word &&
        literals[k - 1].character == literal.character) {
      literal_masks_.back().states |= literal.states;
      continue;
    }
    if (literal_words_.empty() || literal_words_.back() != literal.word) {
      literal_words_.push_back(literal.word);
      literals_begin_.push_back(static_cast<uint32_t>(literal_masks_.size()));
    }
    literal_masks_.push_back({literal.character, literal.states});
  }
  literals_begin_.push_back(static_cast<uint32_t>(literal_masks_.size()));
  for (size_t w = 0; w < words; ++w) {
    if (start_[w] == 0) continue;
    if (!start_runs_.empty() && start_runs_.back().end == w) {
      ++start_runs_.back().end;
    } else {
      start_runs_.push_back({static_cast<uint32_t>(w), static_cast<uint32_t>(w + 1)});
    }
  }

  live_.assign(words + 1, 0);
  next_.assign(words + 1, 0);
  live_runs_.reserve(words / 2 + 1);
  next_runs_.reserve(words / 2 + 1);
  matched_.reserve(patterns.size());
}

void NameSelection::AddLiteral(std::string_view pattern, uint32_t index) {
  LookupText(pattern, &key_);
  const uint64_t hash = TextHash(key_);
  uint32_t* const slot = LiteralSlot(hash);
  if (*slot != 0) {
    LiteralEntry& entry = literal_entries_[*slot - 1];
    literal_next_[entry.last] = index;
    entry.last = index;
    return;
  }
  literal_entries_.push_back({hash, literal_text_.size(), key_.size(), index, index});
  literal_text_ += key_;
  *slot = static_cast<uint32_t>(literal_entries_.size());
}

uint32_t* NameSelection::LiteralSlot(uint64_t hash) {
  const size_t mask = literal_slots_.size() - 1;
  for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
    uint32_t* const slot = &literal_slots_[at];
    if (*slot == 0) return slot;
    const LiteralEntry& entry = literal_entries_[*slot - 1];
    if (entry.hash == hash && key_.size() == entry.text_size &&
        literal_text_.compare(entry.text_begin, entry.text_size, key_) == 0) {
      return slot;
    }
  }
}

uint64_t NameSelection::LiteralStates(size_t at, uint32_t character) const {
  const auto begin = literal_masks_.begin() + literals_begin_[at];
  const auto end = literal_masks_.begin() + literals_begin_[at + 1];
  const auto found = std::lower_bound(
      begin, end, character,
      [](const LiteralMask& mask, uint32_t value) { return mask.character < value; });
  return found != end && found->character == character ? found->states : 0;
}

// Carries the live states over one character, run by run. A word's next
// states come from its own and from the top bit of the word below, so a run
// reaches one word further when its top state is live. Each run takes three
// passes: the masks that every character of its kind shares, the literal
// characters' masks of the few words that have any, and the runs that the
// next states make.
template <bool kSeparator>
void NameSelection::Step(uint32_t character) {
  const uint64_t* const entered_by =
      kSeparator ? entered_by_separator_.data() : entered_by_other_.data();
  const uint64_t* const kept_by = kSeparator ? kept_by_separator_.data() : kept_by_other_.data();
  uint64_t* const live = live_.data() + 1;
  const uint64_t* const below = live_.data();  // below[w] is live[w - 1]
  uint64_t* const next = next_.data() + 1;
  const uint32_t words = static_cast<uint32_t>(start_.size());
  next_runs_.clear();
  WordRun made = {0, 0};  // the run of next states being made, not yet in next_runs_
  for (const WordRun run : live_runs_) {
    const uint32_t end = run.end < words && (live[run.end - 1] >> 63) != 0 ? run.end + 1 : run.end;
    for (uint32_t w = run.begin; w < end; ++w) {
      next[w] = ((live[w] << 1 | below[w] >> 63) & entered_by[w]) | (live[w] & kept_by[w]);
    }
    if (!kSeparator) {
      size_t k = static_cast<size_t>(
          std::lower_bound(literal_words_.begin(), literal_words_.end(), run.begin) -
          literal_words_.begin());
      for (; k < literal_words_.size() && literal_words_[k] < end; ++k) {
        const uint32_t w = literal_words_[k];
        const uint64_t carried = live[w] << 1 | below[w] >> 63;
        if (carried != 0) next[w] |= carried & LiteralStates(k, character);
      }
    }
    std::fill(live + run.begin, live + end, 0);
    for (uint32_t w = run.begin; w < end; ++w) {
      if (next[w] == 0) continue;
      if (made.end != w || made.end == made.begin) {
        if (made.end != made.begin) next_runs_.push_back(made);
        made.begin = w;
      }
      made.end = w + 1;
    }
  }
  if (made.end != made.begin) next_runs_.push_back(made);
  live_.swap(next_);
  live_runs_.swap(next_runs_);
}

const std::vector<uint32_t>& NameSelection::Match(std::string_view name) {
  matched_.clear();
  if (!literal_slots_.empty()) {
    LookupText(name, &key_);
    const uint32_t entry = *LiteralSlot(TextHash(key_));
    if (entry != 0) {
      for (uint32_t p = literal_entries_[entry - 1].first; p != kNoPattern; p = literal_next_[p]) {
        matched_.push_back(p);
      }
    }
  }
  if (start_.empty()) return matched_;

  live_runs_.assign(start_runs_.begin(), start_runs_.end());
  for (const WordRun run : live_runs_) {
    std::copy(start_.begin() + run.begin, start_.begin() + run.end, live_.begin() + 1 + run.begin);
  }
  size_t i = 0;
  while (i < name.size() && !live_runs_.empty()) {
    const size_t length = CharacterLength(name, i);
    if (length == 1 && IsPathSeparator(name[i])) {
      Step<true>(0);
    } else {
      Step<false>(CharacterKey(name, i, length));
    }
    i += length;
  }
  for (const WordRun run : live_runs_) {
    for (uint32_t w = run.begin; w < run.end; ++w) {
      uint64_t accepted = live_[w + 1] & accept_[w];
      while (accepted != 0) {
        const uint64_t at = uint64_t{w} * 64 + static_cast<uint64_t>(__builtin_ctzll(accepted));
        const auto found = std::lower_bound(accept_states_.begin(), accept_states_.end(), at);
        matched_.push_back(
            automaton_patterns_[static_cast<size_t>(found - accept_states_.begin())]);
        accepted &= accepted - 1;
      }
      live_[w + 1] = 0;
    }
  }
  live_runs_.clear();
  std::sort(matched_.begin(), matched_.end());
  return matched_;
}

}  // namespace morvale
