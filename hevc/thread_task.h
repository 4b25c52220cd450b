// The base of every work item run by the decoder's worker pool.
#ifndef VORLAN_HEVC_THREAD_TASK_H
#define VORLAN_HEVC_THREAD_TASK_H

#include <cstdint>

namespace vorlan::hevc {

class thread_task {
 public:
  enum : int { queued = 0, running = 1, blocked = 2, finished = 3 };

  virtual ~thread_task() = default;
  virtual void work() = 0;

  int state = queued;

 private:
  friend class thread_pool;
  // Set by the pool: the task's place in the order tasks were first queued,
  // which a task queued again keeps; and the next task of the queue.
  uint64_t queue_order_ = 0;
  thread_task* next_queued_ = nullptr;
};

}  // namespace vorlan::hevc

#endif
