// The encoder's pictures in push order, each with what its picture-order
// creator decided about it, until it is encoded, its packet is freed and no
// later picture refers to it.
#ifndef VORLAN_HEVC_ENCODER_PICTURE_QUEUE_H
#define VORLAN_HEVC_ENCODER_PICTURE_QUEUE_H

#include <deque>
#include <utility>
#include <vector>

#include "hevc/nal.h"
#include "hevc/slice_header.h"

namespace vorlan::hevc {

struct picture;

enum encoder_picture_state { PICTURE_NEW = 0, PICTURE_READY = 1, PICTURE_ENCODING = 2, PICTURE_ENCODED = 3 };

struct encoder_picture_record {
  encoder_picture_record();
  ~encoder_picture_record();
  encoder_picture_record(const encoder_picture_record&) = delete;
  encoder_picture_record& operator=(const encoder_picture_record&) = delete;

  // Copies list 0 into the slice header's RefPicList[0] (frame numbers, which
  // base_context::get_picture resolves) and its active count.
  void set_references(int rps_index, const std::vector<int>& l0, const std::vector<int>& l1,
                      const std::vector<int>& l2, const std::vector<int>& l3);
  void release_input();

  int frame_number = 0;
  picture* input = nullptr;           // owned
  picture* reconstruction = nullptr;  // owned
  nal_header nal;
  slice_segment_header shdr;
  std::vector<int> ref[4];
  int state = PICTURE_NEW;
  bool packet_outstanding = true;
  bool kept = false;
};

class encoder_picture_queue {
 public:
  encoder_picture_queue() = default;
  ~encoder_picture_queue();
  encoder_picture_queue(const encoder_picture_queue&) = delete;
  encoder_picture_queue& operator=(const encoder_picture_queue&) = delete;

  // Null when memory runs out; the picture then stays the caller's.
  encoder_picture_record* add(picture* input, int frame_number);
  void commit_last();
  bool has_pending() const { return next_pending() != nullptr; }
  encoder_picture_record* next_pending() const;
  encoder_picture_record* find(int frame_number) const;
  void mark_encoding(int frame_number);
  void mark_packet_freed(int frame_number);
  void release_input(int frame_number);
  void set_reconstruction(int frame_number, picture* reconstruction);
  // After frame_number was encoded: drops every record that neither it refers
  // to nor a caller's packet holds.
  void purge(int frame_number);
  void mark_end_of_input() { end_of_input = true; }

  size_t size() const { return records.size(); }
  bool end_of_input = false;

  // A reconstruction that purge dropped, for the next picture to code into,
  // and an input picture released with its library-owned planes, for the
  // next one the caller asks for (null if none): their memory is in use
  // already, where a new picture's takes a page fault for every page at
  // first use. The caller owns what it takes.
  picture* take_spare_reconstruction() { return std::exchange(spare_reconstruction, nullptr); }
  picture* take_spare_input() { return std::exchange(spare_input, nullptr); }

 private:
  std::deque<encoder_picture_record*> records;
  picture* spare_reconstruction = nullptr;  // owned
  picture* spare_input = nullptr;           // owned
};

}  // namespace vorlan::hevc

#endif
