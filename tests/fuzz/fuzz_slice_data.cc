// Slice data of any content under parameter sets chosen by the first bytes:
// the CTU syntax, residual coding, QP derivation, PCM and intra
// reconstruction must stay inside their buffers and terminate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hevc/cabac_decoder.h"
#include "hevc/decoder_context.h"
#include "hevc/error_queue.h"
#include "hevc/picture.h"
#include "hevc/pps.h"
#include "hevc/scan.h"
#include "hevc/slice_data.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"
#include "hevc/thread_context.h"

using namespace vorlan::hevc;

namespace {

// Bytes c[0] to c[5] choose the parameter sets and the slice header. An input of exactly six bytes
// still runs, with empty slice data.
constexpr size_t kConfigBytes = 6;

struct fuzz_state {
  fuzz_state() {
    build_scan_orders();
    build_sig_ctx_table();
    dsp_init(&dsp);
  }
  dsp_function_table dsp;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first call and kept for later ones, so the scan and context tables exist before
  // any slice is read and are not rebuilt for each input.
  static fuzz_state state;
  if (size < kConfigBytes) return 0;
  const uint8_t* c = data;

  seq_parameter_set sps;
  sps.set_defaults();
  // The remainder folds 0..3 to 0, 1, 2, 0, so the CTB is 16, 32 or 64 samples wide and never 128.
  const int log2_ctb = 4 + (c[0] & 3) % 3;
  const int log2_min_cb = 3 + (c[0] >> 2 & 1);
  // Width runs from 8 to 130 and height from 8 to 66. The extra 2 gives sizes that are no multiple
  // of the smallest coding block: c[1] = 0x1F makes 8 + 120 + 2 = 130.
  sps.set_resolution(8 + (c[1] & 15) * 8 + (c[1] >> 4 & 1) * 2, 8 + (c[2] & 7) * 8 + (c[2] >> 3 & 1) * 2);
  sps.set_cb_log2_size_range(log2_min_cb, log2_ctb);
  const int log2_max_tb = 2 + (c[2] >> 4 & 3);
  // The drawn size of 2..5 is capped at the CTB's: 5 with a 16x16 CTB becomes 4.
  sps.set_tb_log2_size_range(2, log2_max_tb < log2_ctb ? log2_max_tb : log2_ctb);
  sps.max_transform_hierarchy_depth_intra = c[3] & 3;
  sps.max_transform_hierarchy_depth_inter = c[3] >> 2 & 3;
  sps.amp_enabled_flag = c[3] >> 4 & 1;
  sps.sample_adaptive_offset_enabled_flag = 1;
  sps.scaling_list_enabled_flag = c[3] >> 5 & 1;
  if (c[3] >> 6 & 1) {
    sps.pcm_enabled_flag = 1;
    sps.pcm_sample_bit_depth_luma = 1 + (c[4] & 7);
    sps.pcm_sample_bit_depth_chroma = 1 + (c[4] >> 3 & 7);
    sps.log2_min_pcm_luma_coding_block_size = 3;
    sps.log2_diff_max_min_pcm_luma_coding_block_size = 2;
  }
  sps.strong_intra_smoothing_enabled_flag = c[3] >> 7;
  if (sps.scaling_list_enabled_flag) set_default_scaling_list(&sps.scaling_list_);
  // Must follow the settings above and precede the PPS, the picture layout and the WPP storage,
  // which all use the derived sizes.
  sps.compute_derived_values();

