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
struct slice_segment_header;

// The CTB modification process (8.7.3.2) for CTB (rx, ry) of component cIdx,
// ctb_size samples of that plane square: reads src and writes the CTB's samples
// into dst, which must hold the same values as src there. Samples exempt from
// SAO, and border samples whose neighbours may not be used, are not written.
// Both are the whole plane.
void sao_apply_ctb(const image_unit& unit, int rx, int ry, const slice_segment_header& slice, int cIdx,
                   int ctb_size, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride);

// SAO in place on the calling thread, one CTB row of every plane at a time,
// rows top to bottom; row ry may be filtered once deblocking has finished with
// every sample of the rows up to ry and with the first sample row of row
// ry + 1 (deblock_ctb_row_sequential of row ry + 1 done). Only the deblocked
// samples that filtering in place would lose while others still read them are
// copied, into a buffer small enough to stay in cache: the surroundings of
// edge-offset CTBs and the last sample row of each CTB row.
class sao_sequential_rows {
 public:
  // Nothing is filtered when the SPS switches SAO off or the buffers cannot be
  // allocated (ready() false).
  explicit sao_sequential_rows(const image_unit& unit);
  bool ready() const { return buffer_ != nullptr && row_slices_ != nullptr; }
  void filter_row(int ry);

 private:
  struct plane_state {
    size_t buffer_offset = 0;
    // Whether the previous CTB row changed samples; its last deblocked sample
    // row is then saved in the buffer.
    bool previous_row_changed = false;
  };
  const image_unit& unit_;
  std::unique_ptr<uint8_t[]> buffer_;
  // The slice header of each CTB of the row being filtered, null where the
  // plane's SAO is off.
  std::unique_ptr<const slice_segment_header*[]> row_slices_;
  plane_state planes_[3];
};

// The whole picture on the calling thread, each plane read from a copy of it.
// Out of memory for the copy queues warning 1024 and leaves the picture as
// deblocking left it.
void sao_picture_sequential(const image_unit& unit, error_queue& errors);

}  // namespace vorlan::hevc

#endif
