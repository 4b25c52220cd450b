// The decoded picture buffer: picture slots, the reorder buffer and the output
// queue (H.265 C.5.2).
#ifndef VORLAN_HEVC_DPB_H
#define VORLAN_HEVC_DPB_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "hevc/hevc.h"

namespace vorlan::hevc {

struct picture;
struct picture_plane_source;
struct pic_parameter_set;
struct seq_parameter_set;

class decoded_picture_buffer {
 public:
  static constexpr int kMaxPictures = 30;
  static constexpr int kNormalPictures = 30;

  decoded_picture_buffer();
  ~decoded_picture_buffer();
  decoded_picture_buffer(const decoded_picture_buffer&) = delete;
  decoded_picture_buffer& operator=(const decoded_picture_buffer&) = delete;

  bool has_free_slot() const;
  // Takes a free slot (or appends one) and allocates its picture for the SPS.
  // Returns the slot, or -1 with *status 7 (memory) or 8 (sizes).
  int new_image(const seq_parameter_set& sps, const pic_parameter_set* pps,
                const picture_plane_source& source, int64_t pts, void* user_data, int* status);

  // The lowest slot with that POC (or POC LSB), a removal mark above
  // current_id and a reference state; long-term references first on request.
  int find_by_poc(int poc, int current_id, bool prefer_long_term) const;
  int find_by_poc_lsb(int poc_lsb, int current_id, bool prefer_long_term) const;
  int index_of_id(int id) const;

  void push_to_reorder_buffer(picture* pic) { reorder_.push_back(pic); }
  // Moves every picture of the reorder buffer to the output queue in POC
  // order; true when any was moved.
  bool flush_reorder_buffer();
  void output_next_from_reorder_buffer();
  int number_in_reorder_buffer() const { return static_cast<int>(reorder_.size()); }

  picture* front_output() const { return output_.empty() ? nullptr : output_.front(); }
  void pop_output();
  int number_in_output_queue() const { return static_cast<int>(output_.size()); }

  int size() const { return static_cast<int>(slots_.size()); }
  picture* slot(int index) const;

 private:
  bool slot_is_free(int index) const;
  int find(int value, bool by_lsb, int current_id, bool prefer_long_term) const;

  std::vector<std::unique_ptr<picture>> slots_;
  std::vector<picture*> reorder_;
  std::deque<picture*> output_;
};

}  // namespace vorlan::hevc

#endif
