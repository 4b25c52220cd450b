// The decoder's worker pool: a fixed set of threads running thread_task
// objects from one first-in first-out queue. Tasks order themselves through
// CTB progress only; the queue order (every task waits only for work queued
// before it) is what keeps even one worker from deadlocking.
#ifndef VORLAN_HEVC_THREAD_POOL_H
#define VORLAN_HEVC_THREAD_POOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "hevc/thread_task.h"

namespace vorlan::hevc {

class thread_pool {
 public:
  static constexpr int kMaxThreads = 32;
  static constexpr std::chrono::microseconds kIdleSpinTime{4};

  thread_pool() = default;
  ~thread_pool() { stop(); }
  thread_pool(const thread_pool&) = delete;
  thread_pool& operator=(const thread_pool&) = delete;

  // Starts `count` workers (at most 32; more gives 1022). Returns 10 when a
  // thread cannot be created; the ones already running stay and are counted.
  // A pool that is running is stopped first.
  int start(int count);

  // Queues a task for the next free worker (or, when the queue cannot grow,
  // runs it on the calling thread); after stop the task is dropped unrun. The
  // caller keeps ownership.
  void add_task(thread_task* task);
  // add_task for count tasks in their order, queued under one lock and with
  // one wake-up call, so that the decoding thread does not pay a system call
  // per task.
  void add_tasks(thread_task* const* tasks, int count);

  // Ends every worker after its current task and joins it; queued tasks are
  // not run.
  void stop();

  int thread_count() const { return num_threads_; }
  // Workers inside a task's work() at this moment.
  int working();
  bool stopped();

 private:
  void worker_loop();
  // Spins for a while until a task is queued (or may have been).
  void spin_for_tasks() const;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<thread_task*> tasks_;
  // tasks_.size(), for idle workers to poll without the lock.
  std::atomic<size_t> queue_length_{0};
  bool stopped_ = true;
  int working_ = 0;
  int sleeping_ = 0;  // workers waiting for a task
  std::thread threads_[kMaxThreads];
  int num_threads_ = 0;
};

}  // namespace vorlan::hevc

#endif
