// Ordered work: commits run in index order on the calling thread whatever the
// threads do, the window bounds what runs ahead, and one job starts no thread.
#include "morvale/support/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// Blocks whose items do not wait for each other are spread over the threads;
// the others go in index order, so that an item waiting for the one before
// it never waits for one that no thread has taken. Commits stay in order,
// and nothing runs a window or more ahead of the commits.
TEST(RunInOrder, SpreadsIndependentBlocksAndKeepsTheOthersInOrder) {
  const unsigned jobs = 4;
  const size_t count = 20 * 64 * jobs + 37;  // twenty blocks and a part
  OrderedWork run;
  run.count = count;
  run.jobs = jobs;
  // Items of the odd blocks wait for the item before them.
  auto chained = [&](size_t i) { return (i / (64 * jobs)) % 2 == 1; };
  run.independent = [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      if (chained(i)) return false;
    }
    return true;
  };
  const size_t window = WindowOf(run);
  EXPECT_GE(window, 2 * 64 * jobs);

  std::mutex mutex;
  std::condition_variable finished_cv;
  std::vector<char> finished(count, 0);
  std::vector<size_t> started;
  std::atomic<size_t> committed{0};
  std::atomic<bool> too_far_ahead{false};
  run.work = [&](size_t i) {
    if (i >= committed.load() + window) too_far_ahead = true;
    std::unique_lock<std::mutex> lock(mutex);
    started.push_back(i);
    if (chained(i) && i > 0) finished_cv.wait(lock, [&] { return finished[i - 1] != 0; });
    finished[i] = 1;
    finished_cv.notify_all();
  };
  std::vector<size_t> commits;
  run.commit = [&](size_t i) {
    commits.push_back(i);
    ++committed;
  };
  RunInOrder(run);

  ASSERT_EQ(count, commits.size());
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(i, commits[i]);
  EXPECT_FALSE(too_far_ahead.load());
  // Some item of a spread block started before a lower one of its block.
  bool spread = false;
  size_t highest = 0;
  for (size_t i : started) {
    if (i < highest && !chained(i) && i / (64 * jobs) == highest / (64 * jobs)) spread = true;
    highest = std::max(highest, i);
  }
  EXPECT_TRUE(spread);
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
