// Picture order count, reference picture sets, missing references, reference
// picture lists and output (H.265 8.3.1, 8.3.2, 8.3.3, 8.3.4, C.5.2).
#include <vector>

#include "hevc/decoder_context.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

// Rebuilds the full picture order count from its coded low bits by choosing the high part that
// lies nearest to the previous anchor picture. The anchor is carried from call to call, so
// pictures must come in decoding order, with temporal_id already set on the current one.
void decoder_context::derive_picture_order_count(const slice_segment_header& header) {
  const int MaxPicOrderCntLsb = current_sps->MaxPicOrderCntLsb;
  const int lsb = header.slice_pic_order_cnt_lsb;
  if (is_irap && NoRaslOutputFlag) {
    PicOrderCntMsb = 0;
    flush_reorder_buffer_at_this_frame = true;
  } else if (lsb < prevPicOrderCntLsb && prevPicOrderCntLsb - lsb >= MaxPicOrderCntLsb / 2) {
    // The low bits wrapped upwards. With a modulus of 256 and an anchor of 250, low bits of 4 are
    // 246 lower, so the high part grows by 256 and the count becomes 260.
    PicOrderCntMsb = prevPicOrderCntMsb + MaxPicOrderCntLsb;
  } else if (lsb > prevPicOrderCntLsb && lsb - prevPicOrderCntLsb > MaxPicOrderCntLsb / 2) {
    // The low bits wrapped downwards: after an anchor of 260 (high part 256, low bits 4), low bits
    // of 250 belong to picture 250, not 506.
    PicOrderCntMsb = prevPicOrderCntMsb - MaxPicOrderCntLsb;
  } else {
    PicOrderCntMsb = prevPicOrderCntMsb;
  }
  current_picture->PicOrderCntVal = lsb + PicOrderCntMsb;
  current_picture->PicOrderCntLsb = lsb;

  // Only pictures that remain when higher sub-layers or leading pictures are dropped may serve as
  // anchor; otherwise a stream thinned in that way would give different counts.
  if (current_picture->temporal_id == 0 && is_sublayer_reference(nal_unit_type) &&
      !is_rasl(nal_unit_type) && !is_radl(nal_unit_type)) {
    prevPicOrderCntLsb = lsb;
    prevPicOrderCntMsb = PicOrderCntMsb;
  }
}

int decoder_context::generate_missing_reference(int poc, bool long_term) {
  picture_plane_source source;
  source.decoder = this;  // default hooks: the caller never sees this picture
  int status = 0;
  const int slot = dpb.new_image(*current_sps, current_pps, source, 0, nullptr, &status);
  if (slot < 0) return -1;
  picture* pic = dpb.slot(slot);
  // Mid-grey in all three planes, 128 at 8 bits.
  pic->fill(1 << (current_sps->BitDepthY - 1), 1 << (current_sps->BitDepthC - 1),
            1 << (current_sps->BitDepthC - 1));
  const int ctb_log2 = current_sps->CtbLog2SizeY;
  for (int y = 0; y < current_sps->PicHeightInCtbsY; ++y) {
    for (int x = 0; x < current_sps->PicWidthInCtbsY; ++x) {
      // Intra blocks carry no motion, so temporal motion prediction finds no vectors to take from
      // this picture.
      pic->set_pred_mode(x << ctb_log2, y << ctb_log2, ctb_log2, MODE_INTRA);
    }
  }
  pic->PicOrderCntVal = poc;
  // The modulus is a power of two, so the mask also gives the right low bits for a negative count:
  // -1 with 256 becomes 255.
  pic->PicOrderCntLsb = poc & (current_sps->MaxPicOrderCntLsb - 1);
  pic->PicOutputFlag = false;
  // A nonzero value marks the content as not faithful; a picture that refers to it is marked in
  // turn in apply_reference_picture_set.
  pic->integrity = 1;
  pic->reference_state = long_term ? 2 : 1;
  return slot;
}

