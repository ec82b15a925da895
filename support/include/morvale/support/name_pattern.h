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
#include <unordered_map>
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
  // The masks of one word of 64 states. A state stands after a number of a
  // pattern's tokens that take a character; bit 0 of the first word is the
  // first state of the first pattern.
  struct StateWord {
    uint64_t any_one = 0;       // entered by '?' from the state before
    uint64_t separator = 0;     // entered by a separator
    uint64_t loop_in_name = 0;  // kept by a character other than a separator ('*')
    uint64_t loop_across = 0;   // kept by any character ('**')
    uint64_t start = 0;         // a pattern's first state
    uint64_t accept = 0;        // a pattern's last state
    // This word's literal masks, literal_masks_[literals_begin, literals_end).
    uint32_t literals_begin = 0;
    uint32_t literals_end = 0;
  };
  // The states of a word that one literal character enters.
  struct LiteralMask {
    uint32_t character;  // CharacterKey
    uint64_t states;
  };

  uint64_t LiteralStates(size_t word, uint32_t character) const;
  void Step(uint32_t character, bool separator);

  // Patterns without wildcards, by their text in ASCII lower case with '/'
  // for either separator.
  std::unordered_map<std::string, std::vector<uint32_t>> literal_patterns_;
  // The automaton: its words, their literal masks (by word, then by
  // character), for each pattern in it the index of its last state and its
  // index in `patterns`, and the words that hold first states.
  std::vector<StateWord> words_;
  std::vector<LiteralMask> literal_masks_;
  std::vector<uint64_t> accept_states_;
  std::vector<uint32_t> automaton_patterns_;
  std::vector<uint32_t> start_words_;

  // Scratch of Match: the live states, zero outside the live words, those
  // words in ascending order, the same for the next character, the name's
  // lookup text and the result.
  std::vector<uint64_t> live_;
  std::vector<uint64_t> next_;
  std::vector<uint32_t> live_words_;
  std::vector<uint32_t> next_words_;
  std::string key_;
  std::vector<uint32_t> matched_;
};

}  // namespace morvale
