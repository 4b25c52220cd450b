// Test helper: valid slice data for a slice segment that runs from its address
// to the end of the picture, each CTB one unsplit coding unit without residual
// (intra in I slices, skipped in P and B slices). For decoding-loop tests that
// need pictures but not particular samples.
#ifndef VORLAN_TESTS_HEVC_UNIFORM_SLICE_DATA_H
#define VORLAN_TESTS_HEVC_UNIFORM_SLICE_DATA_H

#include "hevc/cabac_encoder.h"
#include "hevc/context_model.h"
#include "hevc/pps.h"
#include "hevc/slice_header.h"
#include "hevc/sps.h"

using namespace vorlan::hevc;

// Written after the header's byte_alignment(); supports pictures that are a
// whole number of CTBs, without SAO, tiles or wavefronts.
inline void write_uniform_slice_data(CABAC_encoder& out, const seq_parameter_set& sps,
                                     const pic_parameter_set& pps, const slice_segment_header& h) {
  slice_segment_header derived = h;
  derived.compute_derived_values(pps);
  context_model_table ctx;
  ctx.init(derived.initType, derived.SliceQpY);
  out.init_cabac();

  const int W = sps.PicWidthInCtbsY, log2_ctb = sps.CtbLog2SizeY;
  const int slice_addr = h.dependent_slice_segment_flag ? 0 : h.slice_segment_address;
  for (int addr = h.slice_segment_address; addr < sps.PicSizeInCtbsY; addr++) {
    if (log2_ctb > sps.MinCbLog2SizeY) out.encode_bin(ctx[CONTEXT_MODEL_SPLIT_CU_FLAG], 0);
    if (pps.transquant_bypass_enabled_flag)
      out.encode_bin(ctx[CONTEXT_MODEL_CU_TRANSQUANT_BYPASS_FLAG], 0);
    if (h.slice_type != SLICE_TYPE_I) {
      const int condL = addr % W > 0 && addr - 1 >= slice_addr;
      const int condA = addr / W > 0 && addr - W >= slice_addr;
      out.encode_bin(ctx[CONTEXT_MODEL_CU_SKIP_FLAG + condL + condA], 1);
      if (5 - h.five_minus_max_num_merge_cand > 1) out.encode_bin(ctx[CONTEXT_MODEL_MERGE_IDX], 0);
    } else {
      if (log2_ctb == sps.MinCbLog2SizeY) out.encode_bin(ctx[CONTEXT_MODEL_PART_MODE], 1);
      out.encode_bin(ctx[CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG], 1);
      out.encode_tu_bypass(0, 2);
      out.encode_bin(ctx[CONTEXT_MODEL_INTRA_CHROMA_PRED_MODE], 0);
      if (log2_ctb <= sps.Log2MaxTrafoSize && log2_ctb > sps.Log2MinTrafoSize &&
          sps.max_transform_hierarchy_depth_intra > 0)
        out.encode_bin(ctx[CONTEXT_MODEL_SPLIT_TRANSFORM_FLAG + 5 - log2_ctb], 0);
      out.encode_bin(ctx[CONTEXT_MODEL_CBF_CHROMA], 0);
      out.encode_bin(ctx[CONTEXT_MODEL_CBF_CHROMA], 0);
      out.encode_bin(ctx[CONTEXT_MODEL_CBF_LUMA + 1], 0);
    }
    out.encode_terminate(addr == sps.PicSizeInCtbsY - 1);
  }
  out.flush_cabac();
}

#endif
