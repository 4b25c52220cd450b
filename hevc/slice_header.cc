/*
 * Turns the bits of an H.265 slice segment header into the fields of slice_segment_header and back
 * into bits. read() finds the PPS by the coded id and the SPS through that PPS, and their flags
 * decide which fields the stream carries; a dependent segment starts as a copy of
 * ctx.previous_header and reads just its own address, entry points and extension. Resolved
 * long-term reference data goes into the decoder context instead of the header. The derived values
 * come last, once the fields they need are known. A refused header queues a warning and leaves
 * *go_on false, so callers have to look at that flag as well as at the return value. write() takes
 * its parameter sets and NAL type from the caller and leaves the header unchanged.
 */
#include "hevc/slice_header.h"

#include "hevc/bit_reader.h"
#include "hevc/cabac_encoder.h"
#include "hevc/decoder_context.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/pps.h"
#include "hevc/sps.h"

namespace vorlan::hevc {

namespace {

// Result for values outside their coded range. Other refusals return 0, which drops the segment
// without reporting an error code to the caller.
constexpr int kRefused = HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
// In bytes. Limits how far read() skips and how many filler bytes write() puts out.
constexpr int kMaxExtensionLength = 1000;

// Width of a fixed-length field that has to tell n values apart: n = 5 gives 3 bits, n = 4 gives
// 2, and n = 1 gives 0, so such a field takes no bits. When n is no power of two the field can
// hold values of n and above, which is why the readers below still compare the result with n.
int ceil_log2(int n) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  return bits;
}

// Queues the warning; the segment is dropped with `result`.
int refuse(error_queue& errors, int warning, int result) {
  errors.add_warning(warning, false);
  return result;
}

// slice_cb_qp_offset / slice_cr_qp_offset: within -12..12 alone and added to
// the PPS's offset (7.4.7.1).
bool read_chroma_qp_offset(bit_reader& reader, int pps_offset, int* value) {
  // Narrows one end of the range by the PPS's share, so that the sum needs no check of its own. A
  // pps_offset of 5 allows -12..7 and the sum stays within -7..12; a pps_offset of -3 allows
  // -9..12 and the sum stays within -12..9.
  const int min = pps_offset > 0 ? -12 : -12 - pps_offset;
  const int max = pps_offset < 0 ? 12 : 12 - pps_offset;
  return read_se(reader, min, max, value);
}

// The H.265 bound of num_entry_point_offsets (7.4.7.1).
int max_entry_points(const seq_parameter_set& sps, const pic_parameter_set& pps) {
  // With both tools on, each CTB row of each tile column is a substream: 2 columns and 10 CTB rows
  // make 20 substreams. The first one starts right after the header and needs no offset, hence the
  // minus one and a bound of 19.
  if (pps.tiles_enabled_flag && pps.entropy_coding_sync_enabled_flag) {
    return pps.num_tile_columns * sps.PicHeightInCtbsY - 1;
  }
  // One substream per tile: 3 columns by 2 rows give at most 5 offsets.
  if (pps.tiles_enabled_flag) return pps.num_tile_columns * pps.num_tile_rows - 1;
  // Wavefront alone, as read() asks for the bound only when one of the two tools is on: one
  // substream per CTB row.
  return sps.PicHeightInCtbsY - 1;
}

}  // namespace

