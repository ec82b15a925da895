// Ordered work over a pool of threads started for the run.
#include "morvale/support/parallel.h"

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

unsigned DefaultJobCount() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

size_t WindowOf(const OrderedWork& run) {
  const size_t threads = std::max<size_t>(1, std::min<size_t>(run.jobs, run.count));
  const size_t window = run.window != 0 ? run.window : 4 * threads;
  return run.independent && threads > 1 ? std::max(window, 2 * threads * kLaneItems) : window;
}

void RunInOrder(const OrderedWork& run) {
  const size_t threads = std::min<size_t>(run.jobs, run.count);
  if (threads <= 1) {
    for (size_t i = 0; i < run.count; ++i) {
      run.work(i);
      run.commit(i);
    }
    return;
  }
  // Spread blocks: `threads` lanes of kLaneItems neighbouring items each,
  // taken a step of every lane at a time.
  const size_t block = threads * kLaneItems;
  const size_t window = WindowOf(run);

  std::mutex mutex;
  std::condition_variable taken_cv;  // a worker may take the next item
  std::condition_variable done_cv;   // an item's work has finished
  std::vector<char> done(run.count, 0);
  size_t next_to_take = 0;   // how many items are taken
  size_t next_to_commit = 0;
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

  auto worker = [&] {
    for (;;) {
      size_t index;
      bool taken_all;
      {
        std::unique_lock<std::mutex> lock(mutex);
        taken_cv.wait(lock, [&] {
          return next_to_take >= run.count ||
                 item_at(next_to_take) < next_to_commit + window;
        });
        if (next_to_take >= run.count) return;
        index = item_at(next_to_take++);
        taken_all = next_to_take == run.count;
      }
      // Once every item is taken, the workers still waiting may end.
      if (taken_all) taken_cv.notify_all();
      run.work(index);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[index] = 1;
      }
      done_cv.notify_one();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t i = 0; i < threads; ++i) pool.emplace_back(worker);

  while (next_to_commit < run.count) {
    bool ready;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready = done_cv.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return done[next_to_commit] != 0; });
    }
    if (!ready) {
      if (run.idle) run.idle();
      continue;
    }
    run.commit(next_to_commit);
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++next_to_commit;
    }
    // One commit lets one more item be taken: waking every waiting worker
    // for it would cost a storm of wake-ups on many cores.
    taken_cv.notify_one();
  }
  for (std::thread& thread : pool) thread.join();
}

}  // namespace morvale
