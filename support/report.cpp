// Reporting messages: formatting, standard output, and the message log.
#include "morvale/support/report.h"

#include <cstdarg>

#include "morvale/support/terminal.h"

namespace morvale {

const char* ActivityName(Activity activity) {
  switch (activity) {
    case Activity::kVerifying: return "Verifying chunks";
    case Activity::kExtracting: return "Extracting resources";
    case Activity::kMeasuring: return "Measuring resources";
    case Activity::kPackaging: return "Packaging resources";
  }
  return "";
}

void Report(const Reporter& reporter, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatNarrowV(format, args);
  va_end(args);
  if (reporter.message) reporter.message(text);
}

const Reporter& StandardOutputReporter() {
  static const Reporter reporter{
      [](std::string_view text) { WriteStandardOutput(text.data(), text.size()); }, nullptr,
      [](std::string_view lines) { WriteStandardOutputLines(lines.data(), lines.size()); }};
  return reporter;
}

MessageLog::MessageLog()
    : reporter_{[this](std::string_view message) { messages_.emplace_back(message); }, nullptr,
                nullptr, [this](ErrorKind kind, int system_code) {
                  if (failure_ != ErrorKind::kNone) return;
                  failure_ = kind;
                  failure_code_ = system_code;
                }} {}

std::string MessageLog::text() const {
  std::string all;
  for (const std::string& message : messages_) all += message;
  return all;
}

std::string MessageLog::Take() {
  std::string all = text();
  messages_.clear();
  return all;
}

void MessageLog::ForwardTo(const Reporter& target) {
  for (const std::string& message : messages_) {
    if (target.message) target.message(message);
  }
  messages_.clear();
  if (failure_ != ErrorKind::kNone) NoteFailure(target, failure_, failure_code_);
  failure_ = ErrorKind::kNone;
  failure_code_ = 0;
}

}  // namespace morvale
