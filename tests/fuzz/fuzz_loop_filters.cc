// Deblocking and SAO over block metadata of any content: the first bytes choose
// the picture size, CTB size, tiles and slices with their loop-filter flags,
// the rest fills the metadata arrays and the samples. Whatever slice decoding
// may have left behind (odd block sizes, split flags, part modes, reference
// indices, SAO parameters, CTBs that no slice decoded), the filters must stay
// inside the planes and arrays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hevc/deblock.h"
#include "hevc/decoder_context.h"
#include "hevc/error_queue.h"
#include "hevc/loop_filter_sequential.h"
#include "hevc/picture.h"
#include "hevc/sao.h"

using namespace vorlan::hevc;

namespace {

// Input bytes in order, zeros once they run out.
struct byte_source {
  const uint8_t* data;
  size_t size, pos = 0;
  uint8_t next() { return pos < size ? data[pos++] : 0; }
  void fill(void* out, size_t n) {
    uint8_t* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; i++) o[i] = next();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  byte_source in{data, size};
  const int width = 8 * (1 + in.next() % 12), height = 8 * (1 + in.next() % 12);
  const uint8_t layout = in.next(), flags = in.next();

  image_unit unit;
  seq_parameter_set& sps = unit.sps;
  sps.set_defaults();
  sps.set_resolution(width, height);
  const int log2_ctb = 4 + layout % 3;
  sps.set_cb_log2_size_range(3, log2_ctb);
  sps.set_tb_log2_size_range(2, std::min(log2_ctb, 5));
  sps.pcm_loop_filter_disabled_flag = flags & 1;
  sps.sample_adaptive_offset_enabled_flag = 1;
  sps.compute_derived_values();
  pic_parameter_set& pps = unit.pps;
  pps.set_defaults();
  pps.num_tile_columns = std::min(1 + (layout >> 2 & 3), sps.PicWidthInCtbsY);
  pps.num_tile_rows = std::min(1 + (layout >> 4 & 3), sps.PicHeightInCtbsY);
  pps.tiles_enabled_flag = pps.num_tile_columns > 1 || pps.num_tile_rows > 1;
  pps.loop_filter_across_tiles_enabled_flag = flags >> 1 & 1;
  pps.pps_cb_qp_offset = int(in.next() % 25) - 12;
  pps.pps_cr_qp_offset = int(in.next() % 25) - 12;
  if (!pps.compute_derived_values(sps)) return 0;

  picture pic;
  if (pic.alloc(sps, true, {}, 0, nullptr) != HEVC_OK) return 0;
  pic.clear_metadata();
  pic.TileIdRs = pps.TileIdRs;
  pic.MinTbAddrZs = pps.MinTbAddrZs;
  unit.pic = &pic;

  // Slices in decoding order, starting at increasing tile-scan addresses.
  const int num_slices = 1 + (flags >> 2 & 3);
  int start_ts = 0;
  for (int i = 0; i < num_slices && start_ts < sps.PicSizeInCtbsY; i++) {
    std::unique_ptr<slice_segment_header> h(new slice_segment_header);
    h->header_index = i;
    h->SliceAddrRs = pps.CtbAddrTsToRs[size_t(start_ts)];
    const uint8_t slice_flags = in.next();
    h->slice_deblocking_filter_disabled_flag = slice_flags & 1;
    h->slice_loop_filter_across_slices_enabled_flag = slice_flags >> 1 & 1;
    h->slice_sao_luma_flag = slice_flags >> 2 & 1;
    h->slice_sao_chroma_flag = slice_flags >> 3 & 1;
    h->slice_beta_offset = 2 * (int(in.next() % 13) - 6);
    h->slice_tc_offset = 2 * (int(in.next() % 13) - 6);
    for (int X = 0; X < 2; X++)
      for (int j = 0; j < slice_segment_header::kMaxRefs; j++) h->RefPicList[X][j] = int(in.next() % 8) - 1;
    unit.headers.push_back(std::move(h));
    start_ts += 1 + in.next() % std::max(1, sps.PicSizeInCtbsY / num_slices);
  }
  size_t slice = 0;
  for (int ts = 0; ts < sps.PicSizeInCtbsY; ts++) {
    while (slice + 1 < unit.headers.size() &&
           pps.CtbAddrRsToTs[size_t(unit.headers[slice + 1]->SliceAddrRs)] <= ts)
      slice++;
    ctb_info& info = pic.ctb[size_t(pps.CtbAddrTsToRs[size_t(ts)])];
    info.SliceAddrRS = uint16_t(unit.headers[slice]->SliceAddrRs);
    info.slice_header_index = uint16_t(slice);
    in.fill(&info.sao, sizeof info.sao);
    info.has_pcm_or_bypass = in.next() & 1;
  }

  for (size_t i = 0; i < pic.cb.size(); i++) in.fill(&pic.cb[i], sizeof(cb_info));
  for (size_t i = 0; i < pic.tu_info.size(); i++) pic.tu_info[i] = in.next();
  // What slice decoding records for the strengths: intra or not, coefficients.
  for (size_t i = 0; i < pic.deblock_flags.size(); i++)
    pic.deblock_flags[i] = in.next() & (deblock_intra_unit | deblock_coded_unit);
  for (size_t i = 0; i < pic.motion.size(); i++) in.fill(&pic.motion[i], sizeof(pb_motion));
  for (int c = 0; c < 3; c++)
    for (int y = 0; y < pic.plane_height(c); y++)
      in.fill(pic.planes[c] + y * pic.get_stride(c), size_t(pic.plane_width(c)));

  error_queue errors;
  // One filter after the other, or both interleaved by CTB rows as the decoder
  // runs them without worker threads.
  if (flags >> 4 & 1) {
    loop_filter_picture_sequential(unit, errors, true, true);
  } else {
    deblock_picture_sequential(unit, errors);
    sao_picture_sequential(unit, errors);
  }
  return 0;
}