// Fills the weights and offsets of list 0, and of list 1 for B slices, for the active entries. The
// counts num_ref_idx_l0_active and num_ref_idx_l1_active therefore have to be read before this
// call. Returns false on the first value that is unreadable or out of range, with the entries
// before it already stored.
bool read_pred_weight_table(bit_reader& reader, slice_segment_header* h, const seq_parameter_set& sps) {
  int value = 0;
  if (!read_ue(reader, 7, &value)) return false;
  h->luma_log2_weight_denom = static_cast<uint8_t>(value);
  // ChromaArrayType is 0 for monochrome and also for separately coded colour planes; neither has
  // chroma syntax here.
  const bool chroma = sps.ChromaArrayType != 0;
  if (chroma) {
    int delta = 0;
    // The limits keep the sum within 0..7: a luma denominator of 5 admits deltas from -5 to 2. The
    // shifts below rely on this.
    if (!read_se(reader, -value, 7 - value, &delta)) return false;
    h->ChromaLog2WeightDenom = static_cast<uint8_t>(value + delta);
  }
  for (int l = 0; l < (h->is_b() ? 2 : 1); ++l) {
    const int n = l == 0 ? h->num_ref_idx_l0_active : h->num_ref_idx_l1_active;
    // The flags of a whole list come first in the stream, luma then chroma, and the weights follow
    // per entry. Joining these loops would read the bits in the wrong order.
    for (int i = 0; i < n; ++i) h->luma_weight_flag[l][i] = static_cast<uint8_t>(reader.get_bits(1));
    for (int i = 0; i < n; ++i) h->chroma_weight_flag[l][i] = chroma ? static_cast<uint8_t>(reader.get_bits(1)) : 0;
    for (int i = 0; i < n; ++i) {
      // The neutral weight, 1.0 in fixed point, which stays when the flag is 0. With a denominator
      // of 6 it is 64, and a coded delta of 10 makes it 74, a gain of 74/64.
      h->LumaWeight[l][i] = static_cast<int16_t>(1 << h->luma_log2_weight_denom);
      h->luma_offset[l][i] = 0;
      if (h->luma_weight_flag[l][i]) {
        int delta_luma_weight = 0, luma_offset = 0;
        if (!read_se(reader, -128, 127, &delta_luma_weight) || !read_se(reader, -128, 127, &luma_offset)) {
          return false;
        }
        h->LumaWeight[l][i] = static_cast<int16_t>(h->LumaWeight[l][i] + delta_luma_weight);
        h->luma_offset[l][i] = static_cast<int8_t>(luma_offset);
      }
      // j selects the chroma component; its weight and offset are coded together, ahead of those
      // of the other component.
      for (int j = 0; j < 2; ++j) {
        h->ChromaWeight[l][i][j] = static_cast<int16_t>(1 << h->ChromaLog2WeightDenom);
        h->ChromaOffset[l][i][j] = 0;
        if (!h->chroma_weight_flag[l][i]) continue;
        int delta_chroma_weight = 0, delta_chroma_offset = 0;
        if (!read_se(reader, -128, 127, &delta_chroma_weight) ||
            !read_se(reader, -512, 511, &delta_chroma_offset)) {
          return false;
        }
        const int weight = (1 << h->ChromaLog2WeightDenom) + delta_chroma_weight;
        // The offset is coded relative to the one that keeps mid-level 128 in place under the new
        // weight. With denominator 6 and weight 80, 128 is scaled to 160, so -32 cancels the
        // shift; a coded delta of 20 then gives -12.
        int offset = delta_chroma_offset - ((128 * weight) >> h->ChromaLog2WeightDenom) + 128;
        // The coded delta reaches from -512 to 511, so the result can leave the int8_t range.
        // Without this clamp the cast below would wrap.
        offset = offset < -128 ? -128 : offset > 127 ? 127 : offset;
        h->ChromaWeight[l][i][j] = static_cast<int16_t>(weight);
        h->ChromaOffset[l][i][j] = static_cast<int8_t>(offset);
      }
    }
  }
  return true;
}

