// The reporter behind a call of the public interface.
#include "run_reporter.h"

namespace morvale {

// Turns one call's callbacks into a Reporter and its outcome into an Error, with stop_ joining the
// two. Both lambdas hold `this`, so the object must stay where it was built.
RunReporter::RunReporter(MessageCallback messages, ProgressCallback progress,
                         const CancelToken* cancel)
    : messages_(std::move(messages)), progress_(std::move(progress)), stop_(cancel) {
  reporter_.message = [this](std::string_view message) {
    if (messages_) {
      messages_(message);
    } else {
      kept_.emplace_back(message);
    }
  };
  if (progress_) {
    reporter_.progress = [this](const Progress& now) {
      if (!progress_(now)) stop_.Cancel();
    };
  }
}

Error RunReporter::ErrorOf(Error failure, const char* interrupted) const {
  if (failure.ok()) return failure;
  // A failure of another kind also becomes kCancelled once a stop was asked.
  if (stop_.cancelled() || failure.kind == ErrorKind::kCancelled) {
    return {ErrorKind::kCancelled, 0, interrupted};
  }
  return failure;
}

}  // namespace morvale
