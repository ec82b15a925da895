// The reporter behind a call of the public interface: messages go to the
// caller's callback or are kept for the result, progress goes to the
// caller's callback (whose "stop" cancels the run), and the first failure is
// kept as the call's error.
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
  // `cancel` (may be null) and the callbacks must outlive the reporter.
  RunReporter(const MessageCallback& messages, const ProgressCallback& progress,
              const CancelToken* cancel);
  RunReporter(const RunReporter&) = delete;
  RunReporter& operator=(const RunReporter&) = delete;

  const Reporter& reporter() const { return reporter_; }
  // Cancelled by the caller's token, or by the progress callback's "stop".
  const CancelToken* cancel() const { return &stop_; }
  bool stopped() const { return stop_.cancelled(); }

  // The error of a run that came to `ok`: none when it succeeded;
  // kCancelled with `interrupted` when it was stopped; the first failure
  // noted; or else one of kind `otherwise` with the last message.
  Error ErrorOf(bool ok, ErrorKind otherwise, const char* interrupted) const;
  // The messages kept, when no callback took them.
  std::vector<std::string> TakeMessages() { return std::move(kept_); }

 private:
  CancelToken stop_;
  std::vector<std::string> kept_;
  std::string last_;
  Error first_failure_;
  Reporter reporter_;
};

}  // namespace morvale
