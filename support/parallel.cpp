// Ordered work over a pool of threads started for the run. The workers take
// items, wait for bytes where there is a budget, work and finish them; the
// calling thread commits them in index order. Every wait is on a condition
// that a step of the run makes true and then signals, and none has a
// timeout: a wake-up that is not sent leaves the run waiting, which the
// tests catch, instead of slowing it down unseen.
#include "morvale/support/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "check.h"
#include "morvale/support/mutex.h"
#include "morvale/support/thread_limits.h"

namespace morvale {

namespace ordered_detail {

namespace {

// Neighbouring items one thread takes in a row from a spread block.
constexpr size_t kLaneItems = 64;

// Where an item's slot is between its take and its commit.
enum class SlotState : uint8_t { kFree, kTaken, kDone };

bool Budgeted(const OrderedShape& shape) { return shape.byte_budget != 0; }
bool Spread(const OrderedShape& shape) { return shape.independent && !Budgeted(shape); }

class Engine {
 public:
  Engine(const OrderedShape& shape, const Layout& layout, bool weighed, Steps* steps)
      : count_(shape.count),
        threads_(layout.threads),
        window_(layout.slots),
        budget_(shape.byte_budget),
        weighed_(weighed),
        spread_(Spread(shape)),
        block_(size_t{layout.threads} * kLaneItems),
        spread_blocks_(SpreadBlocks(shape)),
        cancel_(shape.cancel),
        steps_(steps),
        slots_(layout.slots, SlotState::kFree),
        weights_(layout.slots, 0) {}

  // Starts the workers, commits every item (or until the run stops) and
  // ends them; rethrows the first exception of any step.
  bool Run() MORVALE_EXCLUDES(mutex_);

 private:
  // One worker's loop: take, (weigh, admit,) work, finish, until nothing is
  // left to take or the run stops.
  void Serve(unsigned worker) MORVALE_EXCLUDES(mutex_);
  // Takes the next item once it lies inside the window; false when every
  // item is taken or the run stops.
  bool Take(size_t* index) MORVALE_EXCLUDES(mutex_);
  // Waits until `weight` more bytes fit in the budget, unless the item is
  // next in line or the run stops, and then holds them for the item.
  void Admit(size_t index, uint64_t weight) MORVALE_EXCLUDES(mutex_);
  // Marks the item's work done.
  void Finish(size_t index) MORVALE_EXCLUDES(mutex_);
  // Commits on the calling thread, in index order, until all are committed
  // or the run stops.
  void CommitInOrder() MORVALE_EXCLUDES(mutex_);
  // Waits until item `next` is done; returns the end of the run of done
  // items from it, or `next` when the run stops.
  size_t WaitReady(size_t next) MORVALE_EXCLUDES(mutex_);
  // Items [first, end) are committed: their slots and bytes are free again.
  void Release(size_t first, size_t end) MORVALE_EXCLUDES(mutex_);

  // Stops the run, keeping `error` if it is the first; wakes every waiter.
  void Stop(std::exception_ptr error) MORVALE_EXCLUDES(mutex_);
  void StopLocked(std::exception_ptr error) MORVALE_REQUIRES(mutex_);
  // True once the run stops; a cancelled token stops it here.
  bool StopRequested() MORVALE_REQUIRES(mutex_);
  // The same, outside the lock, for the commits.
  bool Stopping() MORVALE_EXCLUDES(mutex_);

  // For each whole block of a spread run, whether its items are spread over
  // the threads: what `independent` says of it, asked on the calling thread
  // before any worker starts, so that the callback never runs under the
  // engine's lock or at the same time as the work.
  std::vector<char> SpreadBlocks(const OrderedShape& shape) const {
    std::vector<char> spread;
    if (!spread_) return spread;
    spread.resize(count_ / block_);
    for (size_t number = 0; number < spread.size(); ++number) {
      spread[number] = shape.independent(number * block_, (number + 1) * block_) ? 1 : 0;
    }
    return spread;
  }

  // The item taken as the `position`-th, from 0: in index order, except
  // inside whole blocks whose items do not wait for each other.
  size_t ItemAt(size_t position) const;
  bool CanTake() MORVALE_REQUIRES(mutex_) {
    return taken_ < count_ && ItemAt(taken_) < next_to_commit_ + window_;
  }
  bool Fits(uint64_t weight) MORVALE_REQUIRES(mutex_) {
    return bytes_held_ <= budget_ && weight <= budget_ - bytes_held_;
  }
  size_t SlotOf(size_t index) const { return index % window_; }

  // The run's shape.
  const size_t count_;
  const unsigned threads_;
  const size_t window_;  // slots; every item taken lies below next_to_commit_ + window_
  const uint64_t budget_;
  const bool weighed_;
  const bool spread_;
  const size_t block_;  // items of a spread block
  const std::vector<char> spread_blocks_;  // by whole block: its items are spread
  const CancelToken* const cancel_;
  Steps* const steps_;

