// The program ends once the page has been closed for a while: not before a
// page came, not while it asks for things, soon after its goodbye unless it
// comes back (a reload).
#include "page_activity.h"

#include <gtest/gtest.h>

namespace morvale::browser {

namespace {

using std::chrono::seconds;

TEST(PageActivity, EndsAfterTheGoodbyeOrTheIdleLimit) {
  PageActivity activity;
  const PageActivity::Clock::time_point start;
  EXPECT_FALSE(activity.Ended(start + seconds(3600)));  // no page yet
  activity.Request(start);
  EXPECT_FALSE(activity.Ended(start + PageActivity::kIdleLimit - seconds(1)));
  EXPECT_TRUE(activity.Ended(start + PageActivity::kIdleLimit));

  const auto later = start + seconds(1000);
  activity.Request(later);
  activity.Goodbye(later);
  EXPECT_FALSE(activity.Ended(later + seconds(1)));
  EXPECT_TRUE(activity.Ended(later + PageActivity::kGoodbyeGrace));
  // A reload: the goodbye, then the new page's first request.
  activity.Goodbye(later);
  activity.Request(later + seconds(1));
  EXPECT_FALSE(activity.Ended(later + seconds(60)));
}

}  // namespace

}  // namespace morvale::browser
