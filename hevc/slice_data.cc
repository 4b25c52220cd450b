#include "hevc/slice_data.h"

#include <algorithm>
#include <cstring>

#include "hevc/cabac_decoder.h"
#include "hevc/coding_tree.h"
#include "hevc/decoder_context.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"
#include "hevc/thread_context.h"

namespace vorlan::hevc {

bool set_ctb_address_from_ts(thread_context* tctx) {
  const seq_parameter_set& sps = *tctx->sps;
  bool outside = false;
  if (tctx->CtbAddrInTS < sps.PicSizeInCtbsY) {
    tctx->CtbAddrInRS = tctx->pps->CtbAddrTsToRs[size_t(tctx->CtbAddrInTS)];
  } else {
    tctx->CtbAddrInRS = sps.PicSizeInCtbsY;
    outside = true;
  }
  tctx->CtbX = tctx->CtbAddrInRS % sps.PicWidthInCtbsY;
  tctx->CtbY = tctx->CtbAddrInRS / sps.PicWidthInCtbsY;
  return outside;
}

// CTBs beyond the upper-right one that a wavefront row lets the row above
// decode before it wakes or runs again: a wake-up per CTB would cost more
// processor time than the rows gain by trailing each other closely.
constexpr int kWavefrontSleepLead = 2;

// Waits until the CTB is decoded and returns true, or returns false when it
// never will be: a CTB before the segment's first CTB in tile scan that is not
// decoded belonged to a segment that was lost or refused, and waiting for it
// would hang the calling thread. A wait that has to sleep lasts until CTB
// ahead_x of the same row is decoded (see picture::wait_for_progress_ahead).
static bool wait_for_decoded_ctb(thread_context* tctx, int ctb_x, int ctb_y, int ahead_x) {
  picture& img = *tctx->img;
  const int addr_rs = ctb_y * tctx->sps->PicWidthInCtbsY + ctb_x;
  const shared_table<int>& rs_to_ts = tctx->pps->CtbAddrRsToTs;
  if (rs_to_ts[size_t(addr_rs)] >= rs_to_ts[size_t(tctx->shdr->slice_segment_address)]) {
    img.wait_for_progress_ahead(tctx->task, ctb_x, ahead_x, ctb_y, 1);
    return true;
  }
  // Before the segment no task of it writes: a CTB there was decoded by an
  // earlier segment, or concealed when the in-loop filters were to follow
  // this segment's tasks.
  if (img.get_progress(addr_rs) >= 1 && img.ctb[size_t(addr_rs)].slice_header_index != kConcealedCtb)
    return true;
  report_slice_data_error(tctx, HEVC_WARNING_PREMATURE_END_OF_SLICE_SEGMENT, true);
  return false;
}

bool park_wavefront_row(thread_context* tctx) {
  const int W = tctx->sps->PicWidthInCtbsY;
  const int x = tctx->CtbX, y = tctx->CtbY;
  if (!tctx->task || y == 0 || x + 1 >= W) return false;
  picture& img = *tctx->img;
  const int addr_rs = (y - 1) * W + x + 1;
  // Before the segment no task of it writes: nothing to wait for there.
  const shared_table<int>& rs_to_ts = tctx->pps->CtbAddrRsToTs;
  if (rs_to_ts[size_t(addr_rs)] < rs_to_ts[size_t(tctx->shdr->slice_segment_address)]) return false;
  // Parked at once when the CTB is not decoded: a row that has caught up
  // with the row above almost never sees it move on within a short spin.
  if (img.get_progress(addr_rs) >= 1) return false;
  return img.park_until_decoded(tctx->task, &tctx->decoder->pool, std::min(x + 1 + kWavefrontSleepLead, W - 1),
                                y - 1);
}

static void init_contexts(thread_context* tctx) {
  tctx->ctx_model.init(tctx->shdr->initType, tctx->shdr->SliceQpY);
}

// 9.3.1: a CTB row of a wavefront picture takes the contexts saved after the
// second CTB of the row above when that CTB is available (6.4.1: inside the
// picture, in the same slice and tile, hence earlier in decoding order), else
// starts afresh. The row's own CTB carries no slice address yet, so the test
// is against the segment's slice.
static void start_wavefront_row(thread_context* tctx) {
  const int W = tctx->sps->PicWidthInCtbsY;
  const int upper_right = (tctx->CtbY - 1) * W + tctx->CtbX + 1;
  const shared_table<int>& tile_ids = tctx->pps->TileIdRs;
  if (tctx->CtbX + 1 < W && tile_ids[size_t(upper_right)] == tile_ids[size_t(tctx->CtbAddrInRS)] &&
      wait_for_decoded_ctb(tctx, tctx->CtbX + 1, tctx->CtbY - 1, tctx->CtbX + 1) &&
      tctx->img->ctb[size_t(upper_right)].SliceAddrRS == tctx->shdr->SliceAddrRs) {
    tctx->ctx_model = tctx->wpp_storage[tctx->CtbY - 1];
  } else {
    init_contexts(tctx);
  }
}

void init_cabac_for_slice_segment(thread_context* tctx) {
  const slice_segment_header& shdr = *tctx->shdr;
  if (!shdr.dependent_slice_segment_flag) {
    init_contexts(tctx);
    return;
  }

  const pic_parameter_set& pps = *tctx->pps;
  const int first_ts = pps.CtbAddrRsToTs[size_t(shdr.slice_segment_address)];
  const int W = tctx->sps->PicWidthInCtbsY;
  if (pps.is_tile_start(shdr.slice_segment_address % W, shdr.slice_segment_address / W) ||
      first_ts == 0) {
    init_contexts(tctx);
    return;
  }
  const int prev_rs = pps.CtbAddrTsToRs[size_t(first_ts - 1)];
  if (!wait_for_decoded_ctb(tctx, prev_rs % W, prev_rs / W, prev_rs % W)) {
    init_contexts(tctx);
    return;
  }
  const int header_index = tctx->img->ctb[size_t(prev_rs)].slice_header_index;
  tctx->ctx_model = tctx->imgunit->headers[size_t(header_index)]->ctx_model_storage;
}

int read_slice_segment_data(thread_context* tctx) {
  if (set_ctb_address_from_ts(tctx)) {
    report_slice_data_error(tctx, HEVC_WARNING_SLICE_SEGMENT_ADDRESS_INVALID, false);
    return 0;
  }
  init_cabac_for_slice_segment(tctx);
  cabac_decoder_start(&tctx->cabac);

  const slice_segment_header& shdr = *tctx->shdr;
  const uint8_t* slice_data_start = tctx->cabac.start;
  bool first = !shdr.dependent_slice_segment_flag;
  for (int substream = 0;; substream++) {
    if (substream > 0) {
      // Entry points never move the read position here: the substreams are
      // contiguous, so a wrong offset is only reported.
      const int entry = substream - 1;
      if (entry >= shdr.num_entry_point_offsets ||
          cabac_decoder_position(&tctx->cabac) != slice_data_start + shdr.entry_point_offset[size_t(entry)] + 2)
        tctx->errors->add_warning(HEVC_WARNING_INCORRECT_ENTRY_POINT_OFFSET, true);
    }

    const decode_substream_result result = decode_substream(tctx, false, first);
    if (result != Decode_EndOfSubstream) return 0;

    if (tctx->pps->tiles_enabled_flag) init_contexts(tctx);
    first = false;
  }
}

decode_substream_result decode_substream(thread_context* tctx, bool block_wpp,
                                         bool first_independent_substream) {
  const seq_parameter_set& sps = *tctx->sps;
  const pic_parameter_set& pps = *tctx->pps;
  slice_segment_header& shdr = *tctx->shdr;
  picture& img = *tctx->img;
  const int W = sps.PicWidthInCtbsY;

  if (!first_independent_substream && pps.entropy_coding_sync_enabled_flag && tctx->CtbY > 0 &&
      tctx->CtbX == 0)
    start_wavefront_row(tctx);

  for (;;) {
    const int x = tctx->CtbX, y = tctx->CtbY;
    // A row that has caught up with the one above sleeps until that row is a
    // few CTBs ahead, rather than waking for each CTB.
    if (block_wpp && y > 0 && x < W - 1) {
      // The first CTB's wait is the task's, before the row's contexts are set up.
      if (x > 0 && park_wavefront_row(tctx)) return Decode_Parked;
      wait_for_decoded_ctb(tctx, x + 1, y - 1, std::min(x + 1 + kWavefrontSleepLead, W - 1));
    }

    read_coding_tree_unit(tctx);

    if (pps.entropy_coding_sync_enabled_flag && x == 1 && y < sps.PicHeightInCtbsY - 1)
      tctx->wpp_storage[y] = tctx->ctx_model;

    const int end_of_slice_segment_flag = cabac_decode_terminate(&tctx->cabac);
    if (end_of_slice_segment_flag && pps.dependent_slice_segments_enabled_flag)
      shdr.ctx_model_storage = tctx->ctx_model;

    img.set_decoded(tctx->CtbAddrInRS);

    tctx->CtbAddrInTS++;
    if (set_ctb_address_from_ts(tctx)) {
      if (end_of_slice_segment_flag) return Decode_EndOfSliceSegment;
      report_slice_data_error(tctx, HEVC_WARNING_CTB_OUTSIDE_IMAGE_AREA, false);
      return Decode_Error;
    }
    if (end_of_slice_segment_flag) return Decode_EndOfSliceSegment;

    const bool new_tile =
        pps.tiles_enabled_flag &&
        pps.TileId[size_t(tctx->CtbAddrInTS)] != pps.TileId[size_t(tctx->CtbAddrInTS - 1)];
    const bool new_row = pps.entropy_coding_sync_enabled_flag && tctx->CtbY != y;
    if (new_tile || new_row) break;
  }

  const int end_of_subset_one_bit = cabac_decode_terminate(&tctx->cabac);
  if (!end_of_subset_one_bit) {
    report_slice_data_error(tctx, HEVC_WARNING_EOSS_BIT_NOT_SET, false);
    return Decode_Error;
  }
  cabac_decoder_start(&tctx->cabac);
  return Decode_EndOfSubstream;
}

void read_coding_tree_unit(thread_context* tctx) {
  const slice_segment_header& shdr = *tctx->shdr;
  // The CTB's own records are written, and those of the row above read.
  if (tctx->CtbY > 0) tctx->img->prepare_metadata_row(tctx->CtbY - 1);
  tctx->img->prepare_metadata_row(tctx->CtbY);
  ctb_info& info = tctx->img->ctb[size_t(tctx->CtbAddrInRS)];
  info.SliceAddrRS = uint16_t(shdr.SliceAddrRs);
  info.slice_header_index = uint16_t(shdr.header_index);
  info.sao = sao_info{};

  if (shdr.slice_sao_luma_flag || shdr.slice_sao_chroma_flag) read_sao(tctx, tctx->CtbX, tctx->CtbY);

  const int log2_ctb = tctx->sps->CtbLog2SizeY;
  read_coding_quadtree(tctx, tctx->CtbX << log2_ctb, tctx->CtbY << log2_ctb, log2_ctb, 0);
}

void read_sao(thread_context* tctx, int rx, int ry) {
  const seq_parameter_set& sps = *tctx->sps;
  const pic_parameter_set& pps = *tctx->pps;
  const slice_segment_header& shdr = *tctx->shdr;
  picture& img = *tctx->img;
  cabac_decoder* cabac = &tctx->cabac;
  context_model_table& ctx = tctx->ctx_model;
  const int W = sps.PicWidthInCtbsY;
  const int addr_rs = tctx->CtbAddrInRS;
  const int tile = pps.TileIdRs[size_t(addr_rs)];
  sao_info& sao = img.ctb[size_t(addr_rs)].sao;

  if (rx > 0 && addr_rs > shdr.SliceAddrRs && pps.TileIdRs[size_t(addr_rs - 1)] == tile &&
      cabac_decode_bin(cabac, &ctx[CONTEXT_MODEL_SAO_MERGE_FLAG])) {
    sao = img.ctb[size_t(addr_rs - 1)].sao;
    return;
  }
  if (ry > 0 && addr_rs - W >= shdr.SliceAddrRs && pps.TileIdRs[size_t(addr_rs - W)] == tile &&
      cabac_decode_bin(cabac, &ctx[CONTEXT_MODEL_SAO_MERGE_FLAG])) {
    sao = img.ctb[size_t(addr_rs - W)].sao;
    return;
  }

  sao = sao_info{};
  int type_idx = 0, eo_class = 0;
  for (int cIdx = 0; cIdx < 3; cIdx++) {
    if (cIdx == 0 ? !shdr.slice_sao_luma_flag : !shdr.slice_sao_chroma_flag) continue;
    // sao_type_idx_chroma and sao_eo_class_chroma of Cb serve Cr as well.
    if (cIdx < 2) {
      type_idx = 0;
      if (cabac_decode_bin(cabac, &ctx[CONTEXT_MODEL_SAO_TYPE_IDX]))
        type_idx = cabac_decode_bypass(cabac) ? 2 : 1;
    }
    sao.SaoTypeIdx = uint8_t(sao.SaoTypeIdx | type_idx << 2 * cIdx);
    if (type_idx == 0) continue;

    int offset_abs[4];
    for (int i = 0; i < 4; i++) offset_abs[i] = cabac_decode_tu_bypass(cabac, 7);

    int sign[4] = {1, 1, -1, -1};
    if (type_idx == 1) {
      for (int i = 0; i < 4; i++) {
        sign[i] = 1;
        if (offset_abs[i] != 0 && cabac_decode_bypass(cabac)) sign[i] = -1;
      }
      sao.sao_band_position[cIdx] = uint8_t(cabac_decode_fl_bypass(cabac, 5));
    } else {
      if (cIdx < 2) eo_class = cabac_decode_fl_bypass(cabac, 2);
      sao.SaoEoClass = uint8_t(sao.SaoEoClass | eo_class << 2 * cIdx);
    }

    const int bit_depth = cIdx == 0 ? sps.BitDepthY : sps.BitDepthC;
    const int shift = bit_depth - (bit_depth < 10 ? bit_depth : 10);
    for (int i = 0; i < 4; i++) sao.SaoOffsetVal[cIdx][i] = int8_t(sign[i] * (offset_abs[i] << shift));
  }
}

void conceal_ctb(picture& img, int addr) {
  const int log2_ctb = img.layout.CtbLog2SizeY;
  const int W = img.layout.PicWidthInCtbsY;
  // A picture already marked (not decoded, faulty reference) keeps its mark;
  // row tasks conceal their CTBs concurrently.
  uint8_t correct = 0;
  img.integrity.compare_exchange_strong(correct, 3);
  // The in-loop filters read the records of the CTB.
  img.prepare_metadata_row(addr / W);
  // A CTB cut off after its first coding blocks would still look decoded to
  // the in-loop filters and to temporal candidates: name no slice header.
  img.ctb[size_t(addr)].slice_header_index = kConcealedCtb;
  for (int c = 0; c < img.num_planes(); c++) {
    const int shift = c == 0 ? 0 : 1;
    const int x0 = ((addr % W) << log2_ctb) >> shift, y0 = ((addr / W) << log2_ctb) >> shift;
    const int w = std::min(1 << (log2_ctb - shift), img.plane_width(c) - x0);
    const int h = std::min(1 << (log2_ctb - shift), img.plane_height(c) - y0);
    for (int y = 0; y < h; y++)
      std::memset(img.planes[c] + size_t(y0 + y) * img.get_stride(c) + x0, 128, size_t(w));
  }
}

void conceal_undecoded_ctbs(picture& img) {
  for (int addr = 0; addr < img.num_ctbs(); addr++)
    if (img.get_progress(addr) < 1) conceal_ctb(img, addr);
}

}  // namespace vorlan::hevc
