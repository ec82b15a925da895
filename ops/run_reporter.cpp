// The reporter behind a call of the public interface.
#include "run_reporter.h"

namespace morvale {

RunReporter::RunReporter(const MessageCallback& messages, const ProgressCallback& progress,
                         const CancelToken* cancel)
    : stop_(cancel) {
  reporter_.message = [this, &messages](std::string_view message) {
    last_.assign(message);
    if (messages) {
      messages(message);
    } else {
      kept_.emplace_back(message);
    }
  };
  if (progress) {
    reporter_.progress = [this, &progress](const Progress& now) {
      if (!progress(now)) stop_.Cancel();
    };
  }
  reporter_.failed = [this](ErrorKind kind, int system_code) {
    if (first_failure_.ok()) first_failure_ = {kind, system_code, last_};
  };
}

Error RunReporter::ErrorOf(bool ok, ErrorKind otherwise, const char* interrupted) const {
  if (ok) return {};
  if (stop_.cancelled()) return {ErrorKind::kCancelled, 0, interrupted};
  if (!first_failure_.ok()) return first_failure_;
  return {otherwise, 0, last_};
}

}  // namespace morvale
