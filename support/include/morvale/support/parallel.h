// Work spread over threads whose results are taken in order: the engine of
// every operation that runs on several cores. Results are committed on the
// calling thread in index order, so what a run reports and writes does not
// depend on how many threads did the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "morvale/cancel.h"

namespace morvale {

// The number of threads for a requested count: `requested`, or one per
// processor that the process may run on (at least 1) when it is 0.
unsigned ResolveJobCount(unsigned requested);

// The worker state of a run whose threads keep nothing of their own.
struct NoWorkerState {};

// What a run is, whatever its items hold.
struct OrderedShape {
  size_t count = 0;   // items 0 .. count - 1
  unsigned jobs = 1;  // threads, resolved (at least 1); 1 runs everything on the caller
  // The most items that may be taken ahead of the next commit, which bounds
  // what waits in memory; 0 means 4 per thread. With `independent` (and no
  // byte budget) it grows to two blocks of 64 items per thread.
  size_t window = 0;
  // When not 0, the most bytes that items taken ahead of the next commit may
  // hold at once: weigh runs first and says how many bytes the item will
  // hold from its work until its commit, and its work waits until they fit.
  // The item next in line to commit never waits, so an item larger than the
  // whole budget still goes through. Needs `weigh`. Items are then taken in
  // index order, even with `independent`: the item next in line is taken
  // before any later one can wait for bytes, so it is never left untaken
  // while every thread waits.
  uint64_t byte_budget = 0;
  // When set, a block of items [first, end) for which it returns true (none
  // of them waits for another of them) is spread over the threads: each
  // takes a run of 64 neighbouring items while the others take runs further
  // on, so that neighbours, which often share something that allows one user
  // at a time (a directory, say), are not all worked on at once. Blocks hold
  // 64 items per thread. Called for every whole block on the calling thread
  // before the run starts, never at the same time as a step of the run.
  std::function<bool(size_t first, size_t end)> independent;
  // When set and cancelled, no item is taken after that and nothing further
  // is committed; the items being worked on finish before the run returns.
  const CancelToken* cancel = nullptr;
};

// A run whose items keep their results in a `Slot` from their work until
// their commit, and whose threads each keep a `Worker` from item to item.
// The run makes both, each on cache lines of its own: a slot for each item
// that may be between its take and its commit, reused from item to item (an
// item finds its slot as the commit of an earlier item left it), and a
// worker state per thread.
template <typename Slot, typename Worker = NoWorkerState>
struct OrderedWork : OrderedShape {
  // Runs for each item before its work, on the same thread with the same
  // worker state, and returns the bytes the item will hold (see
  // byte_budget).
  std::function<uint64_t(size_t index, Slot& slot, Worker& worker)> weigh;
  // Runs for each item, on any thread, several at once. Items are taken in
  // increasing index order, so work(i) may wait for work(j) of any j < i
  // (with `independent`, of any j before i's block).
  std::function<void(size_t index, Slot& slot, Worker& worker)> work;
  // Runs on the calling thread for each item in index order, once its work
  // has finished and the commit before it has run.
  std::function<void(size_t index, Slot& slot)> commit;
};

// Runs `run`; true when every item was committed, false when it stopped at
// its cancel token. With one job (or at most one item) no thread is started:
// weigh(0), work(0), commit(0), weigh(1), ... on the calling thread. An
// exception from weigh, work or commit stops the run as a cancel does; once
// every thread has ended, the first one is thrown on the calling thread.
template <typename Slot, typename Worker>
bool RunInOrder(const OrderedWork<Slot, Worker>& run);

// What RunInOrder is made of: the engine, which knows items by number, and
// the slots and worker states that it hands to the steps.
namespace ordered_detail {

// Threads started (0: everything runs on the caller) and slots made.
struct Layout {
  unsigned threads = 0;
  size_t slots = 1;
};
Layout LayoutOf(const OrderedShape& shape, bool weighed);

class Steps {
 public:
  virtual uint64_t Weigh(size_t index, size_t slot, unsigned worker) = 0;
  virtual void Work(size_t index, size_t slot, unsigned worker) = 0;
  virtual void Commit(size_t index, size_t slot) = 0;

 protected:
  ~Steps() = default;
};

bool Run(const OrderedShape& shape, const Layout& layout, bool weighed, Steps* steps);

// Neighbouring slots and worker states are used by different threads at
// once: each on lines of its own, so that no cache line passes between them.
template <typename T>
struct alignas(64) OnLinesOfItsOwn {
  T value{};
};

template <typename Slot, typename Worker>
class StepsOf final : public Steps {
 public:
  StepsOf(const OrderedWork<Slot, Worker>& run, const Layout& layout)
      : run_(run),
        slots_(new OnLinesOfItsOwn<Slot>[layout.slots]),
        workers_(new OnLinesOfItsOwn<Worker>[layout.threads == 0 ? 1 : layout.threads]) {}

  uint64_t Weigh(size_t index, size_t slot, unsigned worker) override {
    return run_.weigh(index, slots_[slot].value, workers_[worker].value);
  }
  void Work(size_t index, size_t slot, unsigned worker) override {
    run_.work(index, slots_[slot].value, workers_[worker].value);
  }
  void Commit(size_t index, size_t slot) override { run_.commit(index, slots_[slot].value); }

 private:
  const OrderedWork<Slot, Worker>& run_;
  std::unique_ptr<OnLinesOfItsOwn<Slot>[]> slots_;
  std::unique_ptr<OnLinesOfItsOwn<Worker>[]> workers_;
};

}  // namespace ordered_detail

template <typename Slot, typename Worker>
bool RunInOrder(const OrderedWork<Slot, Worker>& run) {
  const bool weighed = static_cast<bool>(run.weigh);
  const ordered_detail::Layout layout = ordered_detail::LayoutOf(run, weighed);
  ordered_detail::StepsOf<Slot, Worker> steps(run, layout);
  return ordered_detail::Run(run, layout, weighed, &steps);
}

}  // namespace morvale
