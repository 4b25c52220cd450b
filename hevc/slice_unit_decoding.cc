// Decoding one slice segment on the calling thread: the substream decoder's
// state is set up from the segment's header and picture, and the segment's
// slice as inter prediction reads it.
#include <algorithm>
#include <memory>

#include "hevc/decoder_context.h"
#include "hevc/inter_slice.h"
#include "hevc/picture.h"
#include "hevc/slice_data.h"
#include "hevc/thread_context.h"

namespace {

// The QpY of the coding unit that precedes the segment (8.6.1 qPY_PREV of a
// dependent segment): the one at the bottom-right sample of the CTB before it
// in tile scan.
int QpY_before_segment(const picture& img, const seq_parameter_set& sps,
                       const pic_parameter_set& pps, int slice_segment_address) {
  const int prev = pps.CtbAddrTsToRs[size_t(pps.CtbAddrRsToTs[size_t(slice_segment_address)] - 1)];
  const int log2_ctb = sps.CtbLog2SizeY;
  const int x = std::min(((prev % sps.PicWidthInCtbsY + 1) << log2_ctb) - 1,
                         sps.pic_width_in_luma_samples - 1);
  const int y = std::min(((prev / sps.PicWidthInCtbsY + 1) << log2_ctb) - 1,
                         sps.pic_height_in_luma_samples - 1);
  return img.cb_at(x, y).QpY;
}

ref_list_info reference_lists_of(const slice_segment_header& shdr) {
  ref_list_info lists;
  if (shdr.is_intra()) return lists;
  lists.num_ref_idx_active[0] = shdr.num_ref_idx_l0_active;
  lists.num_ref_idx_active[1] = shdr.is_b() ? shdr.num_ref_idx_l1_active : 0;
  for (int X = 0; X < 2; X++)
    for (int i = 0; i < lists.num_ref_idx_active[X] && i < kMaxRefIdx; i++) {
      lists.PicOrderCnt[X][i] = shdr.RefPicList_POC[X][i];
      lists.LongTermRefPic[X][i] = shdr.LongTermRefPic[X][i];
    }
  return lists;
}

void set_up_inter_slice(inter_slice* s, decoder_context& decoder, const slice_segment_header& shdr,
                        const pic_parameter_set& pps, const picture& img) {
  s->slice_type = shdr.slice_type;
  s->MaxNumMergeCand = shdr.MaxNumMergeCand;
  s->slice_temporal_mvp_enabled_flag = shdr.slice_temporal_mvp_enabled_flag;
  s->collocated_from_l0_flag = shdr.collocated_from_l0_flag;
  s->collocated_ref_idx = shdr.collocated_ref_idx;
  s->Log2ParMrgLevel = pps.log2_parallel_merge_level;
  s->explicit_weighting = shdr.is_b() ? pps.weighted_bipred_flag : pps.weighted_pred_flag;

  pred_weight_table& w = s->weights;
  w.luma_log2_weight_denom = shdr.luma_log2_weight_denom;
  w.ChromaLog2WeightDenom = shdr.ChromaLog2WeightDenom;
  std::copy(&shdr.LumaWeight[0][0], &shdr.LumaWeight[0][0] + 2 * kMaxRefIdx, &w.LumaWeight[0][0]);
  std::copy(&shdr.luma_offset[0][0], &shdr.luma_offset[0][0] + 2 * kMaxRefIdx, &w.luma_offset[0][0]);
  std::copy(&shdr.ChromaWeight[0][0][0], &shdr.ChromaWeight[0][0][0] + 4 * kMaxRefIdx,
            &w.ChromaWeight[0][0][0]);
  std::copy(&shdr.ChromaOffset[0][0][0], &shdr.ChromaOffset[0][0][0] + 4 * kMaxRefIdx,
            &w.ChromaOffset[0][0][0]);

  s->lists.num_ref_idx_active[0] = shdr.num_ref_idx_l0_active;
  s->lists.num_ref_idx_active[1] = shdr.is_b() ? shdr.num_ref_idx_l1_active : 0;
  for (int X = 0; X < 2; X++)
    for (int i = 0; i < s->lists.num_ref_idx_active[X] && i < kMaxRefIdx; i++) {
      const int id = shdr.RefPicList[X][i];
      set_ref_list_entry(s, X, i, id, shdr.RefPicList_POC[X][i], shdr.LongTermRefPic[X][i],
                         decoder.get_picture(id), img);
    }

  // The temporal candidate reads the lists of the slice segment that covered
  // the collocated block.
  const int col_list = shdr.is_b() && !shdr.collocated_from_l0_flag ? 1 : 0;
  const int col_idx = shdr.collocated_ref_idx;
  if (shdr.slice_temporal_mvp_enabled_flag && col_idx >= 0 &&
      col_idx < s->lists.num_ref_idx_active[col_list] && col_idx < kMaxRefIdx) {
    const picture* col = s->ref_pic[col_list][col_idx];
    if (col) {
      s->collocated_lists = col->slice_ref_lists.data();
      s->collocated_list_count = int(col->slice_ref_lists.size());
    }
  }
  s->NoBackwardPredFlag = derive_no_backward_pred_flag(s->lists, img.PicOrderCntVal);
  s->errors = &decoder.errors;
  s->dsp = &decoder.dsp;
}

}  // namespace

