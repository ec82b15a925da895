// Ordered work: commits run in index order on the calling thread whatever the
// threads do, the window bounds what runs ahead, and one job starts no thread.
#include "morvale/support/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace morvale {

namespace {

TEST(RunInOrder, CommitsInIndexOrderOnTheCallingThread) {
  for (unsigned jobs : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(jobs);
    const size_t count = 500;
    std::vector<int> results(count, -1);
    std::vector<size_t> committed;
    const std::thread::id caller = std::this_thread::get_id();
    bool commits_on_caller = true;
    OrderedWork run;
    run.count = count;
    run.jobs = jobs;
    run.work = [&](size_t i) {
      // Later items often finish first.
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      results[i] = static_cast<int>(i * 3);
    };
    run.commit = [&](size_t i) {
      if (std::this_thread::get_id() != caller) commits_on_caller = false;
      EXPECT_EQ(static_cast<int>(i * 3), results[i]);
      committed.push_back(i);
    };
    RunInOrder(run);
    ASSERT_EQ(count, committed.size());
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(i, committed[i]);
    EXPECT_TRUE(commits_on_caller);
  }
}

TEST(RunInOrder, OneJobRunsWorkAndCommitInTurnOnTheCaller) {
  std::vector<std::string> trace;
  const std::thread::id caller = std::this_thread::get_id();
  OrderedWork run;
  run.count = 3;
  run.jobs = 1;
  run.work = [&](size_t i) {
    EXPECT_EQ(caller, std::this_thread::get_id());
    trace.push_back("w" + std::to_string(i));
  };
  run.commit = [&](size_t i) { trace.push_back("c" + std::to_string(i)); };
  RunInOrder(run);
  EXPECT_EQ((std::vector<std::string>{"w0", "c0", "w1", "c1", "w2", "c2"}), trace);
}

TEST(RunInOrder, TheWindowBoundsWorkAheadOfTheCommits) {
  std::atomic<size_t> committed{0};
  std::atomic<size_t> furthest_ahead{0};
  OrderedWork run;
  run.count = 200;
  run.jobs = 8;
  run.window = 5;
  run.work = [&](size_t i) {
    const size_t ahead = i - committed.load();
    size_t seen = furthest_ahead.load();
    while (ahead > seen && !furthest_ahead.compare_exchange_weak(seen, ahead)) {
    }
  };
  run.commit = [&](size_t) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    ++committed;
  };
  RunInOrder(run);
  EXPECT_EQ(200u, committed.load());
  EXPECT_LT(furthest_ahead.load(), 5u);
}

TEST(RunInOrder, IdleRunsWhileTheCallerWaits) {
  int idle_calls = 0;
  OrderedWork run;
  run.count = 2;
  run.jobs = 2;
  run.work = [](size_t i) {
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(350));
  };
  run.commit = [](size_t) {};
  run.idle = [&] { ++idle_calls; };
  RunInOrder(run);
  EXPECT_GE(idle_calls, 2);
}

TEST(RunInOrder, NoItems) {
  OrderedWork run;
  run.jobs = 4;
  run.work = [](size_t) { FAIL(); };
  run.commit = [](size_t) { FAIL(); };
  RunInOrder(run);
}

}  // namespace

}  // namespace morvale
