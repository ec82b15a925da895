// The reporter behind a call of the public interface: messages go to the
// caller's callback or are kept for the result, and progress goes to the
// caller's callback, whose "stop" cancels the run as the caller's token
// does: the one place where a run is asked to stop. The run's first failure
// comes back from the operation as its result, which becomes the call's
// error.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/error.h"
#include "morvale/progress.h"
#include "morvale/support/report.h"

namespace morvale {

class RunReporter {
 public:
  // `cancel` (may be null) must outlive the reporter.
  RunReporter(MessageCallback messages, ProgressCallback progress, const CancelToken* cancel);
  RunReporter(const RunReporter&) = delete;
  RunReporter& operator=(const RunReporter&) = delete;

  const Reporter& reporter() const { return reporter_; }
  // Cancelled by the caller's token, or by the progress callback's "stop".
  const CancelToken* cancel() const { return &stop_; }
  bool stopped() const { return stop_.cancelled(); }

  // The error of a run whose first failure is `failure`: none when it
  // succeeded; kCancelled with the message `interrupted` when it failed
  // once it was asked to stop; or else `failure` itself.
  Error ErrorOf(Error failure, const char* interrupted) const;
  // The messages kept, when no callback took them.
  std::vector<std::string> TakeMessages() { return std::move(kept_); }

 private:
  MessageCallback messages_;
  ProgressCallback progress_;
  CancelToken stop_;
  std::vector<std::string> kept_;
  Reporter reporter_;
};

}  // namespace morvale