void decoder_context::prepare_slice_unit(image_unit& unit, slice_unit& slice, inter_slice* inter) {
  slice_segment_header& shdr = *slice.header;
  picture& img = *unit.pic;
  const seq_parameter_set& sps = unit.sps;
  const pic_parameter_set& pps = unit.pps;

  // Sized here rather than with the first segment, which may have been lost.
  const size_t wpp_rows = pps.entropy_coding_sync_enabled_flag ? size_t(sps.PicHeightInCtbsY) : 0;
  if (unit.wpp_storage.size() != wpp_rows) unit.wpp_storage.assign(wpp_rows, context_model_table{});
  if (shdr.first_slice_segment_in_pic_flag) img.slice_ref_lists.clear();
  if (img.slice_ref_lists.size() <= size_t(shdr.header_index))
    img.slice_ref_lists.resize(size_t(shdr.header_index) + 1);
  img.slice_ref_lists[size_t(shdr.header_index)] = reference_lists_of(shdr);

  if (!shdr.is_intra()) set_up_inter_slice(inter, *this, shdr, pps, img);
}

void decoder_context::init_thread_context(thread_context* tctx, image_unit& unit, slice_unit& slice,
                                          const inter_slice* inter) {
  slice_segment_header& shdr = *slice.header;
  picture& img = *unit.pic;
  const seq_parameter_set& sps = unit.sps;
  const pic_parameter_set& pps = unit.pps;
  tctx->decoder = this;
  tctx->img = &img;
  tctx->shdr = &shdr;
  tctx->imgunit = &unit;
  tctx->sps = &sps;
  tctx->pps = &pps;
  tctx->dsp = &dsp;
  tctx->errors = &errors;
  tctx->wpp_storage = unit.wpp_storage.data();
  tctx->CtbAddrInTS = pps.CtbAddrRsToTs[size_t(shdr.slice_segment_address)];
  tctx->last_QpY = shdr.slice_segment_address > 0
                       ? QpY_before_segment(img, sps, pps, shdr.slice_segment_address)
                       : shdr.SliceQpY;
  if (!shdr.is_intra()) tctx->inter = inter;
}

int decoder_context::decode_slice_unit_sequential(image_unit& unit, slice_unit& slice) {
  inter_slice inter;
  prepare_slice_unit(unit, slice, &inter);
  // Large enough (the coefficient work area) to live on the heap, once per segment.
  auto tctx = std::make_unique<thread_context>();
  init_thread_context(tctx.get(), unit, slice, &inter);
  cabac_decoder_init(&tctx->cabac, slice.slice_data, slice.slice_data_length);
  return read_slice_segment_data(tctx.get());
}
