// The decoder's worker pool: a fixed set of threads running thread_task
// objects from one queue, in the order they were first queued. Tasks order
// themselves through CTB progress only; the queue order (every task waits only
// for work queued before it) is what keeps even one worker from deadlocking.
// A task that gave its worker up to wait (see requeue_task) goes back to its
// old place: the oldest work runs first, and a worker that gave a task up
// always comes back to the queue, where it finds the work that task waits for
// ahead of anything queued after it. A task added unqueued has its place all
// the same, so that it is never taken for older work than it is.
#ifndef VORLAN_HEVC_THREAD_POOL_H
#define VORLAN_HEVC_THREAD_POOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

  // Queues a task for the next free worker; after stop the task is dropped
  // unrun. The caller keeps ownership.
  void add_task(thread_task* task);
  // add_task for count tasks in their order, queued under one lock and with
  // one wake-up call, so that the decoding thread does not pay a system call
  // per task.
  void add_tasks(thread_task* const* tasks, int count) { add_tasks(tasks, count, count); }
  // The same for the first `queued` of them; the others take their places
  // in the order without being queued: each is run from the work() of a task
  // before it, or queued at its place later by requeue_task.
  void add_tasks(thread_task* const* tasks, int count, int queued);
  // Queues, at its place, a task that returned from work() to wait without
  // holding a worker (work() then goes on where it stopped), or one added
  // unqueued that no task has run.
  void requeue_task(thread_task* task);

  // For a task about to sleep on progress: runs, here on its worker, the
  // oldest queued task when that was first queued before the sleeping one, so
  // cannot wait for it. Returns false when there is none, or off a worker,
  // or when the worker already runs tasks that deep inside each other.
  static bool run_older_task_on_this_worker();
  // This worker runs its current task from inside the work() of another, which
  // sleeps on progress: only work queued before that one may run here.
  static bool runs_inside_waiting_task() { return this_worker_.depth > 1; }

  // Ends every worker after its current task and joins it; queued tasks are
  // not run.
  void stop();

  int thread_count() const { return num_threads_; }
  // More workers wait for a task than there are queued: a hint, which may be
  // out of date by the time it is read.
  bool has_idle_worker() const {
    return size_t(idle_workers_.load(std::memory_order_relaxed)) > queue_length_.load(std::memory_order_relaxed);
  }
  // Workers inside a task's work() at this moment.
  int working();
  bool stopped();

 private:
  // What a worker thread runs now: tasks run inside a waiting task nest.
  struct worker_state {
    thread_pool* pool = nullptr;
    thread_task* task = nullptr;
    int depth = 0;
  };
  static constexpr int kMaxNestedTasks = 4;
  static thread_local worker_state this_worker_;
  bool run_older_task(worker_state& self);
  // Takes the queue's first task; under the lock, with one queued.
  thread_task* pop_task();
  void run_task(worker_state& self, thread_task* task);

  void worker_loop();
  // Spins for a while until a task is queued (or may have been).
  void spin_for_tasks() const;

  std::mutex mutex_;
  std::condition_variable wake_;
  // Linked through the tasks, in queue_order_, so that queueing never fails
  // for memory.
  thread_task* head_ = nullptr;
  thread_task* tail_ = nullptr;
  uint64_t next_order_ = 0;
  // Tasks in the queue, for idle workers to poll without the lock.
  std::atomic<size_t> queue_length_{0};
  bool stopped_ = true;
  int working_ = 0;
  int sleeping_ = 0;  // workers waiting for a task
  // Workers not inside a task's work(), spinning or sleeping.
  std::atomic<int> idle_workers_{0};
  std::thread threads_[kMaxThreads];
  int num_threads_ = 0;
};

}  // namespace vorlan::hevc

#endif
