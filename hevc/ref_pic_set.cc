/*
 * Reads short-term reference picture sets, coded either explicitly or as a change to an earlier
 * set, and writes them in the explicit form. The reading entry point picks the form from one flag;
 * the chosen reader fills the lists and counts, and the derived totals are computed last.
 * Prediction loops over the totals of its source set, so that set must have been read completely
 * before. Each failure in the two readers empties the set and adds a warning.
 */
#include "hevc/ref_pic_set.h"

#include <cstdint>

#include "hevc/bit_reader.h"
#include "hevc/cabac_encoder.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/sps.h"

namespace vorlan::hevc {

// Must run after both counts are final. With at most 16 entries in each list the totals stay
// within 32 and fit their bytes.
void ref_pic_set::compute_derived_values() {
  NumDeltaPocs = static_cast<uint8_t>(NumNegativePics + NumPositivePics);
  int used = 0;
  for (int i = 0; i < NumNegativePics; ++i) used += UsedByCurrPicS0[i];
  for (int i = 0; i < NumPositivePics; ++i) used += UsedByCurrPicS1[i];
  NumUsedByCurrPic = static_cast<uint8_t>(used);
}

namespace {

// Always returns false, so that a reader can fail in one statement. Clearing the set keeps
// half-read lists from reaching the caller.
bool refuse(error_queue& errors, ref_pic_set* set, int warning) {
  *set = ref_pic_set{};
  errors.add_warning(warning, false);
  return false;
}

// Inter RPS prediction (7.4.8, equations 7-61 and 7-62).
bool read_predicted_set(error_queue& errors, int max_pics, bit_reader& reader, ref_pic_set* set,
                        int idx, const std::vector<ref_pic_set>& sets, bool in_slice_header) {
  // Inside the SPS the source is the set just before this one; only a slice header codes a
  // distance. With idx 4 and a coded value of 1 the distance is 2, and set 2 is the source.
  int delta_idx = 1;
  if (in_slice_header) {
    const int delta_idx_minus1 = reader.get_uvlc();
    if (delta_idx_minus1 == kUvlcError) return refuse(errors, set, HEVC_WARNING_SHORT_TERM_REF_PIC_SET_OUT_OF_RANGE);
    delta_idx = delta_idx_minus1 + 1;
  }
  const int RefRpsIdx = idx - delta_idx;
  if (RefRpsIdx < 0 || RefRpsIdx >= static_cast<int>(sets.size())) {
    return refuse(errors, set, HEVC_WARNING_SHORT_TERM_REF_PIC_SET_OUT_OF_RANGE);
  }
  const ref_pic_set R = sets[RefRpsIdx];  // a copy: `set` may be an element of `sets`

  const int delta_rps_sign = static_cast<int>(reader.get_bits(1));
  const int abs_delta_rps_minus1 = reader.get_uvlc();
  // The bound keeps deltaRps within -32768..32768, so adding a 16-bit delta to it cannot overflow
  // an int.
  if (abs_delta_rps_minus1 == kUvlcError || abs_delta_rps_minus1 > 0x7FFF) {
    return refuse(errors, set, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED);
  }
  const int deltaRps = (delta_rps_sign ? -1 : 1) * (abs_delta_rps_minus1 + 1);

  uint8_t used_by_curr_pic_flag[ref_pic_set::kMaxPics * 2 + 1] = {};
  uint8_t use_delta_flag[ref_pic_set::kMaxPics * 2 + 1] = {};
  // Runs one step past the source's entries: the extra pair of flags, at index NumDeltaPocs,
  // belongs to the source's own picture, whose candidate delta is deltaRps itself.
  for (int j = 0; j <= R.NumDeltaPocs; ++j) {
    used_by_curr_pic_flag[j] = static_cast<uint8_t>(reader.get_bits(1));
    // The second flag is coded only for an entry the current picture does not use; a used entry is
    // kept by implication. Both flags zero drop the entry.
    use_delta_flag[j] = used_by_curr_pic_flag[j] ? 1 : static_cast<uint8_t>(reader.get_bits(1));
  }

  // Up to NumDeltaPocs + 1 candidates per list; the result must fit in 16.
  int dPocS0[ref_pic_set::kMaxPics * 2 + 1];
  uint8_t usedS0[ref_pic_set::kMaxPics * 2 + 1];
  int i = 0;
  // Walking the positive list backwards, then the source picture, then the negative list forwards
  // yields the new list closest first without a sort. With S0 {-1}, S1 {1, 2} and deltaRps -3 the
  // candidates come out as -1, -2, -3, -4.
  for (int j = R.NumPositivePics - 1; j >= 0; --j) {
    const int dPoc = R.DeltaPocS1[j] + deltaRps;
    if (dPoc < 0 && use_delta_flag[R.NumNegativePics + j]) {
      dPocS0[i] = dPoc;
      usedS0[i++] = used_by_curr_pic_flag[R.NumNegativePics + j];
    }
  }
  if (deltaRps < 0 && use_delta_flag[R.NumDeltaPocs]) {
    dPocS0[i] = deltaRps;
    usedS0[i++] = used_by_curr_pic_flag[R.NumDeltaPocs];
  }
  for (int j = 0; j < R.NumNegativePics; ++j) {
    const int dPoc = R.DeltaPocS0[j] + deltaRps;
    if (dPoc < 0 && use_delta_flag[j]) {
      dPocS0[i] = dPoc;
      usedS0[i++] = used_by_curr_pic_flag[j];
    }
  }
  const int num_negative = i;

  int dPocS1[ref_pic_set::kMaxPics * 2 + 1];
  uint8_t usedS1[ref_pic_set::kMaxPics * 2 + 1];
  i = 0;
  // The mirror image for the positive list: with S0 {-1, -3}, S1 {1} and deltaRps 2 it gives 1, 2,
  // 3, while -3 moves to -1 and is left out. A candidate that lands on 0 enters neither list, as
  // it would be the current picture.
  for (int j = R.NumNegativePics - 1; j >= 0; --j) {
    const int dPoc = R.DeltaPocS0[j] + deltaRps;
    if (dPoc > 0 && use_delta_flag[j]) {
      dPocS1[i] = dPoc;
      usedS1[i++] = used_by_curr_pic_flag[j];
    }
  }
  if (deltaRps > 0 && use_delta_flag[R.NumDeltaPocs]) {
    dPocS1[i] = deltaRps;
    usedS1[i++] = used_by_curr_pic_flag[R.NumDeltaPocs];
  }
  for (int j = 0; j < R.NumPositivePics; ++j) {
    const int dPoc = R.DeltaPocS1[j] + deltaRps;
    if (dPoc > 0 && use_delta_flag[R.NumNegativePics + j]) {
      dPocS1[i] = dPoc;
      usedS1[i++] = used_by_curr_pic_flag[R.NumNegativePics + j];
    }
  }
  const int num_positive = i;

  // Checked before anything is copied: the scratch arrays hold up to 33 candidates, but the set
  // has room for only 16 in each list.
  if (num_negative > ref_pic_set::kMaxPics || num_positive > ref_pic_set::kMaxPics ||
      num_negative + num_positive > max_pics) {
    return refuse(errors, set, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED);
  }
  *set = ref_pic_set{};
  for (int k = 0; k < num_negative; ++k) {
    // Source delta plus deltaRps may leave the 16-bit range, so it is tested before the narrowing
    // cast. Entries here are negative, so only the lower limit can be crossed.
    if (dPocS0[k] < INT16_MIN) return refuse(errors, set, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED);
    set->DeltaPocS0[k] = static_cast<int16_t>(dPocS0[k]);
    set->UsedByCurrPicS0[k] = usedS0[k];
  }
  for (int k = 0; k < num_positive; ++k) {
    if (dPocS1[k] > INT16_MAX) return refuse(errors, set, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED);
    set->DeltaPocS1[k] = static_cast<int16_t>(dPocS1[k]);
    set->UsedByCurrPicS1[k] = usedS1[k];
  }
  set->NumNegativePics = static_cast<uint8_t>(num_negative);
  set->NumPositivePics = static_cast<uint8_t>(num_positive);
  return true;
}

bool read_explicit_set(error_queue& errors, int max_pics, bit_reader& reader, ref_pic_set* set) {
  const int num_negative_pics = reader.get_uvlc();
  const int num_positive_pics = reader.get_uvlc();
  if (num_negative_pics == kUvlcError || num_positive_pics == kUvlcError ||
      num_negative_pics + num_positive_pics > max_pics) {
    return refuse(errors, set, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED);
  }
  *set = ref_pic_set{};
  // delta_poc_sX_minus1 in 0..2^15-1 (7.4.8); the sums must fit the entries.
  int poc = 0;
  // Each delta is coded as the distance from the previous entry less one, so coded values 0 and 1
  // give -1 and -3. The range test comes before the subtraction, which keeps poc within 16 bits
  // throughout.
  for (int i = 0; i < num_negative_pics; ++i) {
    int delta_poc_s0_minus1 = 0;
    if (!read_ue(reader, 0x7FFF, &delta_poc_s0_minus1) || poc - delta_poc_s0_minus1 - 1 < INT16_MIN) {
      return refuse(errors, set, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED);
    }
    poc -= delta_poc_s0_minus1 + 1;
    set->DeltaPocS0[i] = static_cast<int16_t>(poc);
    set->UsedByCurrPicS0[i] = static_cast<uint8_t>(reader.get_bits(1));
  }
  // The positive list counts again from the current picture, not from the last negative entry.
  poc = 0;
  for (int i = 0; i < num_positive_pics; ++i) {
    int delta_poc_s1_minus1 = 0;
    if (!read_ue(reader, 0x7FFF, &delta_poc_s1_minus1) || poc + delta_poc_s1_minus1 + 1 > INT16_MAX) {
      return refuse(errors, set, HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED);
    }
    poc += delta_poc_s1_minus1 + 1;
    set->DeltaPocS1[i] = static_cast<int16_t>(poc);
    set->UsedByCurrPicS1[i] = static_cast<uint8_t>(reader.get_bits(1));
  }
  set->NumNegativePics = static_cast<uint8_t>(num_negative_pics);
  set->NumPositivePics = static_cast<uint8_t>(num_positive_pics);
  return true;
}

}  // namespace

bool read_short_term_ref_pic_set(error_queue& errors, const seq_parameter_set& sps,
                                 bit_reader& reader, ref_pic_set* set, int idx,
                                 const std::vector<ref_pic_set>& sets, bool in_slice_header) {
  // One above H.265's bound (sps_max_dec_pic_buffering_minus1): the
  // system's own encoder codes one reference with a buffer of one picture.
  const int max_pics = sps.sps_max_dec_pic_buffering[sps.sps_max_sub_layers - 1];
  // The first set has nothing to be predicted from and carries no flag; the short-circuit keeps a
  // bit from being consumed for it.
  const bool inter_ref_pic_set_prediction_flag = idx != 0 && reader.get_bits(1);
  const bool ok = inter_ref_pic_set_prediction_flag
                      ? read_predicted_set(errors, max_pics, reader, set, idx, sets, in_slice_header)
                      : read_explicit_set(errors, max_pics, reader, set);
  // A refused set is already all zero, totals included, so it needs no derivation.
  if (ok) set->compute_derived_values();
  return ok;
}

// The inverse of read_explicit_set. The lists must run strictly away from the current picture,
// closest first, or a coded distance would turn negative. The derived totals are not used.
bool write_short_term_ref_pic_set(error_queue& errors, CABAC_encoder& out, const ref_pic_set& set,
                                  int idx) {
  if (idx != 0) out.write_bit(0);  // inter_ref_pic_set_prediction_flag
  out.write_uvlc(set.NumNegativePics);
  out.write_uvlc(set.NumPositivePics);
  int previous = 0;
  for (int i = 0; i < set.NumNegativePics; ++i) {
    // Deltas -1 and -3 are written as 0 and 1: 0 + 1 - 1, then -1 + 3 - 1.
    out.write_uvlc(previous - set.DeltaPocS0[i] - 1);
    out.write_bit(set.UsedByCurrPicS0[i]);
    previous = set.DeltaPocS0[i];
  }
  previous = 0;
  for (int i = 0; i < set.NumPositivePics; ++i) {
    out.write_uvlc(set.DeltaPocS1[i] - previous - 1);
    out.write_bit(set.UsedByCurrPicS1[i]);
    previous = set.DeltaPocS1[i];
  }
  return true;
}

}  // namespace vorlan::hevc
