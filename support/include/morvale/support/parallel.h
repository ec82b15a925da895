// Work spread over threads whose results are taken in order: the engine of
// every operation that runs on several cores. Results are committed on the
// calling thread in index order, so what a run reports and writes does not
// depend on how many threads did the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "morvale/support/buffer.h"

namespace morvale {

// The number of threads a run uses when none is asked for: one per
// processor that the process may run on (at least 1).
unsigned DefaultJobCount();

struct OrderedWork {
  size_t count = 0;   // items 0 .. count - 1
  unsigned jobs = 1;  // threads that run `work`; 1 runs everything on the caller
  // The most items that may be taken ahead of the next commit, which bounds
  // what waits in memory; 0 means 4 per thread.
  size_t window = 0;
  // When not 0, the most bytes that items taken ahead of the next commit may
  // hold at once: weigh(i) runs first and says how many bytes item i will
  // hold from its work until its commit, and its work waits until they fit.
  // The item next in line to commit never waits, so an item larger than the
  // whole budget still goes through. Needs `weigh`.
  uint64_t byte_budget = 0;
  // Runs for each item before its work, on the same thread.
  std::function<uint64_t(size_t index)> weigh;
  // Runs for each item, on any thread, several at once. Items are taken in
  // increasing index order, so work(i) may wait for work(j) of any j < i
  // (with `independent`, of any j before i's block).
  std::function<void(size_t index)> work;
  // When set, a block of items [first, end) for which it returns true (none
  // of them waits for another of them) is spread over the threads: each
  // takes a run of neighbouring items while the others take runs further on,
  // so that neighbours, which often share something that allows one user at
  // a time (a directory, say), are not all worked on at once. Blocks hold
  // 64 items per thread (see WindowOf).
  std::function<bool(size_t first, size_t end)> independent;
  // Runs on the calling thread for each item in index order, once its work
  // has finished and the commit before it has run.
  std::function<void(size_t index)> commit;
  // When set, runs on the calling thread from time to time while it waits
  // (about ten times a second), e.g. to show progress.
  std::function<void()> idle;
};

// The most items that may be worked on from the next to be committed on,
// which a caller may use to keep results in WindowOf(run) slots, item i in
// slot i % WindowOf(run): `window`, or its default, grown to two blocks of
// 64 items per thread when `independent` is set.
size_t WindowOf(const OrderedWork& run);

// Runs `run` to the end. With one job (or at most one item) no thread is
// started: work(0), commit(0), work(1), commit(1), ... on the calling thread
// (each work after its weigh, when there is one).
void RunInOrder(const OrderedWork& run);

// Buffers of one size, each on a cache line, lent to the threads of a run and
// given back, so that a run holds one per thread at work rather than one per
// item.
class BufferPool {
 public:
  explicit BufferPool(size_t buffer_size) : buffer_size_(buffer_size) {}
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer of the pool's size, back in the pool when the lease goes.
  class Lease {
   public:
    Lease(BufferPool* pool, AlignedBytes buffer)
        : pool_(pool), buffer_(std::move(buffer)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_->GiveBack(std::move(buffer_)); }
    uint8_t* get() const { return buffer_.get(); }

   private:
    BufferPool* pool_;
    AlignedBytes buffer_;
  };

  // Safe to call from several threads at once.
  Lease Take();

 private:
  void GiveBack(AlignedBytes buffer);

  size_t buffer_size_;
  std::mutex mutex_;
  std::vector<AlignedBytes> free_;
};

}  // namespace morvale
