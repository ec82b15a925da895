// Where messages go. The operations and services never write to standard
// output themselves: each message, whole, goes to the reporter that their
// caller supplies, which may print it, collect it or pass it on.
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
  // When set, told right after the message of each failure, with its kind
  // and the system's error number of its cause (Error::system_code, 0 where
  // there is none), so that a caller can name the first failure of a run
  // without reading its messages.
  std::function<void(ErrorKind kind, int system_code)> failed = {};
};

// Formats a message by the program's printf rules (print.h) and hands it to
// `reporter`.
void Report(const Reporter& reporter, const char* format, ...) MORVALE_PRINTF(2, 3);

// Hands `progress` to the reporter when it takes progress.
inline void ReportProgress(const Reporter& reporter, const Progress& progress) {
  if (reporter.progress) reporter.progress(progress);
}

// Tells the reporter that the message just reported was a failure's, with
// the system's error number of its cause where it has one.
inline void NoteFailure(const Reporter& reporter, ErrorKind kind, int system_code = 0) {
  if (reporter.failed) reporter.failed(kind, system_code);
}

// A reporter that writes each message to standard output at once.
const Reporter& StandardOutputReporter();

// A reporter that keeps the messages, and the first failure noted among
// them, for tests and for callers that report later or elsewhere. Not
// copyable: reporter() refers to the object.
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
  // The system's error number of the first failure noted, 0 where there is
  // none (or no failure).
  int system_code() const { return failure_code_; }
  // Hands the messages so far to `target`, in order, then notes the first
  // failure noted among them, and forgets both.
  void ForwardTo(const Reporter& target);

 private:
  std::vector<std::string> messages_;
  ErrorKind failure_ = ErrorKind::kNone;
  int failure_code_ = 0;
  Reporter reporter_;
};

}  // namespace morvale
