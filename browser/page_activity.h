// Whether the page is still there: the page asks for something every few
// seconds while it is open (a browser slows the timers of a hidden tab to
// once a minute) and says goodbye when it closes, and the program ends
// when it has been closed for a while.
#pragma once

#include <chrono>
#include <mutex>

namespace morvale::browser {

class PageActivity {
 public:
  using Clock = std::chrono::steady_clock;
  // Without a request for this long, the page is gone.
  static constexpr std::chrono::seconds kIdleLimit{180};
  // After a goodbye, the time a reloaded page has to come back.
  static constexpr std::chrono::seconds kGoodbyeGrace{5};

  void Request(Clock::time_point now);
  void Goodbye(Clock::time_point now);
  // True once a page was seen and has been closed: nothing asked for within
  // kIdleLimit, or nothing after its goodbye within kGoodbyeGrace. Before
  // any page comes, the program waits.
  bool Ended(Clock::time_point now);

 private:
  std::mutex mutex_;
  bool seen_ = false;
  bool said_goodbye_ = false;
  Clock::time_point last_request_;
  Clock::time_point goodbye_;
};

}  // namespace morvale::browser
