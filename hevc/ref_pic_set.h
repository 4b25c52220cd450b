// Short-term reference picture sets: st_ref_pic_set() of H.265 7.3.7 with
// the semantics of 7.4.8.
#ifndef VORLAN_HEVC_REF_PIC_SET_H
#define VORLAN_HEVC_REF_PIC_SET_H

#include <cstdint>
#include <vector>

namespace vorlan::hevc {

class CABAC_encoder;
class error_queue;
struct bit_reader;
struct seq_parameter_set;

// A plain value; the all-zero record is the empty set.
struct ref_pic_set {
  static constexpr int kMaxPics = 16;

  int16_t DeltaPocS0[kMaxPics] = {};  // before the current picture, closest first (negative)
  int16_t DeltaPocS1[kMaxPics] = {};  // after it, closest first (positive)
  uint8_t UsedByCurrPicS0[kMaxPics] = {};
  uint8_t UsedByCurrPicS1[kMaxPics] = {};
  uint8_t NumNegativePics = 0;
  uint8_t NumPositivePics = 0;
  uint8_t NumDeltaPocs = 0;
  uint8_t NumUsedByCurrPic = 0;  // entries of both lists used by the current picture

  void compute_derived_values();
};

// idx is stRpsIdx: the set's index in the SPS's list, or
// num_short_term_ref_pic_sets for the set of a slice segment header.
bool read_short_term_ref_pic_set(error_queue& errors, const seq_parameter_set& sps,
                                 bit_reader& reader, ref_pic_set* set, int idx,
                                 const std::vector<ref_pic_set>& sets, bool in_slice_header);

// Always codes the set explicitly.
bool write_short_term_ref_pic_set(error_queue& errors, CABAC_encoder& out, const ref_pic_set& set,
                                  int idx);

}  // namespace vorlan::hevc

#endif
