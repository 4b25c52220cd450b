/*
 * Keeps decoded pictures in reusable slots and passes them through a reorder list to an output
 * queue. The slots own the pictures, while the list and queue hold plain pointers to them; each
 * picture is a separate allocation, so growing the slot vector does not move it. A slot can be
 * reused once its picture is neither wanted for output nor used for reference, so both marks must
 * be cleared before its memory is given to another picture.
 */
#include "hevc/dpb.h"

#include <new>

#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/sps.h"

namespace vorlan::hevc {

decoded_picture_buffer::decoded_picture_buffer() = default;
decoded_picture_buffer::~decoded_picture_buffer() = default;

picture* decoded_picture_buffer::slot(int index) const {
  return index >= 0 && index < size() ? slots_[index].get() : nullptr;
}

bool decoded_picture_buffer::slot_is_free(int index) const {
  const picture& pic = *slots_[index];
  return !pic.PicOutputFlag && pic.reference_state == 0;
}

bool decoded_picture_buffer::has_free_slot() const {
  if (size() < kMaxPictures) return true;
  for (int i = 0; i < size(); ++i) {
    if (slot_is_free(i)) return true;
  }
  return false;
}

int decoded_picture_buffer::new_image(const seq_parameter_set& sps, const pic_parameter_set* pps,
                                      const picture_plane_source& source, int64_t pts, void* user_data,
                                      int* status) {
  int taken = -1;
  for (int i = 0; i < size() && taken < 0; ++i) {
    if (slot_is_free(i)) taken = i;
  }
  // Shrinks by at most one slot per call, and only from the end, so the index in taken stays
  // valid.
  if (size() > kNormalPictures && taken != size() - 1 && slot_is_free(size() - 1)) slots_.pop_back();
  if (taken < 0) {
    std::unique_ptr<picture> pic(new (std::nothrow) picture);
    if (!pic) {
      *status = HEVC_ERR_OUT_OF_MEMORY;
      return -1;
    }
    slots_.push_back(std::move(pic));
    taken = size() - 1;
  }

  picture& pic = *slots_[taken];
  *status = pic.alloc(sps, true, source, pts, user_data);
  // Tables that do not fit the picture's grid would send lookups out of bounds.
  if (*status == HEVC_OK && pps && !pic.use_parameter_sets(sps, *pps)) *status = HEVC_WARNING_PPS_HEADER_INVALID;
  // A failed picture has both marks cleared, so its slot counts as free and the next call can take
  // it.
  if (*status != HEVC_OK) {
    pic.release();
    pic.PicOutputFlag = false;
    pic.reference_state = 0;
    return -1;
  }
  if (!pps) pic.strong_intra_smoothing_enabled_flag = sps.strong_intra_smoothing_enabled_flag;
  pic.integrity = 0;
  return taken;
}

// Pass 0 accepts only state 2, pass 1 any nonzero state. If slots 1 and 3 both match the value
// with states 1 and 2, the result is 3 with prefer_long_term and 1 without.
int decoded_picture_buffer::find(int value, bool by_lsb, int current_id, bool prefer_long_term) const {
  for (int pass = prefer_long_term ? 0 : 1; pass < 2; ++pass) {
    for (int i = 0; i < size(); ++i) {
      const picture& pic = *slots_[i];
      const int poc = by_lsb ? pic.PicOrderCntLsb : pic.PicOrderCntVal;
      const bool state_matches = pass == 0 ? pic.reference_state == 2 : pic.reference_state != 0;
      if (poc == value && pic.removal_mark > current_id && state_matches) return i;
    }
  }
  return -1;
}

int decoded_picture_buffer::find_by_poc(int poc, int current_id, bool prefer_long_term) const {
  return find(poc, false, current_id, prefer_long_term);
}

int decoded_picture_buffer::find_by_poc_lsb(int poc_lsb, int current_id, bool prefer_long_term) const {
  return find(poc_lsb, true, current_id, prefer_long_term);
}

int decoded_picture_buffer::index_of_id(int id) const {
  for (int i = 0; i < size(); ++i) {
    if (slots_[i]->id == id) return i;
  }
  return -1;
}

void decoded_picture_buffer::output_next_from_reorder_buffer() {
  if (reorder_.empty()) return;
  size_t smallest = 0;
  // The strict comparison keeps the earliest entry among equal POCs.
  for (size_t i = 1; i < reorder_.size(); ++i) {
    if (reorder_[i]->PicOrderCntVal < reorder_[smallest]->PicOrderCntVal) smallest = i;
  }
  output_.push_back(reorder_[smallest]);
  // Filling the gap with the last entry avoids shifting but loses insertion order, hence the full
  // search each time: POCs {8, 2, 4} output 2 and leave {8, 4}.
  reorder_[smallest] = reorder_.back();
  reorder_.pop_back();
}

bool decoded_picture_buffer::flush_reorder_buffer() {
  const bool any = !reorder_.empty();
  while (!reorder_.empty()) output_next_from_reorder_buffer();
  return any;
}

// Drops only the pointer; the picture stays in its slot.
void decoded_picture_buffer::pop_output() {
  if (!output_.empty()) output_.pop_front();
}

}  // namespace vorlan::hevc