bool decoder_context::apply_reference_picture_set(slice_segment_header* header) {
  picture* const current = current_picture;
  const int current_id = current->id;
  header->RemoveReferencesList.clear();
  auto remove = [&](picture* pic) {
    // The mark keeps a picture from being listed twice, as both the loop below and the final sweep
    // may pick it, and from being listed again for a current picture with a higher id.
    if (pic->removal_mark > current_id) {
      header->RemoveReferencesList.push_back(pic->id);
      pic->removal_mark = current_id;
    }
  };

  if (is_irap && NoRaslOutputFlag) {
    for (int i = 0; i < dpb.size(); ++i) {
      picture* pic = dpb.slot(i);
      if (pic != current && pic->reference_state != 0 && pic->PicOrderCntVal < current->PicOrderCntVal) {
        remove(pic);
      }
    }
  }

  // For an IDR picture the counts stay zero, so the final sweep lists every other picture still
  // marked as a reference.
  NumPocStCurrBefore = NumPocStCurrAfter = NumPocStFoll = NumPocLtCurr = NumPocLtFoll = 0;
  if (!is_idr) {
    const ref_pic_set& rps = header->CurrRps;
    const int poc = current->PicOrderCntVal;
    for (int i = 0; i < rps.NumNegativePics; ++i) {
      // Entries the current picture does not use go to the Foll list: they are only kept for later
      // pictures.
      if (rps.UsedByCurrPicS0[i]) PocStCurrBefore[NumPocStCurrBefore++] = poc + rps.DeltaPocS0[i];
      else PocStFoll[NumPocStFoll++] = poc + rps.DeltaPocS0[i];
    }
    for (int i = 0; i < rps.NumPositivePics; ++i) {
      if (rps.UsedByCurrPicS1[i]) PocStCurrAfter[NumPocStCurrAfter++] = poc + rps.DeltaPocS1[i];
      else PocStFoll[NumPocStFoll++] = poc + rps.DeltaPocS1[i];
    }
    const int MaxPicOrderCntLsb = current_sps->MaxPicOrderCntLsb;
    for (int i = 0; i < header->num_long_term_sps + header->num_long_term_pics; ++i) {
      int pocLt = PocLsbLt[i];
      if (header->delta_poc_msb_present_flag[i]) {
        // Replaces the current picture's low bits and steps back whole cycles. With poc 260, low
        // bits 4, modulus 256, one cycle and a coded 10, the result is 10 + 260 - 256 - 4 = 10.
        // Without the flag pocLt stays as bare low bits and is looked up as such.
        pocLt += poc - DeltaPocMsbCycleLt[i] * MaxPicOrderCntLsb - header->slice_pic_order_cnt_lsb;
      }
      if (UsedByCurrPicLt[i]) {
        CurrDeltaPocMsbPresentFlag[NumPocLtCurr] = header->delta_poc_msb_present_flag[i];
        PocLtCurr[NumPocLtCurr++] = pocLt;
      } else {
        FollDeltaPocMsbPresentFlag[NumPocLtFoll] = header->delta_poc_msb_present_flag[i];
        PocLtFoll[NumPocLtFoll++] = pocLt;
      }
    }
  }

  std::vector<char> in_rps(dpb.size(), 0);
  auto record = [&](int slot) {
    if (slot < 0) return;
    // Generating a picture can enlarge the buffer after in_rps was sized.
    if (slot >= static_cast<int>(in_rps.size())) in_rps.resize(slot + 1, 0);
    in_rps[slot] = 1;
  };
  // A missing reference that cannot even be generated leaves no usable list.
  auto fail_missing = [&] {
    errors.add_warning(HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED, false);
    return false;
  };
  auto find_long_term = [&](int pocLt, bool msb_present) {
    return msb_present ? dpb.find_by_poc(pocLt, current_id, true)
                       : dpb.find_by_poc_lsb(pocLt, current_id, true);
  };

  for (int i = 0; i < NumPocLtCurr; ++i) {
    int slot = find_long_term(PocLtCurr[i], CurrDeltaPocMsbPresentFlag[i]);
    if (slot < 0 && (slot = generate_missing_reference(PocLtCurr[i], true)) < 0) return fail_missing();
    // Predicting from a damaged or generated picture taints the current one, which
    // push_picture_to_output may then hold back. The Foll loops skip this, as the current picture
    // does not use those entries.
    if (dpb.slot(slot)->integrity != 0) current->integrity = 4;
    RefPicSetLtCurr[i] = slot;
    record(slot);
  }
  for (int i = 0; i < NumPocLtFoll; ++i) {
    int slot = find_long_term(PocLtFoll[i], FollDeltaPocMsbPresentFlag[i]);
    if (slot < 0 && (slot = generate_missing_reference(PocLtFoll[i], true)) < 0) return fail_missing();
    RefPicSetLtFoll[i] = slot;
    record(slot);
  }
  // Marked once both long-term lists are resolved and before the short-term search, so that the
  // search meets these pictures in their new state.
  for (int i = 0; i < NumPocLtCurr; ++i) dpb.slot(RefPicSetLtCurr[i])->reference_state = 2;
  for (int i = 0; i < NumPocLtFoll; ++i) dpb.slot(RefPicSetLtFoll[i])->reference_state = 2;

  for (int list = 0; list < 2; ++list) {
    const int count = list == 0 ? NumPocStCurrBefore : NumPocStCurrAfter;
    const int* pocs = list == 0 ? PocStCurrBefore : PocStCurrAfter;
    int* slots = list == 0 ? RefPicSetStCurrBefore : RefPicSetStCurrAfter;
    for (int i = 0; i < count; ++i) {
      int slot = dpb.find_by_poc(pocs[i], current_id, false);
      if (slot < 0 && (slot = generate_missing_reference(pocs[i], false)) < 0) return fail_missing();
      if (dpb.slot(slot)->integrity != 0) current->integrity = 4;
      slots[i] = slot;
      record(slot);
    }
  }
  for (int i = 0; i < NumPocStFoll; ++i) {
    RefPicSetStFoll[i] = dpb.find_by_poc(PocStFoll[i], current_id, false);
    record(RefPicSetStFoll[i]);
  }

  // The size is read again because generated pictures may have added slots. The current picture is
  // exempt, since the set never names it.
  for (int i = 0; i < dpb.size(); ++i) {
    picture* pic = dpb.slot(i);
    const bool kept = i < static_cast<int>(in_rps.size()) && in_rps[i];
    if (!kept && pic != current && pic->reference_state != 0) remove(pic);
  }
  return true;
}

