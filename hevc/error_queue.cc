/*
 * Collects warning codes in order of arrival behind one mutex, which the const readers take as
 * well.
 */
#include "hevc/error_queue.h"

#include "hevc/hevc.h"

namespace vorlan::hevc {

void error_queue::add_warning(int code, bool once) {
  std::lock_guard<std::mutex> guard(lock_);
  bool warned_before = false;
  for (int i = 0; i < num_warned_once_; ++i) warned_before |= warned_once_[i] == code;
  if (once && warned_before) return;
  // Codes added without once are remembered too, so a later call with once drops them.
  if (!warned_before && num_warned_once_ < kMaxWarnings) warned_once_[num_warned_once_++] = code;
  if (num_warnings_ == kMaxWarnings) {
    warnings_[kMaxWarnings - 1] = HEVC_WARNING_WARNING_BUFFER_FULL;
  } else {
    warnings_[num_warnings_++] = code;
  }
}

int error_queue::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return num_warnings_;
}

int error_queue::warning(int index) const {
  std::lock_guard<std::mutex> guard(lock_);
  // An index out of range gives 0, the value of HEVC_OK.
  return index >= 0 && index < num_warnings_ ? warnings_[index] : 0;
}

}  // namespace vorlan::hevc
