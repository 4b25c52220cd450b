// The base of every work item run by the decoder's worker pool.
#ifndef VORLAN_HEVC_THREAD_TASK_H
#define VORLAN_HEVC_THREAD_TASK_H

namespace vorlan::hevc {

class thread_task {
 public:
  enum : int { queued = 0, running = 1, blocked = 2, finished = 3 };

  virtual ~thread_task() = default;
  virtual void work() = 0;

  int state = queued;
};

}  // namespace vorlan::hevc

#endif
