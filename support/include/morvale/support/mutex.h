// A mutex, its scoped lock and a condition variable, annotated so that
// clang's -Wthread-safety checks that state marked MORVALE_GUARDED_BY(m) is
// touched only with m held. libstdc++'s own types carry no annotations; with
// other compilers the annotations are empty.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define MORVALE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MORVALE_THREAD_ANNOTATION(x)
#endif

#define MORVALE_CAPABILITY(name) MORVALE_THREAD_ANNOTATION(capability(name))
#define MORVALE_SCOPED_CAPABILITY MORVALE_THREAD_ANNOTATION(scoped_lockable)
#define MORVALE_GUARDED_BY(mutex) MORVALE_THREAD_ANNOTATION(guarded_by(mutex))
#define MORVALE_REQUIRES(...) MORVALE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define MORVALE_ACQUIRE(...) MORVALE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define MORVALE_RELEASE(...) MORVALE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define MORVALE_EXCLUDES(...) MORVALE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace morvale {

class MORVALE_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds `mutex` from its construction to its end.
class MORVALE_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) MORVALE_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() MORVALE_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  friend class CondVar;
  std::unique_lock<std::mutex> lock_;
};

class CondVar {
 public:
  // Lets go of the lock until a notification (or a spurious wake-up) and
  // takes it again: the caller tests its condition in a loop around this, in
  // the function that holds the lock, where the analysis can see it.
  void Wait(MutexLock& lock) { changed_.wait(lock.lock_); }
  void NotifyOne() noexcept { changed_.notify_one(); }
  void NotifyAll() noexcept { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace morvale
