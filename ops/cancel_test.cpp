// Stopping the operations from outside: a cancel token set while they run,
// here from their progress, on one thread and on several. Each stops soon,
// returns false and leaves what a stopped run must: no listing after an
// extraction, the earlier package and no temporary after packaging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvale/ops/extract.h"
#include "morvale/ops/list.h"
#include "morvale/builder.h"
#include "morvale/ops/verify.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// A reporter that cancels `token` once an operation's progress has counted
// `after` records, and counts how many more it reports after that.
struct CancellingReporter {
  CancellingReporter(CancelToken* token, uint64_t after) {
    reporter.message = [this](std::string_view message) { messages += message; };
    reporter.progress = [this, token, after](const Progress& progress) {
      if (token->cancelled()) ++steps_after_cancel;
      if (progress.records_done >= after) token->Cancel();
    };
  }
  Reporter reporter;
  std::string messages;
  uint64_t steps_after_cancel = 0;
};

std::vector<TestResource> ManySmallResources(int count) {
  std::vector<TestResource> resources;
  for (int i = 0; i < count; ++i) {
    resources.push_back(Resource("dir" + std::to_string(i % 7) + "/r" + std::to_string(i), 100 + i));
  }
  return resources;
}

const unsigned kJobs[] = {1, 8};

TEST(CancelTest, ExtractionStopsAndLeavesNoListing) {
  const TestPackage package = BuildTestPackage(ManySmallResources(3000), false);
  for (const unsigned jobs : kJobs) {
    SCOPED_TRACE(jobs);
    ScopedTempDir dir;
    ASSERT_TRUE(MakeDir(dir.Join("out")));
    ASSERT_TRUE(WriteBytes(dir.Join("out/pack.toc.data.csv"), std::string("earlier listing\n")));
    CancelToken token;
    CancellingReporter cancelling(&token, 100);
    const DataSource data = MemorySource(package.data.data(), uint32_t(package.data.size()));
    EXPECT_FALSE(ExtractResourcePackage(cancelling.reporter, package.toc.data(),
                                        uint32_t(package.toc.size()), &data,
                                        Wide(dir.Join("out/")).c_str(), L"pack", jobs,
                                        FileIdentity(), nullptr, SystemFileSystem(), &token));
    EXPECT_EQ("", cancelling.messages);
    // The records in hand were finished: far fewer than all came after.
    EXPECT_LT(cancelling.steps_after_cancel, 600u);
    std::vector<std::string> tree = ListTree(dir.Join("out"));
    EXPECT_LT(tree.size(), 3000u);
    for (const std::string& entry : tree) {
      EXPECT_EQ(0u, entry.rfind("pack/", 0)) << "besides the resources: " << entry;
    }
  }
}

TEST(CancelTest, PackagingStopsAndReplacesNothing) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.path(), "pack", ManySmallResources(3000)));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), std::string("earlier toc")));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), std::string("earlier data")));
  const std::vector<std::string> before = ListTree(dir.path());
  for (const unsigned jobs : kJobs) {
    SCOPED_TRACE(jobs);
    for (const uint64_t after : {uint64_t{100}, uint64_t{2999}}) {
      SCOPED_TRACE(after);
      CancelToken token;
      CancellingReporter cancelling(&token, after);
      BuildOptions options;
      options.jobs = jobs;
      options.cancel = &token;
      options.messages = MessagesTo(cancelling.reporter);
      options.progress = ProgressTo(cancelling.reporter);
      EXPECT_FALSE(PackageListing(dir.Join("pack.toc.data.csv"), options).ok());
      EXPECT_EQ("", cancelling.messages);
      EXPECT_EQ("earlier toc", ReadBytes(dir.Join("pack.toc")));
      EXPECT_EQ("earlier data", ReadBytes(dir.Join("pack.data")));
      EXPECT_EQ(before, ListTree(dir.path())) << "a temporary or the lock stayed";
    }
  }
}

TEST(CancelTest, CheckAndListingStop) {
  const TestPackage package = BuildTestPackage(
      {Resource("a", 40 * 0x50000), Resource("b", 3)}, true);
  const DataSource data = MemorySource(package.data.data(), uint32_t(package.data.size()));
  for (const unsigned jobs : kJobs) {
    SCOPED_TRACE(jobs);
    CancelToken token;
    CancellingReporter cancelling(&token, 3);
    EXPECT_FALSE(VerifyResourcePackage(cancelling.reporter, package.toc.data(),
                                       uint32_t(package.toc.size()), &data, true, jobs,
                                       BuiltinKeys(), &token));
    EXPECT_EQ("", cancelling.messages);
    EXPECT_LT(cancelling.steps_after_cancel, 20u);

    // A token cancelled before the listing starts lists nothing.
    CancelToken cancelled;
    cancelled.Cancel();
    MessageCapture capture;
    EXPECT_FALSE(ListResourcePackage(capture.reporter(), package.toc.data(),
                                     uint32_t(package.toc.size()), &data, jobs, nullptr,
                                     &cancelled));
    EXPECT_EQ("", capture.text());
  }
}

}  // namespace

}  // namespace morvale
