// Ordered work: commits run in index order on the calling thread whatever the
// threads do, each item has its slot to itself from its weigh to its commit
// and each thread its own worker state, the window and the byte budget bound
// what runs ahead, and a cancel or an exception stops the run with every
// thread ended. Each run on threads is watched: the engine waits without
// timeouts, so a wake-up that is lost leaves it waiting, and the watchdog
// fails the tests within seconds instead of letting them hang.
#include "morvale/support/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "morvale/support/thread_limits.h"

namespace morvale {

namespace {

constexpr std::chrono::seconds kWatchdogLimit{10};

// Aborts the test program when it is not destroyed within kWatchdogLimit.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    ended_cv_.notify_one();
    thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_cv_.wait_for(lock, kWatchdogLimit, [&] { return ended_; })) return;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr,
                 "%s.%s: a run did not end within %lld s: it waits for a wake-up that "
                 "never came\n",
                 test->test_suite_name(), test->name(),
                 static_cast<long long>(kWatchdogLimit.count()));
    std::fflush(stderr);
    std::abort();
  }

  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  std::thread thread_;
};

template <typename Slot, typename Worker>
bool Watched(const OrderedWork<Slot, Worker>& run) {
  const Watchdog watchdog;
  return RunInOrder(run);
}

// Raises `*most` to `value` when it is larger.
void RaiseTo(std::atomic<uint64_t>* most, uint64_t value) {
  uint64_t seen = most->load();
  while (value > seen && !most->compare_exchange_weak(seen, value)) {
  }
}

// What an item leaves in its slot, and what a thread keeps in its state.
struct TracedSlot {
  bool held = false;  // from the item's weigh (or work) to its commit
  size_t index = 0;
  std::thread::id weighed_on;
};
struct TracedWorker {
  std::thread::id owner;
};

struct Shape {
  const char* name;
  size_t count;
  unsigned jobs;
  size_t window;    // 0: the default
  uint64_t budget;  // 0: none
  bool spread;
};

// Items of these weights, over and over, under a budget.
const uint64_t kWeights[] = {10, 60, 500, 10, 10, 60};

