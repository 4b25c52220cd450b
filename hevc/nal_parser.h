// Cuts an Annex B byte stream into NAL units, unescaping while it copies, or
// takes whole NAL units; keeps them in a queue for the decoding loop.
#ifndef VORLAN_HEVC_NAL_PARSER_H
#define VORLAN_HEVC_NAL_PARSER_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "hevc/nal.h"

namespace vorlan::hevc {

class nal_parser {
 public:
  // Both return HEVC_OK, or HEVC_ERR_OUT_OF_MEMORY when memory for the unit
  // cannot be obtained (the bytes of that call are then dropped).
  int push_data(const uint8_t* data, int length, int64_t pts, void* user_data);
  int push_nal(const uint8_t* data, int length, int64_t pts, void* user_data);
  // Closes the unit still being collected and queues it.
  void flush_data();

  std::unique_ptr<nal_unit> pop();
  int number_of_units() const { return static_cast<int>(queue_.size()); }
  bool has_pending_unit() const { return pending_ != nullptr; }
  // For looking ahead: queued unit i (0 is the next one pop gives) and the
  // unit still being collected, whose first bytes may already be there.
  const nal_unit& queued_unit(int i) const { return *queue_[size_t(i)]; }
  const nal_unit* pending_unit() const { return pending_.get(); }

  // Size 0 gives a unit without buffer; null when memory cannot be obtained.
  std::unique_ptr<nal_unit> alloc_unit(int size);
  void free_unit(std::unique_ptr<nal_unit> unit);

  bool end_of_frame() const { return end_of_frame_; }
  void set_end_of_frame() { end_of_frame_ = true; }

  static constexpr int kMaxFreeUnits = 16;
  int free_units() const { return static_cast<int>(free_list_.size()); }

 private:
  void queue_pending();

  // 0 searching, 1 one zero, 2 two or more zeros, 3 and 4 the header bytes,
  // 5 payload, 6 one zero held back, 7 two zeros held back.
  int state_ = 0;
  std::unique_ptr<nal_unit> pending_;
  std::deque<std::unique_ptr<nal_unit>> queue_;
  std::vector<std::unique_ptr<nal_unit>> free_list_;
  bool end_of_frame_ = false;
};

}  // namespace vorlan::hevc

#endif