  pic_parameter_set pps;
  pps.set_defaults();
  pps.entropy_coding_sync_enabled_flag = c[4] >> 6 & 1;
  pps.sign_data_hiding_enabled_flag = c[4] >> 7;
  pps.transform_skip_enabled_flag = c[5] & 1;
  pps.cu_qp_delta_enabled_flag = c[5] >> 1 & 1;
  pps.diff_cu_qp_delta_depth = c[5] >> 2 & 1;
  pps.transquant_bypass_enabled_flag = c[5] >> 3 & 1;
  pps.constrained_intra_pred_flag = c[5] >> 4 & 1;
  // Two tile columns need at least two CTBs across, so a picture one CTB wide ignores this bit.
  if (c[5] >> 5 & 1 && sps.PicWidthInCtbsY >= 2) {
    pps.tiles_enabled_flag = 1;
    pps.num_tile_columns = 2;
  }
  pps.scaling_list_ = sps.scaling_list_;
  if (!pps.compute_derived_values(sps)) return 0;

  picture img;
  const picture_block_layout layout = {sps.MinCbLog2SizeY,    sps.CtbLog2SizeY,
                                       sps.Log2MinTrafoSize,  sps.PicWidthInMinCbsY,
                                       sps.PicHeightInMinCbsY, sps.PicWidthInCtbsY,
                                       sps.PicHeightInCtbsY,  sps.PicWidthInTbsY,
                                       sps.PicHeightInTbsY};
  if (img.alloc(sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples, 1, {}, &layout, {},
                0, nullptr) != 0)
    return 0;
  img.MinTbAddrZs = pps.MinTbAddrZs;
  img.TileIdRs = pps.TileIdRs;
  img.constrained_intra_pred_flag = pps.constrained_intra_pred_flag;
  img.strong_intra_smoothing_enabled_flag = sps.strong_intra_smoothing_enabled_flag;
  img.clear_metadata();
  img.fill(0, 0, 0);

  image_unit unit;
  // The unit owns the header through a pointer, so the reference taken next stays good while the
  // unit lives.
  unit.headers.push_back(std::make_unique<slice_segment_header>());
  slice_segment_header& shdr = *unit.headers.back();
  shdr.slice_type = (c[5] >> 6) % 3;
  shdr.initType = shdr.slice_type == SLICE_TYPE_I ? 0 : shdr.slice_type == SLICE_TYPE_P ? 1 : 2;
  // The high four bits times 3 give a QP of 0 to 45; 0xA0 gives 30.
  shdr.SliceQpY = c[0] >> 4 ? (c[0] >> 4) * 3 : 0;
  shdr.slice_sao_luma_flag = c[1] >> 5 & 1;
  shdr.slice_sao_chroma_flag = c[1] >> 6 & 1;
  shdr.num_ref_idx_l0_active = 1 + (c[2] >> 6);
  // These two bits also set the WPP and sign hiding flags above, so a count of 4 comes only with
  // both on.
  shdr.num_ref_idx_l1_active = 1 + (c[4] >> 6);
  shdr.MaxNumMergeCand = 1 + c[1] % 5;
  shdr.mvd_l1_zero_flag = c[1] >> 7;

  // One context table per CTB row. The thread context gets a bare pointer, so the vector has to
  // outlive the decoding below.
  std::vector<context_model_table> wpp_storage(size_t(sps.PicHeightInCtbsY));
  error_queue errors;
  auto tctx = std::make_unique<thread_context>();
  tctx->img = &img;
  tctx->imgunit = &unit;
  tctx->shdr = &shdr;
  tctx->sps = &sps;
  tctx->pps = &pps;
  tctx->dsp = &state.dsp;
  tctx->errors = &errors;
  tctx->wpp_storage = wpp_storage.data();
  // QP prediction starts from the slice QP, as no quantization group has been decoded yet.
  tctx->last_QpY = shdr.SliceQpY;

  // A copy of exactly the slice data, so that any read past it is caught.
  const std::vector<uint8_t> slice_data(data + kConfigBytes, data + size);
  cabac_decoder_init(&tctx->cabac, slice_data.data(), int(slice_data.size()));
  // The result is ignored, since refusing bad data is a valid outcome; a run fails only by a
  // crash, a sanitizer report or a timeout.
  read_slice_segment_data(tctx.get());
  return 0;
}