// Parses one header from the reader's current position. *go_on turns true only at the very end; on
// an earlier return the fields may be half filled and must not be used for decoding. The steps
// follow the bit order of the syntax, so a read that is moved, added or left out shifts the fields
// after it.
int slice_segment_header::read(bit_reader& reader, decoder_context& ctx, bool* go_on) {
  constexpr int kInvalid = HEVC_WARNING_SLICEHEADER_INVALID;
  error_queue& errors = ctx.errors;
  *go_on = false;
  // The branch for a picture's first segment does not set this flag, so a value left from an
  // earlier use of the object would make that segment look dependent.
  dependent_slice_segment_flag = 0;

  first_slice_segment_in_pic_flag = static_cast<uint8_t>(reader.get_bits(1));
  // The bit is present only in IRAP NAL units; reading it for others would shift the rest of the
  // header.
  no_output_of_prior_pics_flag = is_irap(ctx.nal_unit_type) ? static_cast<uint8_t>(reader.get_bits(1)) : 0;

  // The id is bounded before it indexes the table, so the order of the two conditions matters.
  if (!read_ue(reader, pic_parameter_set::kMaxPpsId, &slice_pic_parameter_set_id) ||
      !ctx.pps_table[slice_pic_parameter_set_id].pps_read) {
    return refuse(errors, HEVC_WARNING_NONEXISTING_PPS_REFERENCED, 0);
  }
  const pic_parameter_set& pps = ctx.pps_table[slice_pic_parameter_set_id];
  const seq_parameter_set& sps = ctx.sps_table[pps.pps_seq_parameter_set_id];
  if (!sps.sps_read) return refuse(errors, HEVC_WARNING_NONEXISTING_SPS_REFERENCED, 0);

  if (!first_slice_segment_in_pic_flag) {
    // The flag and the address stay in locals, because the copy of the previous header below
    // overwrites the members.
    const uint8_t dependent =
        pps.dependent_slice_segments_enabled_flag ? static_cast<uint8_t>(reader.get_bits(1)) : 0;
    // The width comes from the picture size: 510 CTBs take 9 bits, which can also hold 510 and
    // 511. The range check after this block catches those.
    const int address = static_cast<int>(reader.get_bits(ceil_log2(sps.PicSizeInCtbsY)));
    if (dependent) {
      if (address == 0) return refuse(errors, HEVC_WARNING_DEPENDENT_SLICE_WITH_ADDRESS_ZERO, 0);
      // Nothing to continue from: the segment's independent header is missing.
      if (!ctx.previous_header_valid) return refuse(errors, kInvalid, 0);
      // The copy brings along the previous segment's PPS id. The one just read is put back, since
      // the rest of this header is parsed with that PPS.
      const int pps_id = slice_pic_parameter_set_id;
      *this = ctx.previous_header;
      slice_pic_parameter_set_id = pps_id;
      first_slice_segment_in_pic_flag = 0;
      RemoveReferencesList.clear();  // applied with the picture's first segment
    }
    // Set after the copy, which carries the flag and address of the segment before.
    dependent_slice_segment_flag = dependent;
    slice_segment_address = address;
  } else {
    slice_segment_address = 0;
  }
  if (slice_segment_address >= sps.PicSizeInCtbsY) {
    return refuse(errors, HEVC_WARNING_SLICE_SEGMENT_ADDRESS_INVALID, kRefused);
  }

  // A dependent segment has none of these fields in its bits and keeps the values copied from the
  // previous header.
  if (!dependent_slice_segment_flag) {
    reader.skip_bits(pps.num_extra_slice_header_bits);  // slice_reserved_flag
    if (!read_ue(reader, SLICE_TYPE_I, &slice_type)) return refuse(errors, kInvalid, 0);
    pic_output_flag = pps.output_flag_present_flag ? static_cast<uint8_t>(reader.get_bits(1)) : 1;
    colour_plane_id = sps.separate_colour_plane_flag ? static_cast<uint8_t>(reader.get_bits(2)) : 0;

    // IDR pictures code no reference sets. Clearing these first keeps values from an earlier
    // header out of the picture count and the long-term loops below.
    num_long_term_sps = num_long_term_pics = 0;
    short_term_ref_pic_set_sps_flag = 0;
    short_term_ref_pic_set_idx = 0;
    slice_temporal_mvp_enabled_flag = 0;
    CurrRps = ref_pic_set{};
    CurrRpsIdx = 0;
    if (is_idr(ctx.nal_unit_type)) {
      slice_pic_order_cnt_lsb = 0;
    } else {
      slice_pic_order_cnt_lsb = static_cast<int>(reader.get_bits(sps.log2_max_pic_order_cnt_lsb));
      short_term_ref_pic_set_sps_flag = static_cast<uint8_t>(reader.get_bits(1));
      const int num_sets = sps.num_short_term_ref_pic_sets();
      if (!short_term_ref_pic_set_sps_flag) {
        // A refused set is the segment's loss, not the header's: go on empty.
        read_short_term_ref_pic_set(errors, sps, reader, &slice_ref_pic_set, num_sets, sps.ref_pic_sets, true);
        CurrRps = slice_ref_pic_set;
        // One past the last SPS index, which marks a set coded in the slice header itself.
        CurrRpsIdx = num_sets;
      } else {
        // With a single set there is nothing to choose and no bits are coded. With no sets the
        // index 0 fails the next check, and with 5 sets the 3-bit field can yield 5..7, which fail
        // too.
        short_term_ref_pic_set_idx = num_sets >= 2 ? static_cast<int>(reader.get_bits(ceil_log2(num_sets))) : 0;
        if (short_term_ref_pic_set_idx >= num_sets) {
          return refuse(errors, HEVC_WARNING_SHORT_TERM_REF_PIC_SET_OUT_OF_RANGE, kRefused);
        }
        CurrRps = sps.ref_pic_sets[short_term_ref_pic_set_idx];
        CurrRpsIdx = short_term_ref_pic_set_idx;
      }

      if (sps.long_term_ref_pics_present_flag) {
        if (sps.num_long_term_ref_pics_sps > 0 && !read_ue(reader, kMaxLongTerm, &num_long_term_sps)) {
          return refuse(errors, kInvalid, kRefused);
        }
        if (!read_ue(reader, kMaxLongTerm, &num_long_term_pics)) return refuse(errors, kInvalid, kRefused);
        if (num_long_term_sps > sps.num_long_term_ref_pics_sps) {
          return refuse(errors, HEVC_NON_EXISTING_LT_REFERENCE_CANDIDATE_IN_SLICE_HEADER, 0);
        }
        // Keeps the total of short-term and long-term pictures within the SPS's buffer size for
        // its highest sub-layer. It has to run before the loop, whose index goes up to the sum of
        // the two long-term counts.
        if (CurrRps.NumNegativePics + CurrRps.NumPositivePics + num_long_term_sps + num_long_term_pics >
            sps.sps_max_dec_pic_buffering[sps.sps_max_sub_layers - 1]) {
          return refuse(errors, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED, 0);
        }
        for (int i = 0; i < num_long_term_sps + num_long_term_pics; ++i) {
          if (i < num_long_term_sps) {
            // A single SPS candidate takes 0 bits and gives index 0; with 3 candidates the 2-bit
            // field can hold 3, which is refused.
            const int idx = static_cast<int>(reader.get_bits(ceil_log2(sps.num_long_term_ref_pics_sps)));
            if (idx >= sps.num_long_term_ref_pics_sps) {
              return refuse(errors, HEVC_NON_EXISTING_LT_REFERENCE_CANDIDATE_IN_SLICE_HEADER, 0);
            }
            lt_idx_sps[i] = static_cast<uint8_t>(idx);
            // Both branches leave the resolved LSB and usage flag in ctx at the same index, so the
            // count of current references below need not know where an entry came from.
            ctx.PocLsbLt[i] = sps.lt_ref_pic_poc_lsb_sps[idx];
            ctx.UsedByCurrPicLt[i] = sps.used_by_curr_pic_lt_sps_flag[idx];
          } else {
            poc_lsb_lt[i] = static_cast<int>(reader.get_bits(sps.log2_max_pic_order_cnt_lsb));
            used_by_curr_pic_lt_flag[i] = static_cast<uint8_t>(reader.get_bits(1));
            ctx.PocLsbLt[i] = poc_lsb_lt[i];
            ctx.UsedByCurrPicLt[i] = used_by_curr_pic_lt_flag[i];
          }
          delta_poc_msb_present_flag[i] = static_cast<uint8_t>(reader.get_bits(1));
          delta_poc_msb_cycle_lt[i] = 0;
          // Bounded so that the POC arithmetic of 8.3.2 cannot overflow.
          if (delta_poc_msb_present_flag[i] && !read_ue(reader, 1 << 16, &delta_poc_msb_cycle_lt[i])) {
            return refuse(errors, kInvalid, kRefused);
          }
          ctx.DeltaPocMsbCycleLt[i] = delta_poc_msb_cycle_lt[i];
          // The cycles are coded as differences, and the running sum starts anew at the first
          // entry that is not from the SPS. With num_long_term_sps = 2, coded cycles 1, 2, 3, 1
          // become 1, 3, 3, 4.
          if (i != 0 && i != num_long_term_sps) ctx.DeltaPocMsbCycleLt[i] += ctx.DeltaPocMsbCycleLt[i - 1];
        }
      }
      slice_temporal_mvp_enabled_flag =
          sps.sps_temporal_mvp_enabled_flag ? static_cast<uint8_t>(reader.get_bits(1)) : 0;
    }

    slice_sao_luma_flag = slice_sao_chroma_flag = 0;
    if (sps.sample_adaptive_offset_enabled_flag) {
      slice_sao_luma_flag = static_cast<uint8_t>(reader.get_bits(1));
      if (sps.ChromaArrayType != 0) slice_sao_chroma_flag = static_cast<uint8_t>(reader.get_bits(1));
    }

    num_ref_idx_l0_active = num_ref_idx_l1_active = 0;
    ref_pic_list_modification_flag_l0 = ref_pic_list_modification_flag_l1 = 0;
    mvd_l1_zero_flag = cabac_init_flag = collocated_from_l0_flag = 0;
    collocated_ref_idx = 0;
    five_minus_max_num_merge_cand = 0;
    NumPicTotalCurr = 0;
    if (!is_intra()) {
      num_ref_idx_active_override_flag = static_cast<uint8_t>(reader.get_bits(1));
      if (num_ref_idx_active_override_flag) {
        // Lists and weights hold 16 entries.
        int minus1 = 0;
        if (!read_ue(reader, kMaxRefs - 1, &minus1)) return refuse(errors, kInvalid, kRefused);
        num_ref_idx_l0_active = minus1 + 1;
        if (is_b()) {
          if (!read_ue(reader, kMaxRefs - 1, &minus1)) return refuse(errors, kInvalid, kRefused);
          num_ref_idx_l1_active = minus1 + 1;
        }
      } else {
        // Without the override the PPS defaults apply. List 1 stays empty for P slices, which the
        // loops over the lists rely on.
        num_ref_idx_l0_active = pps.num_ref_idx_l0_default_active;
        num_ref_idx_l1_active = is_b() ? pps.num_ref_idx_l1_default_active : 0;
      }

      // Counts just the pictures that the current one may reference, short-term and long-term;
      // those merely kept for later pictures are left out. It sets the width and the limit of the
      // list entries below.
      NumPicTotalCurr = CurrRps.NumUsedByCurrPic;
      for (int i = 0; i < num_long_term_sps + num_long_term_pics; ++i) NumPicTotalCurr += ctx.UsedByCurrPicLt[i];

      // With fewer than two candidates there is nothing to reorder, and the stream has no
      // modification flags.
      if (pps.lists_modification_present_flag && NumPicTotalCurr > 1) {
        const int bits = ceil_log2(NumPicTotalCurr);
        for (int l = 0; l < (is_b() ? 2 : 1); ++l) {
          uint8_t& flag = l == 0 ? ref_pic_list_modification_flag_l0 : ref_pic_list_modification_flag_l1;
          uint8_t* entries = l == 0 ? list_entry_l0 : list_entry_l1;
          const int count = l == 0 ? num_ref_idx_l0_active : num_ref_idx_l1_active;
          flag = static_cast<uint8_t>(reader.get_bits(1));
          // Entries of a list without modification are not reset, so they mean something only
          // while the flag is set.
          if (!flag) continue;
          for (int j = 0; j < count; ++j) {
            const int entry = static_cast<int>(reader.get_bits(bits));
            if (entry >= NumPicTotalCurr) return refuse(errors, kInvalid, kRefused);
            entries[j] = static_cast<uint8_t>(entry);
          }
        }
      }

      if (is_b()) mvd_l1_zero_flag = static_cast<uint8_t>(reader.get_bits(1));
      if (pps.cabac_init_present_flag) cabac_init_flag = static_cast<uint8_t>(reader.get_bits(1));

      if (slice_temporal_mvp_enabled_flag) {
        // P slices have just list 0, so the flag is not coded for them and is taken as 1.
        collocated_from_l0_flag = is_b() ? static_cast<uint8_t>(reader.get_bits(1)) : 1;
        const int count = collocated_from_l0_flag ? num_ref_idx_l0_active : num_ref_idx_l1_active;
        // With one entry the index is not coded and keeps the 0 set above.
        if (count > 1) {
          collocated_ref_idx = reader.get_uvlc();
          if (collocated_ref_idx == kUvlcError) return refuse(errors, kInvalid, kRefused);
          if (collocated_ref_idx >= count) return refuse(errors, kRefused, kRefused);
        }
      }

      // P and B slices have separate PPS switches. When the matching one is off, the weight arrays
      // are not touched here.
      if ((pps.weighted_pred_flag && slice_type == SLICE_TYPE_P) || (pps.weighted_bipred_flag && is_b())) {
        if (!read_pred_weight_table(reader, this, sps)) return refuse(errors, kRefused, kRefused);
      }

      // 0..4, which gives 5 down to 1 merge candidates.
      if (!read_ue(reader, 4, &five_minus_max_num_merge_cand)) return refuse(errors, kInvalid, kRefused);
    }

    // SliceQpY within -QpBdOffsetY..51 and chroma offsets within -12..12 (7.4.7.1).
    if (!read_se(reader, -(sps.QpBdOffsetY + pps.pic_init_qp), 51 - pps.pic_init_qp, &slice_qp_delta)) {
      return refuse(errors, kInvalid, kRefused);
    }
    slice_cb_qp_offset = slice_cr_qp_offset = 0;
    if (pps.pps_slice_chroma_qp_offsets_present_flag &&
        (!read_chroma_qp_offset(reader, pps.pps_cb_qp_offset, &slice_cb_qp_offset) ||
         !read_chroma_qp_offset(reader, pps.pps_cr_qp_offset, &slice_cr_qp_offset))) {
      return refuse(errors, kInvalid, kRefused);
    }

    deblocking_filter_override_flag =
        pps.deblocking_filter_override_enabled_flag ? static_cast<uint8_t>(reader.get_bits(1)) : 0;
    // The PPS values hold unless the slice overrides them; they also stay when an override
    // switches the deblocking filter off.
    slice_beta_offset = pps.beta_offset;
    slice_tc_offset = pps.tc_offset;
    if (deblocking_filter_override_flag) {
      slice_deblocking_filter_disabled_flag = static_cast<uint8_t>(reader.get_bits(1));
      if (!slice_deblocking_filter_disabled_flag) {
        int beta_div2 = 0, tc_div2 = 0;
        if (!read_se(reader, -6, 6, &beta_div2) || !read_se(reader, -6, 6, &tc_div2)) {
          return refuse(errors, kInvalid, kRefused);
        }
        // Coded in halves and kept doubled: a coded 3 is stored as 6, and write() divides by two
        // again.
        slice_beta_offset = 2 * beta_div2;
        slice_tc_offset = 2 * tc_div2;
      }
    } else {
      slice_deblocking_filter_disabled_flag = pps.pps_deblocking_filter_disabled_flag;
    }

    // The bit is coded only if the PPS allows filtering across slices and SAO or deblocking is
    // active in this slice. Both conditions depend on flags read above, so this has to follow
    // them.
    if (pps.pps_loop_filter_across_slices_enabled_flag &&
        (slice_sao_luma_flag || slice_sao_chroma_flag || !slice_deblocking_filter_disabled_flag)) {
      slice_loop_filter_across_slices_enabled_flag = static_cast<uint8_t>(reader.get_bits(1));
    } else {
      slice_loop_filter_across_slices_enabled_flag = pps.pps_loop_filter_across_slices_enabled_flag;
    }
  }

  // Entry points belong to each segment, dependent ones included. The clearing drops the offsets
  // that came with the copied previous header.
  num_entry_point_offsets = 0;
  offset_len = 0;
  entry_point_offset.clear();
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) {
    num_entry_point_offsets = reader.get_uvlc();
    if (num_entry_point_offsets == kUvlcError) return refuse(errors, kInvalid, kRefused);
    // Checked before the vector is resized, so the picture's layout limits the allocation and not
    // the coded number.
    if (num_entry_point_offsets > max_entry_points(sps, pps)) {
      return refuse(errors, HEVC_WARNING_INCORRECT_ENTRY_POINT_OFFSET, kRefused);
    }
    if (num_entry_point_offsets > 0) {
      int offset_len_minus1 = 0;
      if (!read_ue(reader, 31, &offset_len_minus1)) return refuse(errors, kInvalid, kRefused);
      offset_len = offset_len_minus1 + 1;
      entry_point_offset.resize(num_entry_point_offsets);
      int64_t offset = 0;
      for (int i = 0; i < num_entry_point_offsets; ++i) {
        // Each coded value is a substream's size minus one, and the sizes are summed into
        // positions counted from the start of the first substream. Coded 99 and 49 are stored as
        // 100 and 150. The 64-bit sum lets a 32-bit value be added before the limit is tested.
        offset += int64_t{reader.get_bits(offset_len)} + 1;
        // Offsets beyond any NAL unit are refused here; the slice NAL handler
        // checks them against the segment's own data.
        if (offset > INT32_MAX) return refuse(errors, HEVC_WARNING_INCORRECT_ENTRY_POINT_OFFSET, kRefused);
        entry_point_offset[i] = static_cast<int>(offset);
      }
    }
  }

  slice_segment_header_extension_length = 0;
  if (pps.slice_segment_header_extension_present_flag) {
    if (!read_ue(reader, kMaxExtensionLength, &slice_segment_header_extension_length)) {
      return refuse(errors, kInvalid, kRefused);
    }
    // The length counts bytes. The content is passed over unread, so that the reader ends up
    // behind the extension.
    reader.skip_bits(8 * slice_segment_header_extension_length);
  }

  // Runs for dependent segments as well: the copied slice_qp_delta is combined with the
  // pic_init_qp of the PPS that this segment names.
  compute_derived_values(pps);
  *go_on = true;
  return 0;
}

