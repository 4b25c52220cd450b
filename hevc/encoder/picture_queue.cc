#include "hevc/encoder/picture_queue.h"

#include <algorithm>
#include <new>
#include <utility>

#include "hevc/picture.h"

namespace vorlan::hevc {

encoder_picture_record::encoder_picture_record() { shdr.reset(); }

encoder_picture_record::~encoder_picture_record() {
  release_input();
  delete reconstruction;
}

void encoder_picture_record::release_input() {
  delete input;
  input = nullptr;
}

void encoder_picture_record::set_references(int, const std::vector<int>& l0, const std::vector<int>& l1,
                                            const std::vector<int>& l2, const std::vector<int>& l3) {
  ref[0] = l0;
  ref[1] = l1;
  ref[2] = l2;
  ref[3] = l3;
  const int count = std::min<int>(int(l0.size()), slice_segment_header::kMaxRefs);
  for (int i = 0; i < count; i++) shdr.RefPicList[0][i] = l0[size_t(i)];
  shdr.num_ref_idx_l0_active = count;
}

encoder_picture_queue::~encoder_picture_queue() {
  for (encoder_picture_record* r : records) delete r;
  delete spare_reconstruction;
  delete spare_input;
}

encoder_picture_record* encoder_picture_queue::add(picture* input, int frame_number) {
  auto* r = new (std::nothrow) encoder_picture_record;
  if (!r) return nullptr;
  try {
    records.push_back(r);
  } catch (const std::bad_alloc&) {
    delete r;
    return nullptr;
  }
  r->input = input;
  r->frame_number = frame_number;
  return r;
}

void encoder_picture_queue::commit_last() {
  if (!records.empty()) records.back()->state = PICTURE_READY;
}

encoder_picture_record* encoder_picture_queue::next_pending() const {
  for (encoder_picture_record* r : records)
    if (r->state == PICTURE_NEW || r->state == PICTURE_READY) return r;
  return nullptr;
}

encoder_picture_record* encoder_picture_queue::find(int frame_number) const {
  for (encoder_picture_record* r : records)
    if (r->frame_number == frame_number) return r;
  return nullptr;
}

void encoder_picture_queue::mark_encoding(int frame_number) {
  if (encoder_picture_record* r = find(frame_number)) r->state = PICTURE_ENCODING;
}

void encoder_picture_queue::mark_packet_freed(int frame_number) {
  if (encoder_picture_record* r = find(frame_number)) r->packet_outstanding = false;
}

void encoder_picture_queue::release_input(int frame_number) {
  encoder_picture_record* r = find(frame_number);
  if (!r) return;
  // Planes the caller put in go back to the caller now.
  if (!spare_input && r->input && !r->input->encoder_release) spare_input = std::exchange(r->input, nullptr);
  r->release_input();
}

void encoder_picture_queue::set_reconstruction(int frame_number, picture* reconstruction) {
  if (encoder_picture_record* r = find(frame_number)) {
    delete r->reconstruction;
    r->reconstruction = reconstruction;
  }
}

void encoder_picture_queue::purge(int frame_number) {
  encoder_picture_record* current = find(frame_number);
  if (!current) return;
  current->state = PICTURE_ENCODED;
  for (encoder_picture_record* r : records) r->kept = false;
  for (const std::vector<int>& list : current->ref)
    for (int n : list)
      if (encoder_picture_record* r = find(n)) r->kept = true;
  current->kept = true;

  std::deque<encoder_picture_record*> remaining;
  for (encoder_picture_record* r : records) {
    // Records not yet encoded stay: their packet is still to come.
    if (!r->kept && !r->packet_outstanding) {
      if (!spare_reconstruction) spare_reconstruction = std::exchange(r->reconstruction, nullptr);
      delete r;
      continue;
    }
    if (r->reconstruction) r->reconstruction->reference_state = 1;
    remaining.push_back(r);
  }
  records.swap(remaining);
}

}  // namespace vorlan::hevc
