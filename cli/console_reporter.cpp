// The console reporter: escaping of control characters in messages, and when
// to draw and erase the progress line.
#include "morvale/cli/console_reporter.h"

#include <chrono>
#include <utility>

#include "morvale/cli/progress_line.h"
#include "morvale/support/terminal.h"
#include "morvale/support/utf8.h"

namespace morvale {

namespace {

// Characters that a terminal may act on, or that make a name display as
// another: the C1 controls U+0080..U+009F (CSI among them), the line and
// paragraph separators, and the bidirectional embeddings, overrides and
// isolates, which reorder what follows them.
bool IsInvisibleControl(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void AppendEscape(std::string* out, const char* prefix, uint32_t value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  *out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *out += kHex[value >> shift & 0xF];
}

}  // namespace

std::string EscapeControlCharacters(std::string_view message) {
  const size_t body = !message.empty() && message.back() == '\n' ? message.size() - 1
                                                                    : message.size();
  std::string escaped;
  size_t copied = 0;  // message[0, copied) is in `escaped`
  size_t i = 0;
  while (i < body) {
    const unsigned char byte = static_cast<unsigned char>(message[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      ++i;
      continue;
    }
    size_t length = 1;
    uint32_t code = byte;
    bool escape = byte < 0x20 || byte == 0x7F;
    if (byte >= 0x80) {
      length = Utf8SequenceLength(message, i);
      if (length == 0) {
        // A byte outside a well-formed sequence stands for itself, and
        // 0x80..0x9F are the C1 controls of a terminal that takes 8-bit codes.
        length = 1;
        escape = byte <= 0x9F;
      } else {
        code = Utf8CodePoint(message, i, length);
        escape = IsInvisibleControl(code);
      }
    }
    if (escape) {
      escaped.append(message, copied, i - copied);
      if (length == 1) {
        AppendEscape(&escaped, "\\x", code, 2);
      } else {
        AppendEscape(&escaped, "\\u", code, 4);
      }
      copied = i + length;
    }
    i += length;
  }
  if (copied == 0) return std::string(message);
  escaped.append(message, copied, std::string_view::npos);
  return escaped;
}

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
                [this](const Progress& progress) { Step(progress); }} {}

void ConsoleReporter::Finish() { EraseShown(); }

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
