#include "hevc/thread_pool.h"

#include <chrono>
#include <new>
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
    num_threads_++;
  }
  return status;
}

void thread_pool::add_task(thread_task* task) { add_tasks(&task, 1); }

void thread_pool::add_tasks(thread_task* const* tasks, int count) {
  int queued = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    try {
      for (; queued < count; queued++) tasks_.push_back(tasks[queued]);
    } catch (const std::bad_alloc&) {
    }
    queue_length_.store(tasks_.size(), std::memory_order_release);
  }
  // One worker is woken here; each worker that takes a task wakes the next
  // while tasks remain, so that the wake-ups are not all paid by this thread.
  if (queued > 0) wake_.notify_one();
  // No memory to queue them: the caller runs the rest in order, so that every
  // task handed over runs. Everything they may wait for was queued before
  // them, so this cannot block for ever.
  for (int i = queued; i < count; i++) tasks[i]->work();
}

void thread_pool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }
  for (int i = 0; i < num_threads_; i++) threads_[i].join();
  num_threads_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.clear();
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
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!stopped_ && tasks_.empty()) {
      // A task queued within microseconds (the next rows of a batch, the
      // next picture's first tasks) is taken without a sleep and a wake-up
      // call; idle time beyond that is slept, not spun.
      lock.unlock();
      spin_for_tasks();
      lock.lock();
    }
    while (!stopped_ && tasks_.empty()) {
      sleeping_++;
      wake_.wait(lock);
      sleeping_--;
    }
    if (stopped_) return;
    thread_task* task = tasks_.front();
    tasks_.pop_front();
    queue_length_.store(tasks_.size(), std::memory_order_relaxed);
    working_++;
    const bool wake_another = !tasks_.empty() && sleeping_ > 0;
    // Tasks never take the pool's lock; holding it across work() would
    // serialise the pool.
    lock.unlock();
    if (wake_another) wake_.notify_one();
    task->work();
    lock.lock();
    working_--;
  }
}

}  // namespace vorlan::hevc
