// The reporter for standard output on a terminal: names in messages and
// listed lines cannot steer the terminal or pass for other names, and long
// operations keep a progress line at the bottom that is gone again before
// every message and at the end, so that the screen holds exactly what a pipe
// would have received, escapes aside, and after a run that succeeded one
// line more that sums it up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/cli/run_summary.h"
#include "morvale/support/report.h"

namespace morvale {

// What the console reporter draws on; tests stand in for the real terminal.
struct ConsoleTerminal {
  std::function<void(std::string_view bytes)> write;  // message bytes, as given
  std::function<void(std::string_view line)> show_status;  // see ShowStatusLine
  std::function<void()> erase_status;                       // see EraseStatusLine
  std::function<uint64_t()> now_ms;                         // a monotonic clock
};

// Standard output's terminal, through the platform seam.
ConsoleTerminal StandardOutputTerminal();

// When the progress line is drawn. The program runs with the defaults;
// tests of the reporter choose their own.
struct ProgressTiming {
  uint64_t delay_ms = 500;     // from an operation's first progress to the first draw
  uint64_t interval_ms = 100;  // at least this long from one draw to the next
};

// `message` with what could steer a terminal or disguise a name written as an
// escape, except a line feed that ends it: a control character (0x00..0x1F,
// 0x7F) or a byte that is no part of a well-formed UTF-8 sequence as '\x' and
// two lowercase hex digits ("\x1b", "\x9b", "\xc0"); the C1 controls
// U+0080..U+009F and the invisible format characters (soft hyphen, U+061C,
// U+180E, U+200B..U+200F, U+2028..U+202E, U+2060..U+206F, U+FEFF,
// U+FFF9..U+FFFB) as '\u' and four ("\u009b", "\u200b", "\u202e"), the tags
// U+E0000..U+E007F as '\U' and eight. Every other byte stays as it is.
std::string EscapeControlCharacters(std::string_view message);

// The same for a run of listed lines, whose every line feed ends a line.
std::string EscapeListedLines(std::string_view lines);

// Whether the character `code` is one that EscapeControlCharacters writes as
// '\u' or '\U' and digits: a C1 control or an invisible format character.
bool IsHiddenOnTerminal(uint32_t code);

class ConsoleReporter {
 public:
  ConsoleReporter(ConsoleTerminal terminal, ProgressTiming timing);
  ConsoleReporter(const ConsoleReporter&) = delete;
  ConsoleReporter& operator=(const ConsoleReporter&) = delete;

  // Messages and listed lines go out escaped, each after the progress line
  // is erased. Progress of an operation is drawn once it has run for the
  // delay, at most once an interval, only while the cursor stands at the
  // start of a line, and erased when the operation reports its last record
  // or another begins.
  const Reporter& reporter() const { return reporter_; }

  // Takes what each action of the run did, for the line that sums it up.
  ActionSink actions();

  // Erases the progress line, if one is shown, and after a run that
  // `succeeded` writes the line that sums it up (SummaryLine). Call once,
  // before the program ends.
  void Finish(bool succeeded);

  // Writes `text` (the program's own, not escaped) after the progress line is
  // erased, on a line of its own: a message that did not end its line gets a
  // line feed first. The cursor stays behind the text.
  void Prompt(std::string_view text);

 private:
  void Message(std::string_view message);
  void Lines(std::string_view lines);
  void Step(const Progress& progress);
  void EraseShown();

  ConsoleTerminal terminal_;
  ProgressTiming timing_;
  Reporter reporter_;
  std::vector<ActionDone> done_;   // the actions of the run so far
  std::string activity_;           // of the operation now reporting progress
  uint64_t records_done_ = 0;      // its last figure, to tell a new run of it
  uint64_t started_ms_ = 0;        // when it first reported
  uint64_t drawn_ms_ = 0;          // when a line was last drawn
  bool ever_drawn_ = false;
  bool complete_ = false;          // it reported its last record
  bool shown_ = false;             // a progress line is on the screen
  bool at_line_start_ = true;      // the last message ended its line
};

}  // namespace morvale
