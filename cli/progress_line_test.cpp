// The text of the progress line, from ordinary figures to sizes near 2^64.
#include "morvale/cli/progress_line.h"

#include <gtest/gtest.h>

namespace morvale {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(FormatProgressLineTest, Table) {
  const struct {
    Progress progress;
    uint64_t elapsed_ms;
    const char* line;
  } cases[] = {
      {{Activity::kExtracting, 1234, 20000, 40 * kMiB, 400 * kMiB}, 2000,
       "Extracting resources 1234/20000, 40.0/400.0 MiB, 20.0 MiB/s, 0:18 left"},
      // Without a byte total the time left follows the records.
      {{Activity::kPackaging, 5, 30, 1536, 0}, 1000,
       "Packaging resources 5/30, 1.5 KiB, 1.5 KiB/s, 0:05 left"},
      {{Activity::kVerifying, 3, 12, 0, 0}, 1500, "Verifying chunks 3/12, 2/s, 0:05 left"},
      {{Activity::kVerifying, 0, 80, 0, 25 * kMiB}, 600,
       "Verifying chunks 0/80, 0.0/25.0 MiB, 0 B/s, -:-- left"},
      {{Activity::kExtracting, 1, 2, kMiB, 3601 * kMiB}, 1000,
       "Extracting resources 1/2, 0.0/3.5 GiB, 1.0 MiB/s, 1:00:00 left"},
      // Figures past their totals (resources that share bytes) stay sane.
      {{Activity::kExtracting, 2, 3, 300, 200}, 1000,
       "Extracting resources 2/3, 300/200 B, 300 B/s, 0:00 left"},
      {{Activity::kMeasuring, 1, 2, 10, 20}, 0, "Measuring resources 1/2, 10/20 B, 0 B/s, 0:00 left"},
      // Sizes near 2^64 neither overflow nor wrap.
      {{Activity::kMeasuring, 1, 2, UINT64_MAX / 2, UINT64_MAX}, 7,
       "Measuring resources 1/2, 8589934592.0/17179869184.0 GiB, 17179869184.0 GiB/s, 0:01 left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line, FormatProgressLine(c.progress, c.elapsed_ms));
  }
}

}  // namespace

}  // namespace morvale