// Works on the slots and counts left by apply_reference_picture_set, which must have succeeded for
// this picture. A list that cannot be filled makes it return false, possibly with list 0 already
// written.
bool decoder_context::build_reference_picture_lists(slice_segment_header* header) {
  constexpr int kMaxActive = 15;
  for (int list = 0; list < (header->is_b() ? 2 : 1); ++list) {
    const int active = list == 0 ? header->num_ref_idx_l0_active : header->num_ref_idx_l1_active;
    if (active > kMaxActive) {
      errors.add_warning(HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED, false);
      return false;
    }
    // At least as long as the number of current references, so that a modified list can pick any
    // of them even when fewer entries are active.
    const int NumRpsCurrTempList = active > header->NumPicTotalCurr ? active : header->NumPicTotalCurr;
    // Before and after swap places in list 1 (8.3.4).
    const int* first = list == 0 ? RefPicSetStCurrBefore : RefPicSetStCurrAfter;
    const int first_count = list == 0 ? NumPocStCurrBefore : NumPocStCurrAfter;
    const int* second = list == 0 ? RefPicSetStCurrAfter : RefPicSetStCurrBefore;
    const int second_count = list == 0 ? NumPocStCurrAfter : NumPocStCurrBefore;

    int temp[slice_segment_header::kMaxRefs];
    bool temp_long_term[slice_segment_header::kMaxRefs];
    int n = 0;
    // Repeats the references in rounds until the list is full. With slots 3 and 5 before, 7 after
    // and five entries needed, list 0 becomes 3, 5, 7, 3, 5 and list 1 becomes 7, 3, 5, 7, 3.
    while (n < NumRpsCurrTempList) {
      const int before_round = n;
      for (int i = 0; i < first_count && n < NumRpsCurrTempList; ++i, ++n) {
        temp[n] = first[i];
        temp_long_term[n] = false;
      }
      for (int i = 0; i < second_count && n < NumRpsCurrTempList; ++i, ++n) {
        temp[n] = second[i];
        temp_long_term[n] = false;
      }
      for (int i = 0; i < NumPocLtCurr && n < NumRpsCurrTempList; ++i, ++n) {
        temp[n] = RefPicSetLtCurr[i];
        temp_long_term[n] = true;
      }
      // A round that adds nothing means all three sources are empty, and the loop would never end.
      if (n == before_round) {
        errors.add_warning(HEVC_WARNING_FAULTY_REFERENCE_PICTURE_LIST, false);
        return false;
      }
    }

    const bool modified = list == 0 ? header->ref_pic_list_modification_flag_l0 : header->ref_pic_list_modification_flag_l1;
    const uint8_t* entries = list == 0 ? header->list_entry_l0 : header->list_entry_l1;
    for (int i = 0; i < active; ++i) {
      // A coded entry is a position in the temporary list, not a slot, and comes from the stream,
      // hence the range test.
      const int index = modified ? entries[i] : i;
      if (index >= n) {
        errors.add_warning(HEVC_WARNING_FAULTY_REFERENCE_PICTURE_LIST, false);
        return false;
      }
      const picture* pic = dpb.slot(temp[index]);
      header->RefPicList[list][i] = temp[index];
      header->LongTermRefPic[list][i] = temp_long_term[index];
      // Order count and state are copied as they are now, so the header keeps them when the
      // picture is later unmarked.
      header->RefPicList_POC[list][i] = pic->PicOrderCntVal;
      header->RefPicList_PicState[list][i] = pic->reference_state;
    }
  }
  return true;
}

