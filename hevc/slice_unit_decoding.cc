// Decoding one slice segment on the calling thread: the substream decoder's
// state is set up from the segment's header and picture, with the segment's
// slice as inter prediction reads it.
#include <algorithm>
#include <memory>

#include "hevc/decoder_context.h"
#include "hevc/inter_slice.h"
#include "hevc/picture.h"
#include "hevc/slice_data.h"
#include "hevc/thread_context.h"

namespace vorlan::hevc {

namespace {

// The QpY of the coding unit that precedes the segment (8.6.1 qPY_PREV of a
// dependent segment): the one at the bottom-right sample of the CTB before it
// in tile scan.
int QpY_before_segment(picture& img, const seq_parameter_set& sps,
                       const pic_parameter_set& pps, int slice_segment_address) {
  const int prev = pps.CtbAddrTsToRs[size_t(pps.CtbAddrRsToTs[size_t(slice_segment_address)] - 1)];
  const int log2_ctb = sps.CtbLog2SizeY;
  const int x = std::min(((prev % sps.PicWidthInCtbsY + 1) << log2_ctb) - 1,
                         sps.pic_width_in_luma_samples - 1);
  const int y = std::min(((prev / sps.PicWidthInCtbsY + 1) << log2_ctb) - 1,
                         sps.pic_height_in_luma_samples - 1);
  img.prepare_metadata_row(y >> log2_ctb);
  return img.cb_at(x, y).QpY;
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
  // The lists of every header of the picture, by header index, for pictures
  // that take this one as collocated picture.
  img.slice_ref_lists.resize(unit.headers.size());
  for (size_t i = 0; i < unit.headers.size(); i++)
    img.slice_ref_lists[i] = ref_list_info_of(*unit.headers[i]);

  if (!shdr.is_intra()) {
    init_inter_slice(inter, *this, shdr, pps, img);
    // Temporal candidates read the lists of the slice segment that covered
    // the collocated block.
    if (const picture* col = collocated_picture(*inter)) {
      inter->collocated_lists = col->slice_ref_lists.data();
      inter->collocated_list_count = int(col->slice_ref_lists.size());
    }
  }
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
  // Large enough (the coefficient work area) to live on the heap, once per
  // segment; default-initialised, as its members have their initialisers.
  std::unique_ptr<thread_context> tctx(new thread_context);
  init_thread_context(tctx.get(), unit, slice, &inter);
  cabac_decoder_init(&tctx->cabac, slice.slice_data, slice.slice_data_length);
  return read_slice_segment_data(tctx.get());
}

}  // namespace vorlan::hevc
