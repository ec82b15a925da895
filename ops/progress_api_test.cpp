// The progress that the operations of the public interface report: for each
// activity in turn, once with its totals before the first record, once after
// each, growing, and last with every record done; on any number of threads.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "morvale/builder.h"
#include "morvale/extract.h"
#include "morvale/package.h"
#include "morvale/progress.h"
#include "morvale/verify.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Runs Verify, Extract and PackageBuilder with a callback that stores each report in one vector,
// which ExpectProgress then walks against a list of these expectations. An activity of n records
// takes up n + 1 consecutive reports there. The vector is shared by the three operations, so it is
// cleared between them.
struct Expected {
  Activity activity;
  uint64_t records;
  uint64_t bytes;  // 0: not known
};

// Checks the reports of one run against the activities it goes through.
void ExpectProgress(const std::vector<Expected>& activities, const std::vector<Progress>& seen) {
  // Index of the current activity's first report.
  size_t at = 0;
  for (const Expected& e : activities) {
    SCOPED_TRACE(ActivityName(e.activity));
    ASSERT_LT(at, seen.size());
    // The totals first, then one report after each record.
    ASSERT_LE(at + e.records + 1, seen.size());
    // Runs to e.records inclusive, as report 0 carries the totals: 51 records take 52 reports.
    // Since records_done must equal i, reports have to arrive in counting order even when several
    // threads do the work.
    for (uint64_t i = 0; i <= e.records; ++i) {
      const Progress& p = seen[at + i];
      EXPECT_EQ(e.activity, p.activity);
      EXPECT_EQ(e.records, p.records_total);
      EXPECT_EQ(e.bytes, p.bytes_total);
      EXPECT_EQ(i, p.records_done);
      // Equal neighbours are allowed, since an empty resource adds no bytes.
      if (i > 0) {
        EXPECT_LE(seen[at + i - 1].bytes_done, p.bytes_done);
      }
      // With an unknown total the value is compared with itself, which always holds.
      EXPECT_LE(p.bytes_done, p.bytes_total == 0 ? p.bytes_done : p.bytes_total);
    }
    if (e.bytes != 0) {
      EXPECT_EQ(e.bytes, seen[at + e.records].bytes_done);
    }
    at += e.records + 1;
  }
  EXPECT_EQ(seen.size(), at) << "reports after the last activity";
}

// 51 resources: r0 is empty, r49 has 49000 bytes, and "big" has 983040, far more than the rest.
std::vector<TestResource> Resources() {
  std::vector<TestResource> resources;
  for (int i = 0; i < 50; ++i) resources.push_back(Resource("r" + std::to_string(i), 1000 * i));
  resources.push_back(Resource("big", 3 * 0x50000));
  return resources;
}

TEST(ProgressApiTest, EachActivityCountsItsRecords) {
  const std::vector<TestResource> resources = Resources();
  const TestPackage p = BuildTestPackage(resources);
  uint64_t resource_bytes = 0;
  for (const TestResource& r : resources) resource_bytes += r.bytes.size();
  const std::optional<Package> package = Package::FromMemory(p.toc, p.data);
  ASSERT_TRUE(package);
  // Verify counts chunks of the DATA, not resources, so its number of records is read from the
  // TOC.
  const uint64_t chunks = GetU32(p.toc, 32);
  // Filled once and written once for each thread count, so writing must leave its resources in
  // place.
  PackageBuilder builder;
  for (const TestResource& r : resources) {
    ASSERT_TRUE(builder.Add(r.path, std::vector<uint8_t>(r.bytes.begin(), r.bytes.end())).ok());
  }
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    std::vector<Progress> seen;
    // Appends without a lock, which relies on the operations never making two calls at the same
    // time.
    const ProgressCallback keep = [&seen](const Progress& now) {
      seen.push_back(now);
      return true;
    };
    {
      SCOPED_TRACE("Verify");
      VerifyOptions options;
      options.jobs = jobs;
      options.progress = keep;
      EXPECT_TRUE(Verify(*package, options).valid());
      ExpectProgress({{Activity::kVerifying, chunks, p.data.size()}}, seen);
    }
    seen.clear();
    {
      SCOPED_TRACE("Extract");
      ScopedTempDir dir;
      ExtractOptions options;
      options.directory = dir.path();
      options.base_name = "pack";
      options.jobs = jobs;
      options.progress = keep;
      EXPECT_TRUE(Extract(*package, options).ok());
      ExpectProgress({{Activity::kExtracting, resources.size(), resource_bytes}}, seen);
    }
    seen.clear();
    {
      SCOPED_TRACE("PackageBuilder");
      BuildOptions options;
      options.jobs = jobs;
      options.progress = keep;
      std::vector<uint8_t> toc;
      std::vector<uint8_t> data;
      EXPECT_TRUE(builder.WriteToMemory(&toc, &data, options).ok());
      // One run with two activities, so 52 + 52 = 104 reports. Measuring has no byte total yet;
      // packaging counts up to the size of the DATA, where Extract counts the resources' own
      // bytes.
      ExpectProgress({{Activity::kMeasuring, resources.size(), 0},
                      {Activity::kPackaging, resources.size(), p.data.size()}},
                     seen);
    }
  }
}

}  // namespace

}  // namespace morvale
