// The page's comings and goings.
#include "page_activity.h"

namespace morvale::browser {

void PageActivity::Request(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_ = true;
  // A request takes back an earlier goodbye, so a reloaded page is judged by kIdleLimit again.
  said_goodbye_ = false;
  last_request_ = now;
}

void PageActivity::Goodbye(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_ = true;
  said_goodbye_ = true;
  goodbye_ = now;
}

bool PageActivity::Ended(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!seen_) return false;
  // The goodbye outranks the last request, however recent. Both limits are inclusive: exactly 5
  // seconds after it is already the end.
  if (said_goodbye_) return now - goodbye_ >= kGoodbyeGrace;
  return now - last_request_ >= kIdleLimit;
}

}  // namespace morvale::browser
