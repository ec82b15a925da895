// The console reporter: escaping of control characters in messages, and when
// to draw and erase the progress line.
#include "morvale/cli/console_reporter.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "morvale/cli/progress_line.h"
#include "morvale/support/platform.h"

namespace morvale {

namespace {

// True for the bytes that begin an escape: C0 controls, DEL, and the lead
// byte of a UTF-8 C1 control.
bool IsControlStart(std::string_view text, size_t i, bool escape_c1) {
  const unsigned char byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x20 || byte == 0x7F) return true;
  return escape_c1 && byte == 0xC2 && i + 1 < text.size() &&
         (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
}

// Reads decimal digits from `*text` up to `stop` (or its end); false when
// there are none, or anything else, or too many.
bool ParseMilliseconds(const char** text, char stop, uint64_t* value) {
  const char* p = *text;
  uint64_t number = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > 9) return false;
    number = number * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (digits == 0 || *p != stop) return false;
  *value = number;
  *text = stop == '\0' ? p : p + 1;
  return true;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view message, bool escape_c1) {
  const size_t body = !message.empty() && message.back() == '\n' ? message.size() - 1
                                                                    : message.size();
  std::string escaped;
  size_t copied = 0;  // message[0, copied) is in `escaped`
  for (size_t i = 0; i < body; ++i) {
    if (!IsControlStart(message, i, escape_c1)) continue;
    escaped.append(message, copied, i - copied);
    if (static_cast<unsigned char>(message[i]) == 0xC2) ++i;  // the C1 code is the next byte
    static const char kHex[] = "0123456789abcdef";
    const unsigned char code = static_cast<unsigned char>(message[i]);
    escaped += "\\x";
    escaped += kHex[code >> 4];
    escaped += kHex[code & 0xF];
    copied = i + 1;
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
  terminal.escape_c1 = TerminalActsOnC1Controls();
  return terminal;
}

ProgressTiming ProgressTimingFromEnvironment() {
  ProgressTiming timing;
  const char* text = std::getenv("MORVALE_TEST_PROGRESS_TIMING");
  ProgressTiming set;
  if (text != nullptr && ParseMilliseconds(&text, ',', &set.delay_ms) &&
      ParseMilliseconds(&text, '\0', &set.interval_ms)) {
    timing = set;
  }
  return timing;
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
  terminal_.write(EscapeControlCharacters(message, terminal_.escape_c1));
  at_line_start_ = message.back() == '\n';
}

void ConsoleReporter::Step(const Progress& progress) {
  const uint64_t now = terminal_.now_ms();
  const char* activity = progress.activity != nullptr ? progress.activity : "";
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
  shown.activity = activity;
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