// Depends on slice_type, slice_qp_delta, cabac_init_flag and five_minus_max_num_merge_cand, so it
// has to be called again after any of them changes. With pic_init_qp 26 and a slice_qp_delta of
// -3, SliceQpY is 23.
void slice_segment_header::compute_derived_values(const pic_parameter_set& pps) {
  SliceQpY = pps.pic_init_qp + slice_qp_delta;
  switch (slice_type) {
    case SLICE_TYPE_I: initType = 0; break;
    case SLICE_TYPE_P: initType = cabac_init_flag ? 2 : 1; break;
    default: initType = cabac_init_flag ? 1 : 2; break;
  }
  MaxNumMergeCand = 5 - five_minus_max_num_merge_cand;
}

void slice_segment_header::reset() {
  *this = slice_segment_header{};
  first_slice_segment_in_pic_flag = 1;
  slice_type = SLICE_TYPE_I;
  pic_output_flag = 1;
  short_term_ref_pic_set_sps_flag = 1;
  num_ref_idx_l0_active = 1;
  num_ref_idx_l1_active = 1;
}

// Puts the fields out in the order in which read() takes them, so a change to one has to be
// matched in the other. Some checks come after the value concerned has been written, and a refusal
// leaves the bits so far in `out`.
int slice_segment_header::write(error_queue& errors, CABAC_encoder& out, const seq_parameter_set& sps,
                                const pic_parameter_set& pps, int nal_type) const {
  constexpr int kInvalid = HEVC_WARNING_SLICEHEADER_INVALID;
  out.write_bit(first_slice_segment_in_pic_flag);
  if (is_irap(nal_type)) out.write_bit(no_output_of_prior_pics_flag);
  if (slice_pic_parameter_set_id > pic_parameter_set::kMaxPpsId) {
    return refuse(errors, HEVC_WARNING_NONEXISTING_PPS_REFERENCED, 0);
  }
  out.write_uvlc(slice_pic_parameter_set_id);
  if (!first_slice_segment_in_pic_flag) {
    if (pps.dependent_slice_segments_enabled_flag) out.write_bit(dependent_slice_segment_flag);
    // Same width as in read(), so both sides need an SPS with the same picture size.
    out.write_bits(slice_segment_address, ceil_log2(sps.PicSizeInCtbsY));
    if (dependent_slice_segment_flag && slice_segment_address == 0) {
      return refuse(errors, HEVC_WARNING_DEPENDENT_SLICE_WITH_ADDRESS_ZERO, 0);
    }
  }
  if (slice_segment_address < 0 || slice_segment_address >= sps.PicSizeInCtbsY) {
    return refuse(errors, HEVC_WARNING_SLICE_SEGMENT_ADDRESS_INVALID, kRefused);
  }

  if (!dependent_slice_segment_flag) {
    out.skip_bits(pps.num_extra_slice_header_bits);
    if (slice_type > SLICE_TYPE_I) return refuse(errors, kInvalid, 0);
    out.write_uvlc(slice_type);
    if (pps.output_flag_present_flag) out.write_bit(pic_output_flag);
    if (sps.separate_colour_plane_flag) out.write_bits(colour_plane_id, 2);

    if (!is_idr(nal_type)) {
      out.write_bits(slice_pic_order_cnt_lsb, sps.log2_max_pic_order_cnt_lsb);
      out.write_bit(short_term_ref_pic_set_sps_flag);
      const int num_sets = sps.num_short_term_ref_pic_sets();
      if (short_term_ref_pic_set_sps_flag) {
        // Left out for fewer than two sets, where the reader takes index 0 by itself.
        if (num_sets >= 2) out.write_bits(short_term_ref_pic_set_idx, ceil_log2(num_sets));
        if (short_term_ref_pic_set_idx >= num_sets) {
          return refuse(errors, HEVC_WARNING_SHORT_TERM_REF_PIC_SET_OUT_OF_RANGE, kRefused);
        }
      }
      if (sps.long_term_ref_pics_present_flag) {
        if (sps.num_long_term_ref_pics_sps > 0) out.write_uvlc(num_long_term_sps);
        out.write_uvlc(num_long_term_pics);
        if (CurrRps.NumNegativePics + CurrRps.NumPositivePics + num_long_term_sps + num_long_term_pics >
            sps.sps_max_dec_pic_buffering[sps.sps_max_sub_layers - 1]) {
          return refuse(errors, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED, 0);
        }
        for (int i = 0; i < num_long_term_sps + num_long_term_pics; ++i) {
          if (i < num_long_term_sps) {
            out.write_bits(lt_idx_sps[i], ceil_log2(sps.num_long_term_ref_pics_sps));
            if (lt_idx_sps[i] >= sps.num_long_term_ref_pics_sps) {
              return refuse(errors, HEVC_NON_EXISTING_LT_REFERENCE_CANDIDATE_IN_SLICE_HEADER, 0);
            }
          } else {
            out.write_bits(poc_lsb_lt[i], sps.log2_max_pic_order_cnt_lsb);
            out.write_bit(used_by_curr_pic_lt_flag[i]);
          }
          out.write_bit(delta_poc_msb_present_flag[i]);
          if (delta_poc_msb_present_flag[i]) out.write_uvlc(delta_poc_msb_cycle_lt[i]);
        }
      }
      if (sps.sps_temporal_mvp_enabled_flag) out.write_bit(slice_temporal_mvp_enabled_flag);
    }

    if (sps.sample_adaptive_offset_enabled_flag) {
      out.write_bit(slice_sao_luma_flag);
      if (sps.ChromaArrayType != 0) out.write_bit(slice_sao_chroma_flag);
    }

    if (!is_intra()) {
      out.write_bit(num_ref_idx_active_override_flag);
      if (num_ref_idx_active_override_flag) {
        // Coded minus one: 1..16 active entries go out as 0..15, so the count has to be at least 1
        // here.
        out.write_uvlc(num_ref_idx_l0_active - 1);
        if (is_b()) out.write_uvlc(num_ref_idx_l1_active - 1);
      }
      const int total = CurrRps.NumUsedByCurrPic;
      if (pps.lists_modification_present_flag && total > 1) {
        const int bits = ceil_log2(total);
        out.write_bit(ref_pic_list_modification_flag_l0);
        if (ref_pic_list_modification_flag_l0) {
          for (int j = 0; j < num_ref_idx_l0_active; ++j) out.write_bits(list_entry_l0[j], bits);
        }
        if (is_b()) {
          out.write_bit(ref_pic_list_modification_flag_l1);
          if (ref_pic_list_modification_flag_l1) {
            for (int j = 0; j < num_ref_idx_l1_active; ++j) out.write_bits(list_entry_l1[j], bits);
          }
        }
      }
      if (is_b()) out.write_bit(mvd_l1_zero_flag);
      if (pps.cabac_init_present_flag) out.write_bit(cabac_init_flag);
      if (slice_temporal_mvp_enabled_flag) {
        if (is_b()) out.write_bit(collocated_from_l0_flag);
        // The flag is not written for P slices and the reader assumes list 0. The count therefore
        // comes from list 0 whatever the member holds.
        const int count = (!is_b() || collocated_from_l0_flag) ? num_ref_idx_l0_active : num_ref_idx_l1_active;
        if (count > 1) out.write_uvlc(collocated_ref_idx);
      }
      out.write_uvlc(five_minus_max_num_merge_cand);
    }

    out.write_svlc(slice_qp_delta);
    if (pps.pps_slice_chroma_qp_offsets_present_flag) {
      out.write_svlc(slice_cb_qp_offset);
      out.write_svlc(slice_cr_qp_offset);
    }
    if (pps.deblocking_filter_override_enabled_flag) out.write_bit(deblocking_filter_override_flag);
    if (deblocking_filter_override_flag) {
      out.write_bit(slice_deblocking_filter_disabled_flag);
      if (!slice_deblocking_filter_disabled_flag) {
        // Undoes the doubling: a stored 6 goes out as 3. The offsets have to be even, since the
        // division drops a remainder.
        out.write_svlc(slice_beta_offset / 2);
        out.write_svlc(slice_tc_offset / 2);
      }
    }
    // Has to stay the same condition as in read(); otherwise one side would count a bit that the
    // other does not.
    if (pps.pps_loop_filter_across_slices_enabled_flag &&
        (slice_sao_luma_flag || slice_sao_chroma_flag || !slice_deblocking_filter_disabled_flag)) {
      out.write_bit(slice_loop_filter_across_slices_enabled_flag);
    }
  }

  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) {
    out.write_uvlc(num_entry_point_offsets);
    if (num_entry_point_offsets > 0) {
      out.write_uvlc(offset_len - 1);
      int previous = 0;
      for (int i = 0; i < num_entry_point_offsets && i < static_cast<int>(entry_point_offset.size()); ++i) {
        // Turns the running positions back into sizes minus one: 100 and 150 go out as 99 and 49.
        // The positions have to rise strictly, and offset_len has to be wide enough for the
        // largest result, here 7 bits for 99.
        out.write_bits(entry_point_offset[i] - previous - 1, offset_len);
        previous = entry_point_offset[i];
      }
    }
  }

  if (pps.slice_segment_header_extension_present_flag) {
    out.write_uvlc(slice_segment_header_extension_length);
    if (slice_segment_header_extension_length > kMaxExtensionLength) return refuse(errors, kInvalid, kRefused);
    // read() keeps only the length of an extension, so zero bytes fill the announced space.
    for (int i = 0; i < slice_segment_header_extension_length; ++i) out.write_bits(0, 8);
  }
  return 0;
}

}  // namespace vorlan::hevc
