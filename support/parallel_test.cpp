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

// Bytes held between an item's work and its commit stay within the budget,
// but for the item next in line to commit, which never waits: at most the
// budget and one item.
TEST(RunInOrder, TheByteBudgetBoundsWhatIsHeldAhead) {
  const struct {
    const char* name;
    std::vector<uint64_t> weights;
    uint64_t budget;
  } cases[] = {
      {"many small items", std::vector<uint64_t>(300, 10), 35},
      {"items larger than the budget", {5, 1000, 5, 5, 2000, 1, 1, 1, 999, 3}, 100},
      {"all larger than the budget", std::vector<uint64_t>(50, 500), 100},
      {"zero weights", std::vector<uint64_t>(100, 0), 1},
  };
  for (const auto& c : cases) {
    for (const unsigned jobs : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << jobs << " jobs");
      std::atomic<uint64_t> held{0};
      std::atomic<uint64_t> most_held{0};
      std::atomic<size_t> committed{0};
      std::vector<std::thread::id> weighed_on(c.weights.size());
      bool worked_where_weighed = true;
      std::mutex mutex;
      OrderedWork run;
      run.count = c.weights.size();
      run.jobs = jobs;
      run.byte_budget = c.budget;
      run.weigh = [&](size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        weighed_on[i] = std::this_thread::get_id();
        return c.weights[i];
      };
      run.work = [&](size_t i) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (weighed_on[i] != std::this_thread::get_id()) worked_where_weighed = false;
        }
        const uint64_t now = held += c.weights[i];
        uint64_t seen = most_held.load();
        while (now > seen && !most_held.compare_exchange_weak(seen, now)) {
        }
        if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      };
      run.commit = [&](size_t i) {
        held -= c.weights[i];
        ++committed;
      };
      RunInOrder(run);
      EXPECT_EQ(c.weights.size(), committed.load());
      EXPECT_TRUE(worked_where_weighed);
      const uint64_t largest = *std::max_element(c.weights.begin(), c.weights.end());
      const uint64_t smallest = *std::min_element(c.weights.begin(), c.weights.end());
      EXPECT_LE(most_held.load(), c.budget + largest);
      if (smallest > c.budget) {
        EXPECT_LE(most_held.load(), largest) << "one at a time";
      }
    }
  }
}

TEST(BufferPool, LendsOnePerConcurrentUserAndReusesThem) {
  BufferPool pool(64);
  std::vector<uint8_t*> first;
  {
    const BufferPool::Lease a = pool.Take();
    const BufferPool::Lease b = pool.Take();
    EXPECT_NE(a.get(), b.get());
    first = {a.get(), b.get()};
    a.get()[63] = 1;  // the whole size is there
  }
  const BufferPool::Lease again = pool.Take();
  EXPECT_TRUE(again.get() == first[0] || again.get() == first[1]);
  for (uint8_t* buffer : first) {
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer) % kBufferAlignment);
  }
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
