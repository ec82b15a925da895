// Ordered work over a pool of threads started for the run.
#include "morvale/support/parallel.h"

#include "morvale/support/platform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace morvale {

namespace {

// Neighbouring items one thread takes in a row from a spread block.
constexpr size_t kLaneItems = 64;

}  // namespace

unsigned DefaultJobCount() { return ProcessorCount(); }

size_t WindowOf(const OrderedWork& run) {
  const size_t threads = std::max<size_t>(1, std::min<size_t>(run.jobs, run.count));
  const size_t window = run.window != 0 ? run.window : 4 * threads;
  return run.independent && threads > 1 ? std::max(window, 2 * threads * kLaneItems) : window;
}

void RunInOrder(const OrderedWork& run) {
  const size_t threads = std::min<size_t>(run.jobs, run.count);
  if (threads <= 1) {
    for (size_t i = 0; i < run.count; ++i) {
      if (run.weigh) run.weigh(i);
      run.work(i);
      run.commit(i);
    }
    return;
  }
  const size_t window = WindowOf(run);
  const bool budgeted = run.byte_budget != 0 && run.weigh;

  std::mutex mutex;
  std::condition_variable window_cv;  // the window has room for one more item
  std::condition_variable budget_cv;  // bytes were given back, or the next in line changed
  std::condition_variable done_cv;    // the item next in line has finished its work
  std::vector<char> done(run.count, 0);
  // What each item taken ahead holds, by index modulo the window: at most
  // `window` items are between their take and their commit.
  std::vector<uint64_t> weights(window, 0);
  uint64_t bytes_held = 0;
  size_t budget_waiters = 0;
  size_t next_to_take = 0;  // how many items are taken
  size_t next_to_commit = 0;

  // Spread blocks: `threads` lanes of kLaneItems neighbouring items each,
  // taken a step of every lane at a time.
  const size_t block = threads * kLaneItems;
  size_t spread_block = SIZE_MAX;  // the block known to be spread, if any
  size_t plain_block = SIZE_MAX;   // the block known to go in index order
  // The item taken as the `taken`-th, from 0: in index order, except inside
  // whole blocks whose items do not wait for each other.
  auto item_at = [&](size_t taken) {
    if (!run.independent) return taken;
    const size_t number = taken / block;
    const size_t first = number * block;
    if (first + block > run.count || number == plain_block) return taken;
    if (number != spread_block) {
      if (!run.independent(first, first + block)) {
        plain_block = number;
        return taken;
      }
      spread_block = number;
    }
    const size_t within = taken - first;
    return first + (within % threads) * kLaneItems + within / threads;
  };

  // Each wakes only the threads that can go on: a worker when the window
  // moves, the caller when the item it waits for is done. Waking them all
  // for every item costs more than the work once there are many threads.
  auto worker = [&] {
    for (;;) {
      size_t index;
      bool taken_all;
      {
        std::unique_lock<std::mutex> lock(mutex);
        window_cv.wait(lock, [&] {
          return next_to_take >= run.count || item_at(next_to_take) < next_to_commit + window;
        });
        if (next_to_take >= run.count) return;
        index = item_at(next_to_take++);
        taken_all = next_to_take == run.count;
      }
      // Once every item is taken, the workers still waiting may end.
      if (taken_all) window_cv.notify_all();
      const uint64_t weight = run.weigh ? run.weigh(index) : 0;
      if (budgeted) {
        std::unique_lock<std::mutex> lock(mutex);
        auto admitted = [&] {
          return index == next_to_commit ||
                 (bytes_held <= run.byte_budget && weight <= run.byte_budget - bytes_held);
        };
        if (!admitted()) {
          ++budget_waiters;
          budget_cv.wait(lock, admitted);
          --budget_waiters;
        }
        bytes_held += weight;
        weights[index % window] = weight;
      }
      run.work(index);
      bool next_in_line;
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[index] = 1;
        next_in_line = index == next_to_commit;
      }
      if (next_in_line) done_cv.notify_one();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t i = 0; i < threads; ++i) pool.emplace_back(worker);

  size_t committed = 0;  // the caller's copy of next_to_commit
  while (committed < run.count) {
    // Every item done in a row from the next one is committed in one go.
    size_t ready_end = committed;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (done_cv.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return done[committed] != 0; })) {
        while (ready_end < run.count && done[ready_end] != 0) ++ready_end;
      }
    }
    if (ready_end == committed) {
      if (run.idle) run.idle();
      continue;
    }
    uint64_t released = 0;
    for (size_t i = committed; i < ready_end; ++i) {
      run.commit(i);
      released += weights[i % window];
    }
    bool wake_budget_waiters;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (budgeted) bytes_held -= released;
      next_to_commit = ready_end;
      wake_budget_waiters = budget_waiters != 0;
    }
    if (ready_end - committed == 1) {
      window_cv.notify_one();
    } else {
      window_cv.notify_all();
    }
    if (wake_budget_waiters) budget_cv.notify_all();
    committed = ready_end;
  }
  for (std::thread& thread : pool) thread.join();
}

BufferPool::Lease BufferPool::Take() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      AlignedBytes buffer = std::move(free_.back());
      free_.pop_back();
      return Lease(this, std::move(buffer));
    }
  }
  return Lease(this, NewAlignedBytes(buffer_size_));
}

void BufferPool::GiveBack(AlignedBytes buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(buffer));
}

}  // namespace morvale
