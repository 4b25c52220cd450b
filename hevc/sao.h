// Sample adaptive offset of H.265 8.7.3 over a deblocked picture: band or edge
// offset per CTB and colour component with the parameters that slice decoding
// stored in ctb_info. Every CTB reads deblocked samples only, its neighbours'
// included, so the output goes to other memory than the input.
#ifndef VORLAN_HEVC_SAO_H
#define VORLAN_HEVC_SAO_H

#include <cstdint>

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

// The whole picture on the calling thread, each plane read from a copy of it.
// Out of memory for the copy queues warning 1024 and leaves the picture as
// deblocking left it.
void sao_picture_sequential(const image_unit& unit, error_queue& errors);

}  // namespace vorlan::hevc

#endif
