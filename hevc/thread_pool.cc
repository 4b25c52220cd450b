#include "hevc/thread_pool.h"

#include <new>
#include <system_error>

#include "hevc/hevc.h"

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

void thread_pool::add_task(thread_task* task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    try {
      tasks_.push_back(task);
      wake_.notify_one();
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  // No memory to queue it: the caller runs it, so that every task handed over
  // runs. Everything it may wait for was queued before it, so this cannot block
  // for ever.
  task->work();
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
}

int thread_pool::working() {
  std::lock_guard<std::mutex> lock(mutex_);
  return working_;
}

bool thread_pool::stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void thread_pool::worker_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopped_ || !tasks_.empty(); });
    if (stopped_) return;
    thread_task* task = tasks_.front();
    tasks_.pop_front();
    working_++;
    // Tasks never take the pool's lock; holding it across work() would
    // serialise the pool.
    lock.unlock();
    task->work();
    lock.lock();
    working_--;
  }
}