TEST(RunInOrder, CommitsInOrderWithEachItemsSlotAndEachThreadsState) {
  const Shape shapes[] = {
      {"one job", 300, 1, 0, 0, false},
      {"two jobs", 500, 2, 0, 0, false},
      {"seven jobs", 500, 7, 0, 0, false},
      {"more jobs than items", 5, 64, 0, 0, false},
      {"a window of one", 200, 8, 1, 0, false},
      {"a window of five", 300, 8, 5, 0, false},
      {"spread blocks", 8 * 64 * 4 + 37, 4, 0, 0, true},
      {"a spread window", 8 * 64 * 4 + 37, 4, 3, 0, true},
      {"a budget", 400, 8, 0, 100, false},
      {"a budget and a window", 400, 8, 3, 100, false},
      {"a budget with spreading", 8 * 64 * 3, 3, 0, 100, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<size_t> committed{0};
    std::atomic<uint64_t> held{0};
    std::atomic<uint64_t> most_held{0};
    std::atomic<bool> slot_shared{false};
    std::atomic<bool> worker_shared{false};
    std::atomic<bool> worked_elsewhere{false};
    std::atomic<bool> past_window{false};
    std::vector<size_t> commits;
    bool commits_on_caller = true;
    auto claim = [&](size_t i, TracedSlot& slot) {
      if (slot.held && slot.index == i) return;  // its weigh claimed it
      if (slot.held) slot_shared = true;
      slot.held = true;
      slot.index = i;
      slot.weighed_on = std::this_thread::get_id();
      // Spreading grows the window to two blocks.
      const bool grown = shape.spread && shape.budget == 0;
      if (shape.window != 0 && !grown && i >= committed.load() + shape.window) past_window = true;
    };
    auto own = [&](TracedWorker& worker) {
      if (worker.owner == std::thread::id()) worker.owner = std::this_thread::get_id();
      if (worker.owner != std::this_thread::get_id()) worker_shared = true;
    };
    auto weight = [&](size_t i) { return shape.budget == 0 ? 0 : kWeights[i % 6]; };

    OrderedWork<TracedSlot, TracedWorker> run;
    run.count = shape.count;
    run.jobs = shape.jobs;
    run.window = shape.window;
    run.byte_budget = shape.budget;
    if (shape.spread) run.independent = [](size_t, size_t) { return true; };
    if (shape.budget != 0) {
      run.weigh = [&](size_t i, TracedSlot& slot, TracedWorker& worker) {
        own(worker);
        claim(i, slot);
        return weight(i);
      };
    }
    run.work = [&](size_t i, TracedSlot& slot, TracedWorker& worker) {
      own(worker);
      claim(i, slot);
      if (slot.weighed_on != std::this_thread::get_id()) worked_elsewhere = true;
      const uint64_t now = held += weight(i);
      RaiseTo(&most_held, now);
      // Later items often finish first.
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    run.commit = [&](size_t i, TracedSlot& slot) {
      if (std::this_thread::get_id() != caller) commits_on_caller = false;
      if (!slot.held || slot.index != i) slot_shared = true;
      slot.held = false;
      held -= weight(i);
      commits.push_back(i);
      ++committed;
    };
    EXPECT_TRUE(Watched(run));

    ASSERT_EQ(shape.count, commits.size());
    for (size_t i = 0; i < shape.count; ++i) ASSERT_EQ(i, commits[i]);
    EXPECT_TRUE(commits_on_caller);
    EXPECT_FALSE(slot_shared.load());
    EXPECT_FALSE(worker_shared.load());
    EXPECT_FALSE(worked_elsewhere.load());
    EXPECT_FALSE(past_window.load());
    if (shape.budget != 0) {
      EXPECT_LE(most_held.load(), shape.budget + 500);
    }
  }
}

TEST(RunInOrder, OneJobOrOneItemRunsEachItemToItsCommitOnTheCaller) {
  const struct {
    size_t count;
    unsigned jobs;
    const char* trace;
  } cases[] = {
      {3, 1, "w0 k0 c0 w1 k1 c1 w2 k2 c2 "},
      {1, 8, "w0 k0 c0 "},
      {0, 8, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.jobs << " jobs");
    std::string trace;
    bool on_caller = true;
    const std::thread::id caller = std::this_thread::get_id();
    auto note = [&](char step, size_t i) {
      if (std::this_thread::get_id() != caller) on_caller = false;
      trace += step + std::to_string(i) + " ";
    };
    OrderedWork<int> run;
    run.count = c.count;
    run.jobs = c.jobs;
    run.byte_budget = 1;
    run.weigh = [&](size_t i, int&, NoWorkerState&) {
      note('w', i);
      return uint64_t{1000};
    };
    run.work = [&](size_t i, int&, NoWorkerState&) { note('k', i); };
    run.commit = [&](size_t i, int&) { note('c', i); };
    EXPECT_TRUE(RunInOrder(run));
    EXPECT_EQ(c.trace, trace);
    EXPECT_TRUE(on_caller);
  }
}

// Blocks whose items do not wait for each other are spread over the threads;
// the others go in index order, so that an item waiting for the one before
// it never waits for one that no thread has taken. Nothing runs more than two
// blocks ahead of the commits.
TEST(RunInOrder, SpreadsIndependentBlocksAndKeepsTheOthersInOrder) {
  const unsigned jobs = 4;
  const size_t block = 64 * jobs;
  const size_t count = 20 * block + 37;  // twenty blocks and a part
  // Items of the odd blocks wait for the item before them.
  auto chained = [&](size_t i) { return (i / block) % 2 == 1; };
  std::mutex mutex;
  std::condition_variable finished_cv;
  std::vector<char> finished(count, 0);
  std::vector<size_t> started;
  std::atomic<size_t> committed{0};
  std::atomic<bool> too_far_ahead{false};
  std::vector<size_t> commits;

  // The blocks are asked about on the calling thread before any work.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<size_t> works_begun{0};
  std::atomic<bool> asked_during_the_run{false};

  OrderedWork<size_t> run;
  run.count = count;
  run.jobs = jobs;
  run.independent = [&](size_t first, size_t end) {
    if (works_begun.load() != 0 || std::this_thread::get_id() != caller) {
      asked_during_the_run = true;
    }
    for (size_t i = first; i < end; ++i) {
      if (chained(i)) return false;
    }
    return true;
  };
  run.work = [&](size_t i, size_t& slot, NoWorkerState&) {
    ++works_begun;
    if (i >= committed.load() + 2 * block) too_far_ahead = true;
    slot = i;
    std::unique_lock<std::mutex> lock(mutex);
    started.push_back(i);
    if (chained(i) && i > 0) finished_cv.wait(lock, [&] { return finished[i - 1] != 0; });
    finished[i] = 1;
    finished_cv.notify_all();
  };
  run.commit = [&](size_t i, size_t& slot) {
    EXPECT_EQ(i, slot);
    commits.push_back(i);
    ++committed;
  };
  EXPECT_TRUE(Watched(run));

  ASSERT_EQ(count, commits.size());
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(i, commits[i]);
  EXPECT_FALSE(too_far_ahead.load());
  EXPECT_FALSE(asked_during_the_run.load());
  // Some item of a spread block started before a lower one of its block.
  bool spread = false;
  size_t highest = 0;
  for (size_t i : started) {
    if (i < highest && !chained(i) && i / block == highest / block) spread = true;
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
      size_t committed = 0;
      OrderedWork<uint64_t> run;
      run.count = c.weights.size();
      run.jobs = jobs;
      run.byte_budget = c.budget;
      run.weigh = [&](size_t i, uint64_t&, NoWorkerState&) { return c.weights[i]; };
      run.work = [&](size_t i, uint64_t& slot, NoWorkerState&) {
        slot = c.weights[i];
        RaiseTo(&most_held, held += slot);
        if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      };
      run.commit = [&](size_t, uint64_t& slot) {
        held -= slot;
        ++committed;
      };
      EXPECT_TRUE(Watched(run));
      EXPECT_EQ(c.weights.size(), committed);
      const uint64_t largest = *std::max_element(c.weights.begin(), c.weights.end());
      const uint64_t smallest = *std::min_element(c.weights.begin(), c.weights.end());
      EXPECT_LE(most_held.load(), c.budget + largest);
      if (smallest > c.budget) {
        EXPECT_LE(most_held.load(), largest) << "one at a time";
      }
    }
  }
}

// With spreading, the item next in line could be left untaken while every
// thread waits for bytes held by items after it. Under a budget the run
// takes items in index order, so it goes through, and the budget holds.
TEST(RunInOrder, ABudgetWithSpreadingNeitherHangsNorOverspends) {
  const struct {
    unsigned jobs;
    size_t count;
    uint64_t budget;
  } cases[] = {{2, 256, 100}, {3, 256, 100}, {8, 1000, 100}, {2, 1000, 600}, {16, 1024, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.jobs << " jobs, " << c.count << " items, budget "
                                    << c.budget);
    std::atomic<uint64_t> held{0};
    std::atomic<uint64_t> most_held{0};
    size_t next = 0;
    bool in_order = true;
    OrderedWork<uint64_t> run;
    run.count = c.count;
    run.jobs = c.jobs;
    run.byte_budget = c.budget;
    run.independent = [](size_t, size_t) { return true; };
    run.weigh = [&](size_t i, uint64_t& slot, NoWorkerState&) {
      slot = kWeights[(i * 7) % 6];
      return slot;
    };
    run.work = [&](size_t, uint64_t& slot, NoWorkerState&) { RaiseTo(&most_held, held += slot); };
    run.commit = [&](size_t i, uint64_t& slot) {
      held -= slot;
      if (i != next++) in_order = false;
    };
    EXPECT_TRUE(Watched(run));
    EXPECT_EQ(c.count, next);
    EXPECT_TRUE(in_order);
    EXPECT_LE(most_held.load(), c.budget + 500);
  }
}

// Runs that wait at every step: for room in a window of one, for bytes of a
// budget of one, for commits that are slower than the work and for work that
// is slower than the commits. Each wait is ended only by another step's
// wake-up; one that is not sent stops the run, and the watchdog fails it.
TEST(RunInOrder, EveryWaitIsWokenWithoutATimeout) {
  const struct {
    const char* name;
    unsigned jobs;
    size_t window;
    uint64_t budget;
    bool spread;
    bool slow_commits;
  } cases[] = {
      {"a window of one", 8, 1, 0, false, false},
      {"a window of two", 3, 2, 0, false, true},
      {"a budget of one", 8, 0, 1, false, false},
      {"a budget with slow commits", 4, 0, 2, false, true},
      {"spread blocks", 8, 0, 0, true, false},
      {"spread blocks, slow commits", 2, 0, 0, true, true},
      {"many threads", 32, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t committed = 0;
    OrderedWork<char> run;
    run.count = 3000;
    run.jobs = c.jobs;
    run.window = c.window;
    run.byte_budget = c.budget;
    if (c.spread) run.independent = [](size_t, size_t) { return true; };
    if (c.budget != 0) run.weigh = [](size_t, char&, NoWorkerState&) { return uint64_t{1}; };
    run.work = [&](size_t i, char&, NoWorkerState&) {
      if (!c.slow_commits && i % 64 == 0) std::this_thread::yield();
    };
    run.commit = [&](size_t i, char&) {
      if (c.slow_commits && i % 16 == 0) std::this_thread::yield();
      ++committed;
    };
    EXPECT_TRUE(Watched(run));
    EXPECT_EQ(3000u, committed);
  }
}

// Once the token is cancelled no item is taken and nothing is committed; the
// items being worked on finish before the run returns false. Cancelled from a
// commit, from a piece of work and from a thread outside the run.
TEST(RunInOrder, ACancelStopsTakingAndCommittingAndLetsTheWorkInHandFinish) {
  enum class From { kCommit, kWork, kOutside };
  const size_t count = 20000;
  const size_t at = 40;
  for (const From from : {From::kCommit, From::kWork, From::kOutside}) {
    for (const unsigned jobs : {1u, 2u, 8u}) {
      if (from == From::kOutside && jobs == 1) continue;  // the caller is busy working
      SCOPED_TRACE(testing::Message() << "from " << static_cast<int>(from) << ", " << jobs
                                      << " jobs");
      CancelToken token;
      std::atomic<size_t> started{0};
      std::atomic<size_t> ended{0};
      std::atomic<size_t> started_after_cancel{0};
      std::atomic<size_t> committed{0};
      size_t commits_after_cancel = 0;
      size_t next = 0;
      bool in_order = true;
      OrderedWork<char> run;
      run.count = count;
      run.jobs = jobs;
      run.cancel = &token;
      run.work = [&](size_t i, char&, NoWorkerState&) {
        if (token.cancelled()) ++started_after_cancel;
        ++started;
        if (from == From::kWork && i == at) token.Cancel();
        // The run cannot end before the thread outside cancels it.
        while (from == From::kOutside && i >= 2 * at && !token.cancelled()) {
          std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        ++ended;
      };
      run.commit = [&](size_t i, char&) {
        if (token.cancelled()) ++commits_after_cancel;
        if (i != next++) in_order = false;
        if (from == From::kCommit && i == at) token.Cancel();
        ++committed;
      };
      std::thread outside;
      if (from == From::kOutside) {
        outside = std::thread([&] {
          while (committed.load() < at) std::this_thread::yield();
          token.Cancel();
        });
      }
      EXPECT_FALSE(Watched(run));
      if (outside.joinable()) outside.join();

      EXPECT_TRUE(in_order);
      EXPECT_EQ(started.load(), ended.load()) << "every piece of work begun has ended";
      EXPECT_LT(committed.load(), count);
      // Items taken before the cancel may begin after it, one per thread.
      EXPECT_LE(started_after_cancel.load(), jobs);
      if (from == From::kCommit) {
        EXPECT_EQ(at + 1, committed.load());
        EXPECT_EQ(0u, commits_after_cancel);
      } else if (jobs == 1) {
        // On the caller alone the item whose work saw the cancel is not
        // committed either.
        EXPECT_EQ(at, committed.load());
        EXPECT_EQ(0u, commits_after_cancel);
      } else {
        // The commits may have seen the token just before it was cancelled.
        EXPECT_LE(commits_after_cancel, 1u);
      }
      if (jobs == 1) {
        EXPECT_EQ(at + 1, started.load());
      }
    }
  }
}

TEST(RunInOrder, ACancelBeforeTheRunTakesNothing) {
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    CancelToken token;
    token.Cancel();
    std::atomic<size_t> calls{0};
    OrderedWork<char> run;
    run.count = 100;
    run.jobs = jobs;
    run.cancel = &token;
    run.work = [&](size_t, char&, NoWorkerState&) { ++calls; };
    run.commit = [&](size_t, char&) { ++calls; };
    EXPECT_FALSE(Watched(run));
    EXPECT_EQ(0u, calls.load());
  }
}

// An exception from a step on any thread stops the run: nothing is committed
// after it, every thread has ended when RunInOrder returns, and the exception
// comes out on the calling thread.
TEST(RunInOrder, AnExceptionOfAStepStopsTheRunAndComesOutOnTheCaller) {
  enum class Step { kWeigh, kWork, kCommit };
  const char* const names[] = {"weigh", "work", "commit"};
  const size_t at = 37;
  for (const Step step : {Step::kWeigh, Step::kWork, Step::kCommit}) {
    for (const unsigned jobs : {1u, 8u}) {
      const std::string expected = names[static_cast<int>(step)] + std::string(" 37");
      SCOPED_TRACE(testing::Message() << expected << ", " << jobs << " jobs");
      std::atomic<size_t> started{0};
      std::atomic<size_t> ended{0};
      std::atomic<bool> returned{false};
      std::atomic<bool> ran_after_return{false};
      std::vector<size_t> commits;
      auto maybe_throw = [&](Step here, size_t i) {
        if (returned) ran_after_return = true;
        if (here == step && i == at) throw std::runtime_error(expected);
      };
      OrderedWork<char> run;
      run.count = 5000;
      run.jobs = jobs;
      run.byte_budget = 2;  // threads wait for bytes when the run stops
      run.weigh = [&](size_t i, char&, NoWorkerState&) {
        maybe_throw(Step::kWeigh, i);
        return uint64_t{1};
      };
      run.work = [&](size_t i, char&, NoWorkerState&) {
        ++started;
        struct Ended {
          std::atomic<size_t>& ended;
          ~Ended() { ++ended; }
        } counted{ended};
        maybe_throw(Step::kWork, i);
        if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
      };
      run.commit = [&](size_t i, char&) {
        maybe_throw(Step::kCommit, i);
        commits.push_back(i);
      };
      try {
        Watched(run);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(expected, error.what());
      }
      returned = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_FALSE(ran_after_return.load());
      EXPECT_EQ(started.load(), ended.load());
      ASSERT_LE(commits.size(), at);
      for (size_t i = 0; i < commits.size(); ++i) EXPECT_EQ(i, commits[i]);
      if (step == Step::kCommit || jobs == 1) {
        EXPECT_EQ(at, commits.size());
      }
    }
  }
}

TEST(ResolveJobCount, ZeroIsOnePerProcessorAndACountIsItself) {
  EXPECT_EQ(ProcessorCount(), ResolveJobCount(0));
  EXPECT_GE(ResolveJobCount(0), 1u);
  EXPECT_EQ(1u, ResolveJobCount(1));
  EXPECT_EQ(12u, ResolveJobCount(12));
}

TEST(RunInOrderDeathTest, RefusesAJobCountThatIsNotResolved) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OrderedWork<char> run;
  run.count = 10;
  run.jobs = 0;
  run.work = [](size_t, char&, NoWorkerState&) {};
  run.commit = [](size_t, char&) {};
  EXPECT_DEATH(RunInOrder(run), "check failed: shape.jobs >= 1");
}

}  // namespace

}  // namespace morvale
