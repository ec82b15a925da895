// Ordered work over a pool of threads started for the run.
#include "morvale/support/parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace morvale {

unsigned DefaultJobCount() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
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
  const size_t window = run.window != 0 ? run.window : 4 * threads;

  std::mutex mutex;
  std::condition_variable taken_cv;  // a worker may take the next item
  std::condition_variable done_cv;   // an item's work has finished
  std::vector<char> done(run.count, 0);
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
    taken_cv.notify_all();
  }
  for (std::thread& thread : pool) thread.join();
}

}  // namespace morvale