// Queues a finished picture for output and releases at most one picture per call.
void decoder_context::push_picture_to_output(image_unit& unit) {
  picture* pic = unit.pic;
  if (pic->PicOutputFlag && (pic->integrity == 0 || !suppress_faulty_pictures)) {
    dpb.push_to_reorder_buffer(pic);
  } else {
    // Not for output: its slot must come free once it is no longer referenced.
    pic->PicOutputFlag = false;
  }

  // Reorder depth of the top sub-layer: the VPS's when one was read, else the
  // SPS's, kept within what the picture buffer can hold.
  const seq_parameter_set& sps = unit.sps;
  const int top = sps.sps_max_sub_layers - 1;
  int reorder = unit.vps_read ? unit.vps.ordering[unit.vps.vps_max_sub_layers - 1].vps_max_num_reorder_pics
                              : sps.sps_max_num_reorder_pics[top];
  // The buffer also has to hold the picture being decoded, so with room for 4 a depth of 5 is cut
  // to 3.
  const int max_reorder = sps.sps_max_dec_pic_buffering[top] - 1;
  if (reorder < 0) reorder = 0;
  if (reorder > max_reorder) reorder = max_reorder;
  // With a depth of 2, the third waiting picture lets one out.
  if (dpb.number_in_reorder_buffer() > reorder) dpb.output_next_from_reorder_buffer();
}

// Takes ids rather than slots, because a slot may hold another picture by now; an id no longer in
// the buffer is skipped.
void decoder_context::unmark_removed_references(const std::vector<int>& removal_list) {
  for (int id : removal_list) {
    const int slot = dpb.index_of_id(id);
    if (slot >= 0) dpb.slot(slot)->reference_state = 0;
  }
}

}  // namespace vorlan::hevc
