// Patterns that pick resources by their cleaned names: '*' stands for any
// run of characters within one name, '**' for any run that may cross
// separators, '?' for one character other than a separator; '/' and '\'
// both separate, in patterns and names alike, and ASCII letters match
// without regard to case. A pattern matches a name as a whole. A
// "character" is a well-formed UTF-8 sequence where one starts, otherwise
// one byte, in patterns and names alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvale {

// Every pattern of one selection, compiled once, against which names are
// matched one after the other. Patterns without '*' or '?' are looked up in a
// table, all of them at the cost of one lookup per name; the others run as
// one automaton whose states are bits, so that a name costs its length times
// the words of states still alive, and never more than its length times the
// patterns' length. Matching keeps its scratch here: one thread at a time.
class NameSelection {
 public:
  NameSelection() = default;  // no pattern: matches nothing
  // `patterns` are in the bytes that names are held in.
  explicit NameSelection(const std::vector<std::string>& patterns);

  // The indices in `patterns` of the patterns that match all of `name`,
  // ascending. Valid until the next call.
  const std::vector<uint32_t>& Match(std::string_view name);

 private:
  // Words of live states next to each other, [begin, end). Runs are kept
  // apart by at least one word without live states.
  struct WordRun {
    uint32_t begin;
    uint32_t end;
  };
  struct LiteralMask {
    uint32_t character;  // CharacterKey
    uint64_t states;
  };
  // One lookup text of patterns without wildcards, and the first and last
  // of them in `patterns`; literal_next_ leads from each to the next.
  struct LiteralEntry {
    uint64_t hash;
    size_t text_begin;  // in literal_text_
    size_t text_size;
    uint32_t first;
    uint32_t last;
  };

  template <bool kSeparator>
  void Step(uint32_t character);
  uint64_t LiteralStates(size_t at, uint32_t character) const;
  void AddLiteral(std::string_view pattern, uint32_t index);
  // The slot of key_'s entry, whose hash is `hash`, or the empty slot where
  // that entry would go.
  uint32_t* LiteralSlot(uint64_t hash);

  // Patterns without wildcards, by their lookup text: in ASCII lower case,
  // with '/' for either separator. The texts one after the other, their
  // entries, a table of entry indices + 1 (0: none) by hash, open
  // addressing, at most half full, and per pattern the next of its text.
  std::string literal_text_;
  std::vector<LiteralEntry> literal_entries_;
  std::vector<uint32_t> literal_slots_;
  std::vector<uint32_t> literal_next_;

  // The automaton, one bit per state in words of 64, one mask per word in
  // each of these. A state stands after a number of a pattern's tokens that
  // take a character; a pattern's states follow each other.
  std::vector<uint64_t> entered_by_separator_;  // from the state before, by a separator
  std::vector<uint64_t> entered_by_other_;      // by any other character ('?')
  std::vector<uint64_t> kept_by_separator_;     // a state that a separator keeps ('**')
  std::vector<uint64_t> kept_by_other_;         // that any other character keeps ('*', '**')
  std::vector<uint64_t> start_;                 // a pattern's first state
  std::vector<uint64_t> accept_;                // a pattern's last state
  // The states that one literal character enters from the state before, for
  // the words that have such states (ascending): the masks of
  // literal_words_[k] are literal_masks_[literals_begin_[k], literals_begin_[k + 1]),
  // by character.
  std::vector<uint32_t> literal_words_;
  std::vector<uint32_t> literals_begin_;
  std::vector<LiteralMask> literal_masks_;
  // For each pattern in the automaton, the index of its last state and its
  // index in `patterns`; the runs of words that hold first states.
  std::vector<uint64_t> accept_states_;
  std::vector<uint32_t> automaton_patterns_;
  std::vector<WordRun> start_runs_;

  // Scratch of Match: the live states (zero outside the live runs; word w
  // at w + 1, after a word that stays zero), the runs, the same for the next
  // character, the name's lookup text and the result.
  std::vector<uint64_t> live_;
  std::vector<uint64_t> next_;
  std::vector<WordRun> live_runs_;
  std::vector<WordRun> next_runs_;
  std::string key_;
  std::vector<uint32_t> matched_;
};

}  // namespace morvale
