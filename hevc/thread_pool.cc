/*
 * Runs tasks on worker threads from one linked list sorted by queue_order_. add_tasks numbers
 * tasks and appends them, worker_loop pops the head and runs it with the lock released, and
 * requeue_task puts a task back at its numbered place. A task that has to wait can lend its worker
 * to older work through run_older_task_on_this_worker. mutex_ guards the list, while queue_length_
 * repeats its length for polling without the lock. Until start has run, added tasks are dropped.
 */
#include "hevc/thread_pool.h"

#include <chrono>
#include <system_error>

#include "hevc/cpu_pause.h"

#include "hevc/hevc.h"

namespace vorlan::hevc {

int thread_pool::start(int count) {
  if (num_threads_ > 0) stop();
  int status = HEVC_OK;
  if (count > kMaxThreads) {
    count = kMaxThreads;
    status = HEVC_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM;
  }
  {
    // Cleared before any thread exists, since a worker that finds stopped_ set returns at once.
    std::lock_guard<std::mutex> lock(mutex_);
    working_ = 0;
    stopped_ = false;
  }
  for (int i = 0; i < count; i++) {
    try {
      threads_[i] = std::thread(&thread_pool::worker_loop, this);
    } catch (const std::system_error&) {
      return HEVC_ERR_CANNOT_START_THREADPOOL;
    }
    // Counted only once created, so that stop joins just the threads that exist, even after a
    // failed start.
    num_threads_++;
  }
  return status;
}

void thread_pool::add_task(thread_task* task) { add_tasks(&task, 1); }

void thread_pool::add_tasks(thread_task* const* tasks, int count, int queued) {
  if (count <= 0 || queued <= 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    for (int i = 0; i < count; i++) {
      thread_task* task = tasks[i];
      // Unqueued tasks use up numbers too: with count 4, queued 2 and next_order_ 10, tasks 10 and
      // 11 are linked, while 12 and 13 only hold their places.
      task->queue_order_ = next_order_++;
      task->next_queued_ = nullptr;
      if (i >= queued) continue;
      if (tail_)
        tail_->next_queued_ = task;
      else
        head_ = task;
      tail_ = task;
    }
    queue_length_.store(queue_length_.load(std::memory_order_relaxed) + size_t(queued),
                        std::memory_order_release);
  }
  // One worker is woken here; each worker that takes a task wakes the next
  // while tasks remain, so that the wake-ups are not all paid by this thread.
  wake_.notify_one();
}

void thread_pool::requeue_task(thread_task* task) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    // Walking the links rather than the tasks spares the head a special case: 5 put into 3, 7, 9
    // lands before 7.
    thread_task** link = &head_;
    while (*link && (*link)->queue_order_ < task->queue_order_) link = &(*link)->next_queued_;
    task->next_queued_ = *link;
    *link = task;
    if (!task->next_queued_) tail_ = task;
    queue_length_.store(queue_length_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    wake = sleeping_ > 0;
  }
  if (wake) wake_.notify_one();
}

thread_local thread_pool::worker_state thread_pool::this_worker_;

bool thread_pool::run_older_task_on_this_worker() {
  worker_state& self = this_worker_;
  if (!self.pool || self.depth >= kMaxNestedTasks) return false;
  return self.pool->run_older_task(self);
}

bool thread_pool::run_older_task(worker_state& self) {
  if (queue_length_.load(std::memory_order_acquire) == 0) return false;
  thread_task* task;
  bool wake_another;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only strictly older tasks may run: a newer one could wait for the task suspended beneath it,
    // which cannot go on until the newer one returns.
    if (stopped_ || !head_ || head_->queue_order_ >= self.task->queue_order_) return false;
    task = pop_task();
    wake_another = head_ && sleeping_ > 0;
  }
  if (wake_another) wake_.notify_one();
  run_task(self, task);
  return true;
}

thread_task* thread_pool::pop_task() {
  thread_task* task = head_;
  head_ = task->next_queued_;
  if (!head_) tail_ = nullptr;
  // Relaxed is enough, as a reader that sees too high a count still checks head_ under the lock.
  queue_length_.store(queue_length_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  return task;
}

void thread_pool::run_task(worker_state& self, thread_task* task) {
  thread_task* outer = self.task;
  self.task = task;
  self.depth++;
  task->work();
  self.depth--;
  self.task = outer;
}

void thread_pool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a worker between its check and its wait cannot miss the wake-up.
    stopped_ = true;
    wake_.notify_all();
  }
  // Joined without the lock, which workers need to leave their loop.
  for (int i = 0; i < num_threads_; i++) threads_[i].join();
  num_threads_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = tail_ = nullptr;
  queue_length_.store(0, std::memory_order_relaxed);
}

int thread_pool::working() {
  std::lock_guard<std::mutex> lock(mutex_);
  return working_;
}

bool thread_pool::stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void thread_pool::spin_for_tasks() const {
  const auto deadline = std::chrono::steady_clock::now() + kIdleSpinTime;
  do {
    for (int i = 0; i < 8; i++) {
      if (queue_length_.load(std::memory_order_acquire) > 0) return;
      cpu_pause();
    }
  } while (std::chrono::steady_clock::now() < deadline);
}

void thread_pool::worker_loop() {
  this_worker_.pool = this;
  idle_workers_.fetch_add(1, std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!stopped_ && !head_) {
      // A task queued within microseconds (the next rows of a batch, the
      // next picture's first tasks) is taken without a sleep and a wake-up
      // call; idle time beyond that is slept, not spun.
      lock.unlock();
      spin_for_tasks();
      lock.lock();
    }
    // Tested again after each wake-up, which may be spurious or come after another worker took the
    // task.
    while (!stopped_ && !head_) {
      sleeping_++;
      wake_.wait(lock);
      sleeping_--;
    }
    if (stopped_) {
      idle_workers_.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    thread_task* task = pop_task();
    // Counts workers, not tasks: a nested run through run_older_task leaves it unchanged.
    working_++;
    const bool wake_another = head_ && sleeping_ > 0;
    // Tasks never take the pool's lock; holding it across work() would
    // serialise the pool.
    lock.unlock();
    if (wake_another) wake_.notify_one();
    idle_workers_.fetch_sub(1, std::memory_order_relaxed);
    run_task(this_worker_, task);
    idle_workers_.fetch_add(1, std::memory_order_relaxed);
    lock.lock();
    working_--;
  }
}

}  // namespace vorlan::hevc
