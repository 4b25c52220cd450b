// The warnings a decoder or encoder queues while it goes on working.
#ifndef VORLAN_HEVC_ERROR_QUEUE_H
#define VORLAN_HEVC_ERROR_QUEUE_H

#include <mutex>

namespace vorlan::hevc {

class error_queue {
 public:
  static constexpr int kMaxWarnings = 20;

  // With `once`, a code already warned about once is dropped. A full queue
  // turns its last entry into 1001. Safe to call from worker threads.
  void add_warning(int code, bool once);

  int count() const;
  int warning(int index) const;

 private:
  mutable std::mutex lock_;
  int warnings_[kMaxWarnings] = {};
  int num_warnings_ = 0;
  int warned_once_[kMaxWarnings] = {};
  int num_warned_once_ = 0;
};

}  // namespace vorlan::hevc

#endif
