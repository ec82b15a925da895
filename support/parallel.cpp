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

unsigned DefaultJobCount() { return ProcessorCount(); }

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
  const size_t window = run.window != 0 ? run.window : 4 * threads;
  const bool budgeted = run.byte_budget != 0 && run.weigh;

  std::mutex mutex;
  std::condition_variable taken_cv;  // a worker may take the next item
  std::condition_variable done_cv;   // an item's work has finished
  std::vector<char> done(run.count, 0);
  // What each item taken ahead holds, by index modulo the window: at most
  // `window` items are between their take and their commit.
  std::vector<uint64_t> weights(window, 0);
  uint64_t bytes_held = 0;
  size_t next_to_take = 0;
  size_t next_to_commit = 0;

  auto worker = [&] {
    for (;;) {
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex);
        taken_cv.wait(lock, [&] {
          return next_to_take >= run.count || next_to_take < next_to_commit + window;
        });
        if (next_to_take >= run.count) return;
        index = next_to_take++;
      }
      const uint64_t weight = run.weigh ? run.weigh(index) : 0;
      if (budgeted) {
        std::unique_lock<std::mutex> lock(mutex);
        taken_cv.wait(lock, [&] {
          return index == next_to_commit ||
                 (bytes_held <= run.byte_budget && weight <= run.byte_budget - bytes_held);
        });
        bytes_held += weight;
        weights[index % window] = weight;
      }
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
      if (budgeted) bytes_held -= weights[next_to_commit % window];
      ++next_to_commit;
    }
    taken_cv.notify_all();
  }
  for (std::thread& thread : pool) thread.join();
}

BufferPool::Lease BufferPool::Take() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<uint8_t[]> buffer = std::move(free_.back());
      free_.pop_back();
      return Lease(this, std::move(buffer));
    }
  }
  return Lease(this, std::unique_ptr<uint8_t[]>(new uint8_t[buffer_size_]));
}

void BufferPool::GiveBack(std::unique_ptr<uint8_t[]> buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(buffer));
}

}  // namespace morvale
