// The console reporter: escaping of what could steer a terminal or disguise a
// name, when to draw and erase the progress line, and the line that sums up
// a run.
#include "morvale/cli/console_reporter.h"

#include <chrono>
#include <utility>

#include "morvale/cli/progress_line.h"
#include "morvale/support/terminal.h"
#include "morvale/support/utf8.h"

namespace morvale {

namespace {

struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// Characters that a terminal may act on, or that make a name display as
// another: the C1 controls, and the format characters that show nothing
// themselves but join, part, hide or reorder what stands around them.
constexpr CodeRange kHiddenCharacters[] = {
    {0x0080, 0x009F},    // the C1 controls (CSI among them)
    {0x00AD, 0x00AD},    // soft hyphen
    {0x061C, 0x061C},    // Arabic letter mark
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200F},    // zero-width space, non-joiner and joiner; the two direction marks
    {0x2028, 0x202E},    // line and paragraph separators; bidirectional embeddings, overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, bidirectional isolates, and the
                         // deprecated format characters
    {0xFEFF, 0xFEFF},    // zero-width no-break space (the byte order mark)
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0xE0000, 0xE007F},  // the tags
};


void AppendEscape(std::string* out, const char* prefix, uint32_t value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  *out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *out += kHex[value >> shift & 0xF];
}

// `text` escaped for a terminal. Line feeds stay where `keep_line_feeds`
// says so, and the one that ends the text always.
std::string Escape(std::string_view text, bool keep_line_feeds) {
  const size_t body = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
  std::string escaped;
  size_t copied = 0;  // text[0, copied) is in `escaped`
  size_t i = 0;
  while (i < body) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if ((byte >= 0x20 && byte < 0x7F) || (byte == '\n' && keep_line_feeds)) {
      ++i;
      continue;
    }
    size_t length = 1;
    uint32_t code = byte;
    bool escape = true;  // a control character, or a byte outside a sequence
    if (byte >= 0x80) {
      length = Utf8SequenceLength(text, i);
      if (length == 0) {
        // A byte that starts no well-formed sequence stands for itself: a C1
        // control of a terminal that takes 8-bit codes, or a byte that the
        // terminal shows as some character, or as none, by its own lights.
        length = 1;
      } else {
        code = Utf8CodePoint(text, i, length);
        escape = IsHiddenOnTerminal(code);
      }
    }
    if (escape) {
      escaped.append(text, copied, i - copied);
      if (length == 1) {
        AppendEscape(&escaped, "\\x", code, 2);
      } else if (code <= 0xFFFF) {
        AppendEscape(&escaped, "\\u", code, 4);
      } else {
        AppendEscape(&escaped, "\\U", code, 8);
      }
      copied = i + length;
    }
    i += length;
  }
  if (copied == 0) return std::string(text);
  escaped.append(text, copied, std::string_view::npos);
  return escaped;
}

}  // namespace

bool IsHiddenOnTerminal(uint32_t code) {
  for (const CodeRange& range : kHiddenCharacters) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

std::string EscapeControlCharacters(std::string_view message) { return Escape(message, false); }

std::string EscapeListedLines(std::string_view lines) { return Escape(lines, true); }

ConsoleTerminal StandardOutputTerminal() {
  ConsoleTerminal terminal;
  terminal.write = [](std::string_view bytes) { WriteStandardOutput(bytes.data(), bytes.size()); };
  terminal.show_status = [](std::string_view line) { ShowStatusLine(line); };
  terminal.erase_status = [] { EraseStatusLine(); };
  // steady_clock reads the system's monotonic clock without a system call
  // (vDSO on Linux, the performance counter on Windows).
  terminal.now_ms = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
  return terminal;
}

ConsoleReporter::ConsoleReporter(ConsoleTerminal terminal, ProgressTiming timing)
    : terminal_(std::move(terminal)),
      timing_(timing),
      reporter_{[this](std::string_view message) { Message(message); },
                [this](const Progress& progress) { Step(progress); },
                [this](std::string_view lines) { Lines(lines); }} {}

ActionSink ConsoleReporter::actions() {
  return [this](const ActionDone& done) { done_.push_back(done); };
}

void ConsoleReporter::Finish(bool succeeded) {
  EraseShown();
  if (succeeded) Message(SummaryLine(done_));
  done_.clear();
}

void ConsoleReporter::Prompt(std::string_view text) {
  EraseShown();
  if (!at_line_start_) terminal_.write("\n");
  terminal_.write(text);
  at_line_start_ = text.empty() ? at_line_start_ : text.back() == '\n';
}

void ConsoleReporter::Message(std::string_view message) {
  if (message.empty()) return;
  EraseShown();
  terminal_.write(EscapeControlCharacters(message));
  at_line_start_ = message.back() == '\n';
}

void ConsoleReporter::Lines(std::string_view lines) {
  if (lines.empty()) return;
  EraseShown();
  terminal_.write(EscapeListedLines(lines));
  at_line_start_ = lines.back() == '\n';
}

void ConsoleReporter::Step(const Progress& progress) {
  const uint64_t now = terminal_.now_ms();
  const char* activity = ActivityName(progress.activity);
  if (activity_ != activity || progress.records_done < records_done_) {
    EraseShown();  // the line of an operation that has ended
    activity_ = activity;
    started_ms_ = now;
    complete_ = false;
  }
  records_done_ = progress.records_done;
  if (complete_) return;
  if (progress.records_done >= progress.records_total) {
    EraseShown();
    complete_ = true;
    return;
  }
  if (now - started_ms_ < timing_.delay_ms) return;
  if (ever_drawn_ && now - drawn_ms_ < timing_.interval_ms) return;
  // A line drawn now would overwrite the start of an unfinished message.
  if (!at_line_start_) return;
  Progress shown = progress;

  terminal_.show_status(FormatProgressLine(shown, now - started_ms_));
  shown_ = true;
  ever_drawn_ = true;
  drawn_ms_ = now;
}

void ConsoleReporter::EraseShown() {
  if (!shown_) return;
  terminal_.erase_status();
  shown_ = false;
}

}  // namespace morvale
