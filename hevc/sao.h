// Sample adaptive offset of H.265 8.7.3 over a deblocked picture: band or edge
// offset per CTB and colour component with the parameters that slice decoding
// stored in ctb_info. Every CTB reads deblocked samples only, its neighbours'
// included, so the output goes to other memory than the input.
#ifndef VORLAN_HEVC_SAO_H
#define VORLAN_HEVC_SAO_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorlan::hevc {

class error_queue;
struct image_unit;
struct picture;
struct slice_segment_header;

// The CTB modification process (8.7.3.2) for CTB (rx, ry) of component cIdx,
// ctb_size samples of that plane square: reads src and writes the CTB's samples
// into dst, which must hold the same values as src there. Samples exempt from
// SAO, and border samples whose neighbours may not be used, are not written.
// Both are the whole plane.
void sao_apply_ctb(const image_unit& unit, int rx, int ry, const slice_segment_header& slice, int cIdx,
                   int ctb_size, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride);

// One plane filtered in place, CTB row by CTB row from the top, each row once
// its own and the next row's samples are deblocked and before the next row is
// filtered. A row reads its own deblocked samples and those of one sample row
// above and below it, so only those rows are copied, into a buffer that stays
// in cache: the row below is still deblocked in the plane, the one above is
// kept from the previous CTB row's copy.
class sao_rows_in_place {
 public:
  // Starts plane cIdx at the first row; false when the buffer cannot be had.
  // The buffer holds a CTB row of any plane of the picture (a hook may give
  // chroma a stride larger than half the luma stride) and is kept for the
  // other planes.
  bool init(const picture& pic, int cIdx);
  void filter_row(const image_unit& unit, int ry);

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  size_t buffer_size_ = 0;
  int plane_ = 0;
  int stride_ = 0;
  // Whether the previous CTB row changed samples; its last deblocked row is
  // then at buffer row last_row_.
  bool previous_row_changed_ = false;
  int last_row_ = 0;
};

// The whole picture on the calling thread, each plane read from a copy of it.
// Out of memory for the copy queues warning 1024 and leaves the picture as
// deblocking left it.
void sao_picture_sequential(const image_unit& unit, error_queue& errors);

}  // namespace vorlan::hevc

#endif
