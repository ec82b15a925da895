// Where messages go, and what a failure is. The operations and services
// never write to standard output themselves: each message, whole, goes to
// the reporter that their caller supplies, which may print it, collect it or
// pass it on. A failure is reported as its message and handed back as one
// value, an Error that holds its kind, its cause and that message, which the
// caller returns or keeps as its run's first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/error.h"
#include "morvale/progress.h"
#include "morvale/support/print.h"

namespace morvale {

struct Reporter {
  // Receives each message with its line end, where it has one, in the order
  // the messages are issued. Never called from two threads at once.
  std::function<void(std::string_view message)> message;
  // When set, receives the progress of long operations from time to time,
  // on the thread that called the operation.
  std::function<void(const Progress& progress)> progress;
  // When set, receives the lines that a listing of a package (-L) prints,
  // a run of whole lines at a time, in place of a call of `message` for
  // each: they come by the million, and they are data rather than messages,
  // which must end in a line feed alone wherever they go (standard output
  // writes them with WriteStandardOutputLines), as the listing file's lines
  // do. The messages between them still go to `message`, in order.
  std::function<void(std::string_view lines)> listed_lines = {};
};

// Formats a message by the program's printf rules (print.h) and hands it to
// `reporter`.
void Report(const Reporter& reporter, const char* format, ...) MORVALE_PRINTF(2, 3);

// Hands `progress` to the reporter when it takes progress.
inline void ReportProgress(const Reporter& reporter, const Progress& progress) {
  if (reporter.progress) reporter.progress(progress);
}

// The system's number of a failure's cause, with what kind of number it is.
struct SystemCause {
  int code = 0;
  SystemCategory category = SystemCategory::kNone;
};
// A runtime error number (errno), or none for 0.
inline SystemCause RuntimeCause(int error_number) {
  return {error_number, error_number != 0 ? SystemCategory::kRuntime : SystemCategory::kNone};
}
// A Windows error code, or none for 0.
inline SystemCause WindowsCause(uint32_t code) {
  return {static_cast<int>(code), code != 0 ? SystemCategory::kWindows : SystemCategory::kNone};
}

// The failure of `kind` whose message is `message`, from `cause`.
Error FailureOf(ErrorKind kind, SystemCause cause, std::string message);

// Formats a failure's message by the program's printf rules, reports it,
// and gives the failure back.
Error ReportFailure(const Reporter& reporter, ErrorKind kind, SystemCause cause,
                    const char* format, ...) MORVALE_PRINTF(4, 5);

// The failure of an operation that was asked to stop and did; its message
// (what a stopped run leaves) is its caller's to give.
inline Error Cancelled() { return {ErrorKind::kCancelled, 0, std::string()}; }

// Keeps `failure` in `first` when nothing failed before: a run's error is
// its first failure's.
inline void KeepFirst(Error* first, const Error& failure) {
  if (first->ok() && !failure.ok()) *first = failure;
}

// A reporter that writes each message to standard output at once.
const Reporter& StandardOutputReporter();

// A reporter that keeps the messages, for tests and for callers that report
// later or elsewhere. Not copyable: reporter() refers to the object.
class MessageLog {
 public:
  MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  const Reporter& reporter() const { return reporter_; }
  const std::vector<std::string>& messages() const { return messages_; }
  // Every message so far, one after another.
  std::string text() const;
  // Returns text() and forgets the messages.
  std::string Take();
  // Hands the messages so far to `target`, in order, and forgets them.
  void ForwardTo(const Reporter& target);
  // Forgets the messages, keeping the room they took for the next ones.
  void Clear() { messages_.clear(); }

 private:
  std::vector<std::string> messages_;
  Reporter reporter_;
};

}  // namespace morvale
