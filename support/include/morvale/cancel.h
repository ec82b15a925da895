// A request to stop an operation, made from any thread or from a signal
// handler and seen by the work it was handed to, between records, chunks and
// pieces of a copy.
#pragma once

#include <atomic>

namespace morvale {

class CancelToken {
 public:
  CancelToken() = default;
  // A token that is cancelled also once `parent` is.
  explicit CancelToken(const CancelToken* parent) : parent_(parent) {}
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // A lock-free store and nothing else, so that a signal handler may call it.
  void Cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
  // One load or two: cheap enough to ask inside long pieces of work.
  bool cancelled() const noexcept {
    return cancelled_.load(std::memory_order_acquire) ||
           (parent_ != nullptr && parent_->cancelled());
  }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free,
                "a signal handler may only touch lock-free atomics");
  std::atomic<bool> cancelled_{false};
  const CancelToken* parent_ = nullptr;
};

}  // namespace morvale
