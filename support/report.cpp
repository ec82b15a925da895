// Reporting messages: formatting, standard output, and the message log.
#include "morvale/support/report.h"

#include <cstdarg>
#include <utility>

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

Error FailureOf(ErrorKind kind, SystemCause cause, std::string message) {
  Error failure;
  failure.kind = kind;
  failure.system_code = cause.code;
  failure.system_category = cause.category;
  failure.message = std::move(message);
  return failure;
}

Error ReportFailure(const Reporter& reporter, ErrorKind kind, SystemCause cause,
                    const char* format, ...) {
  va_list args;
  va_start(args, format);
  Error failure = FailureOf(kind, cause, FormatNarrowV(format, args));
  va_end(args);
  if (reporter.message) reporter.message(failure.message);
  return failure;
}

const Reporter& StandardOutputReporter() {
  static const Reporter reporter{
      [](std::string_view text) { WriteStandardOutput(text.data(), text.size()); }, nullptr,
      [](std::string_view lines) { WriteStandardOutputLines(lines.data(), lines.size()); }};
  return reporter;
}

MessageLog::MessageLog()
    : reporter_{[this](std::string_view message) { messages_.emplace_back(message); }, nullptr,
                nullptr} {}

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
}

}  // namespace morvale