  Mutex mutex_;
  CondVar room_;      // the window has room, every item is taken, or the run stops
  CondVar admitted_;  // bytes were given back, the next in line changed, or the run stops
  CondVar ready_;     // the item next in line is done, or the run stops
  size_t taken_ MORVALE_GUARDED_BY(mutex_) = 0;  // items taken: positions of ItemAt
  size_t next_to_commit_ MORVALE_GUARDED_BY(mutex_) = 0;
  std::vector<SlotState> slots_ MORVALE_GUARDED_BY(mutex_);
  std::vector<uint64_t> weights_ MORVALE_GUARDED_BY(mutex_);  // what each slot's item holds
  uint64_t bytes_held_ MORVALE_GUARDED_BY(mutex_) = 0;
  // Who waits, so that each step wakes only threads that can go on: waking
  // them all for every item costs more than the work once there are many.
  size_t take_waiters_ MORVALE_GUARDED_BY(mutex_) = 0;
  size_t admit_waiters_ MORVALE_GUARDED_BY(mutex_) = 0;
  bool committer_waits_ MORVALE_GUARDED_BY(mutex_) = false;
  std::exception_ptr error_ MORVALE_GUARDED_BY(mutex_);
  // Set with mutex_ held, read without it by the commits.
  std::atomic<bool> stopping_{false};
};

bool Engine::Run() {
  std::vector<std::thread> workers;
  workers.reserve(threads_);
  try {
    for (unsigned worker = 0; worker < threads_; ++worker) {
      workers.emplace_back([this, worker] { Serve(worker); });
    }
    CommitInOrder();
  } catch (...) {
    Stop(std::current_exception());
  }
  // Every item is taken, or the run stops: each worker ends after its item.
  for (std::thread& worker : workers) worker.join();

  MutexLock lock(mutex_);
  if (error_) std::rethrow_exception(error_);
  const bool completed = next_to_commit_ == count_;
  if (completed) MORVALE_CHECK(bytes_held_ == 0);
  return completed;
}

void Engine::Serve(unsigned worker) {
  try {
    size_t index = 0;
    while (Take(&index)) {
      const size_t slot = SlotOf(index);
      const uint64_t weight = weighed_ ? steps_->Weigh(index, slot, worker) : 0;
      if (budget_ != 0) Admit(index, weight);
      steps_->Work(index, slot, worker);
      Finish(index);
    }
  } catch (...) {
    // The item stays unfinished: the stopped run commits nothing more.
    Stop(std::current_exception());
  }
}

bool Engine::Take(size_t* index) {
  bool wake_all;
  bool wake_one;
  {
    MutexLock lock(mutex_);
    while (!StopRequested() && !CanTake()) {
      if (taken_ == count_) return false;
      ++take_waiters_;
      room_.Wait(lock);
      --take_waiters_;
    }
    if (stopping_) return false;
    const size_t item = ItemAt(taken_++);
    MORVALE_CHECK(item >= next_to_commit_ && item < next_to_commit_ + window_);
    MORVALE_CHECK(slots_[SlotOf(item)] == SlotState::kFree);
    slots_[SlotOf(item)] = SlotState::kTaken;
    *index = item;
    // The waiters end once everything is taken. A commit makes room for
    // one more item, which this take used up, but in a spread block the
    // next item may lie inside the window as well: then another waiter goes
    // on. (Waking one in index order would only wake it to wait again.)
    wake_all = take_waiters_ != 0 && taken_ == count_;
    wake_one = spread_ && take_waiters_ != 0 && CanTake();
  }
  if (wake_all) {
    room_.NotifyAll();
  } else if (wake_one) {
    room_.NotifyOne();
  }
  return true;
}

void Engine::Admit(size_t index, uint64_t weight) {
  MutexLock lock(mutex_);
  // Taken in index order, so the item next in line is taken: it is worked
  // on, or is admitted here without waiting. Some item always goes on.
  MORVALE_CHECK(!spread_ && index < taken_ && next_to_commit_ <= index);
  // A stopped run admits at once: nothing is committed any more to give
  // bytes back, and the items in flight must finish.
  while (index != next_to_commit_ && !Fits(weight) && !StopRequested()) {
    ++admit_waiters_;
    admitted_.Wait(lock);
    --admit_waiters_;
  }
  bytes_held_ += weight;
  weights_[SlotOf(index)] = weight;
}

void Engine::Finish(size_t index) {
  bool wake;
  {
    MutexLock lock(mutex_);
    SlotState& slot = slots_[SlotOf(index)];
    MORVALE_CHECK(slot == SlotState::kTaken && index >= next_to_commit_);
    slot = SlotState::kDone;
    wake = committer_waits_ && index == next_to_commit_;
  }
  if (wake) ready_.NotifyOne();
}

void Engine::CommitInOrder() {
  size_t next = 0;
  while (next < count_) {
    // Every item done in a row from the next one is committed in one go.
    const size_t end = WaitReady(next);
    size_t committed = next;
    while (committed < end && !Stopping()) {
      steps_->Commit(committed, SlotOf(committed));
      ++committed;
    }
    Release(next, committed);
    if (committed < end || committed == next) return;  // the run stops
    next = committed;
  }
}

size_t Engine::WaitReady(size_t next) {
  MutexLock lock(mutex_);
  MORVALE_CHECK(next == next_to_commit_);
  while (slots_[SlotOf(next)] != SlotState::kDone) {
    if (StopRequested()) return next;
    committer_waits_ = true;
    ready_.Wait(lock);
    committer_waits_ = false;
  }
  size_t end = next + 1;
  while (end < count_ && end < next + window_ && slots_[SlotOf(end)] == SlotState::kDone) ++end;
  return end;
}

void Engine::Release(size_t first, size_t end) {
  if (first == end) return;
  bool wake_takers;
  bool wake_admitters;
  {
    MutexLock lock(mutex_);
    uint64_t released = 0;
    for (size_t index = first; index < end; ++index) {
      const size_t slot = SlotOf(index);
      MORVALE_CHECK(slots_[slot] == SlotState::kDone);
      slots_[slot] = SlotState::kFree;
      released += weights_[slot];
      weights_[slot] = 0;
    }
    MORVALE_CHECK(released <= bytes_held_);
    bytes_held_ -= released;
    next_to_commit_ = end;
    wake_takers = take_waiters_ != 0;
    wake_admitters = admit_waiters_ != 0;
  }
  // One item committed makes room for one more; a spread block's taker
  // passes the wake-up on when there is room for the next as well.
  if (wake_takers) {
    if (end - first == 1) {
      room_.NotifyOne();
    } else {
      room_.NotifyAll();
    }
  }
  if (wake_admitters) admitted_.NotifyAll();
}

void Engine::Stop(std::exception_ptr error) {
  MutexLock lock(mutex_);
  StopLocked(std::move(error));
}

void Engine::StopLocked(std::exception_ptr error) {
  if (error && !error_) error_ = std::move(error);
  if (stopping_) return;
  stopping_ = true;
  room_.NotifyAll();
  admitted_.NotifyAll();
  ready_.NotifyAll();
}

bool Engine::StopRequested() {
  if (!stopping_ && cancel_ != nullptr && cancel_->cancelled()) StopLocked(nullptr);
  return stopping_;
}

bool Engine::Stopping() {
  if (stopping_) return true;
  if (cancel_ == nullptr || !cancel_->cancelled()) return false;
  Stop(nullptr);
  return true;
}

size_t Engine::ItemAt(size_t position) const {
  if (!spread_) return position;
  const size_t number = position / block_;
  if (number >= spread_blocks_.size() || spread_blocks_[number] == 0) return position;
  const size_t first = number * block_;
  const size_t within = position - first;
  return first + (within % threads_) * kLaneItems + within / threads_;
}

// Everything on the calling thread: each item weighed, worked and committed
// before the next is begun.
bool RunOnCaller(const OrderedShape& shape, bool weighed, Steps* steps) {
  auto cancelled = [&] { return shape.cancel != nullptr && shape.cancel->cancelled(); };
  for (size_t index = 0; index < shape.count; ++index) {
    if (cancelled()) return false;
    if (weighed) steps->Weigh(index, 0, 0);
    steps->Work(index, 0, 0);
    if (cancelled()) return false;
    steps->Commit(index, 0);
  }
  return true;
}

}  // namespace

Layout LayoutOf(const OrderedShape& shape, bool weighed) {
  MORVALE_CHECK(shape.jobs >= 1);
  MORVALE_CHECK(!Budgeted(shape) || weighed);
  Layout layout;
  const size_t threads = std::min<size_t>(shape.jobs, shape.count);
  if (threads <= 1) return layout;
  layout.threads = static_cast<unsigned>(threads);
  size_t window = shape.window != 0 ? shape.window : 4 * threads;
  if (Spread(shape)) window = std::max(window, 2 * threads * kLaneItems);
  // Indexes stay below the count: more slots would never be used.
  layout.slots = std::min(window, shape.count);
  return layout;
}

bool Run(const OrderedShape& shape, const Layout& layout, bool weighed, Steps* steps) {
  if (layout.threads == 0) return RunOnCaller(shape, weighed, steps);
  Engine engine(shape, layout, weighed, steps);
  return engine.Run();
}

}  // namespace ordered_detail

unsigned ResolveJobCount(unsigned requested) {
  return requested != 0 ? requested : ProcessorCount();
}

}  // namespace morvale
