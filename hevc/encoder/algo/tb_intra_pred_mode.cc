#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hevc/encoder/algo/tb_algorithms.h"
#include "hevc/encoder/coding_tree_writer.h"
#include "hevc/encoder/distortion.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/intra_pred.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

namespace {

void derive_candidates(const encoder_context* ectx, const tb_position& pos, int candModeList[3]) {
  const picture& img = *ectx->img;
  const int map_log2 = img.intra_mode.log2_unit_size();
  const int map_index = (pos.y0 >> map_log2) * img.intra_mode.width_in_units() + (pos.x0 >> map_log2);
  intra_derive_mpm_candidates(candModeList, pos.x0, pos.y0, map_index, pos.x0 > 0, pos.y0 > 0, img);
}

bool is_candidate(int mode, const int candModeList[3]) {
  return mode == candModeList[0] || mode == candModeList[1] || mode == candModeList[2];
}

// dst[k] = src[n - 1 - k] for k < n, eight bytes at a time.
void reverse_bytes(uint8_t* dst, const uint8_t* src, int n) {
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t v;
    std::memcpy(&v, src + n - 8 - k, 8);
    v = __builtin_bswap64(v);
    std::memcpy(dst + k, &v, 8);
  }
  for (; k < n; k++) dst[k] = src[n - 1 - k];
}

// The N x N block at src, densely in 16 bits; a fixed width lets the
// compiler vectorise the rows.
template <int N>
void widen_block(int16_t* __restrict dst, const uint8_t* __restrict src, ptrdiff_t stride) {
  for (int y = 0; y < N; y++, src += stride, dst += N)
    for (int x = 0; x < N; x++) dst[x] = src[x];
}

void widen_block(int16_t* dst, const uint8_t* src, ptrdiff_t stride, int n) {
  switch (n) {
    case 4:
      return widen_block<4>(dst, src, stride);
    case 8:
      return widen_block<8>(dst, src, stride);
    case 16:
      return widen_block<16>(dst, src, stride);
    default:
      return widen_block<32>(dst, src, stride);
  }
}

// For each block size 4 to 32, bit m set where mode m filters the references.
const std::array<uint64_t, 4>& filtered_mode_sets() {
  static const std::array<uint64_t, 4> sets = [] {
    std::array<uint64_t, 4> s = {};
    for (int i = 0; i < 4; i++)
      for (int m = 0; m < 35; m++)
        if (intra_reference_filtered(4 << i, m)) s[size_t(i)] |= uint64_t(1) << m;
    return s;
  }();
  return sets;
}

// The keep smallest of the estimates offered, in the order of a stable sort:
// by estimate, equal ones in the order offered. The modes are offered in
// ascending order, so that order is the mode's own. An estimate is a sum of
// magnitudes, never negative nor NaN, whose bits order as its value does:
// with the mode below them, one integer compare places an offer.
class kept_modes {
 public:
  explicit kept_modes(int keep) : keep_(keep), bound_(keep > 0 ? ~uint64_t(0) : 0) { keys_[0] = 0; }

  void offer(int mode, float estimate) {
    uint32_t bits;
    std::memcpy(&bits, &estimate, sizeof bits);
    const uint64_t key = uint64_t(bits) << kModeBits | uint64_t(mode);
    // Below the bound: the list has room, or the key goes before its last.
    if (key >= bound_) return;
    int at = count_ < keep_ ? ++count_ : keep_;
    for (; key < keys_[at - 1]; at--) keys_[at] = keys_[at - 1];
    keys_[at] = key;
    if (count_ == keep_) bound_ = keys_[keep_];
  }

  // The kept modes into modes[0..count()).
  int count() const { return count_; }
  void copy_modes(int* modes) const {
    for (int i = 0; i < count_; i++) modes[i] = int(keys_[i + 1] & ((1 << kModeBits) - 1));
  }

 private:
  static constexpr int kModeBits = 6;
  int keep_;
  int count_ = 0;
  uint64_t bound_;  // every key at or above it is turned away
  // The kept keys from keys_[1] on, after a zero that no key is below: the
  // walk to a key's place needs no test for the front.
  uint64_t keys_[1 + 35];
};

// The modes of a set, a bit each, in ascending order.
template <typename F>
void for_each_mode(uint64_t set, F&& f) {
  for (; set; set &= set - 1) f(__builtin_ctzll(set));
}

// The reference samples of a whole prediction block (at most the largest
// transform size) as gathered, and as every mode that filters them sees
// them; the centre entry of each at 64.
struct block_references {
  uint8_t gathered[4 * 32 + 1];
  uint8_t filtered[4 * 32 + 1];

  block_references() = default;
  block_references(const picture& img, const tb_position& pos) { gather(img, pos); }

  void gather(const picture& img, const tb_position& pos) {
    const int N = 1 << pos.log2TrafoSize;
    intra_gather_reference_samples(img, pos.x0, pos.y0, N, 0, gathered + 64);
    intra_filtered_reference_samples(img, gathered + 64, filtered + 64, N);
  }
};

// Arms hint with the prediction of mode over the whole block at pos, once
// its samples are in place.
void arm_hint(const tb_position& pos, int mode, intra_prediction_hint* hint) {
  hint->x = pos.x0;
  hint->y = pos.y0;
  hint->log2_size = pos.log2TrafoSize;
  hint->mode = mode;
  hint->armed = true;
}

}  // namespace

// The estimates of modes over one prediction block. The reference samples
// do not depend on the mode, so they are gathered once, and filtered once for
// all the modes that filter them; the input block that every prediction is
// compared with is widened once for the sums of squared differences. Intra
// prediction works on transform blocks, so a block above the largest
// transform size is predicted and estimated as its quarters in z-order, as a
// decoder would.
class mode_estimator {
 public:
  // With each_mode, estimate() may be asked; without, only cheapest_mode()
  // and hand_on().
  mode_estimator(encoder_context* ectx, const picture& input, const tb_position& pos, TBBitrateEstimMethod method,
                 bool each_mode)
      : ectx_(ectx), input_(input), pos_(pos), method_(method) {
    whole_ = pos.log2TrafoSize <= ectx->sps.Log2MaxTrafoSize;
    if (!whole_) return;
    N_ = 1 << pos.log2TrafoSize;
    block_ = input.planes[0] + size_t(pos.y0) * input.luma_stride + pos.x0;
    angular_ = ectx->dsp.intra_angular[pos.log2TrafoSize - 2];
    filtered_modes_ = filtered_mode_sets()[pos.log2TrafoSize - 2];
    if (method == TBBitrateEstim_SSD) {
      difference_ = ectx->dsp.ssd[pos.log2TrafoSize - 2];
      widened_ssd_ = ectx->dsp.ssd_widened[pos.log2TrafoSize - 2];
      if (N_ == 8 || N_ == 16) {
        angular_ssd_ = ectx->dsp.angular_ssd[pos.log2TrafoSize - 3];
        mode_ssd_ = ectx->dsp.mode_ssd[pos.log2TrafoSize - 3];
      }
    }
    if (method == TBBitrateEstim_SAD) difference_ = ectx->dsp.sad[pos.log2TrafoSize - 2];
    if (method == TBBitrateEstim_SATD_Hadamard && N_ <= 16) difference_ = ectx->dsp.satd[pos.log2TrafoSize - 2];
    mirrored_ = method != TBBitrateEstim_SATD_DCT;
    references_.gather(*ectx->img, pos);
    // The kernel that estimates every mode at once widens the block itself
    // and predicts the horizontal modes as they are: what single estimates
    // share is for them alone.
    if (each_mode || !mode_ssd_) prepare();
  }

  [[gnu::always_inline]] float estimate(int mode) {
    if (!whole_) return estimate_quarters(pos_.x0, pos_.y0, pos_.log2TrafoSize, mode);
    if (mirrored_ && mode >= 2) {
      if (mode < 18) return estimate_mirrored(mode);
      if (angular_ssd_) return float(angular_ssd_(widened_, references_of(mode), mode));
    }
    return estimate_direct(mode);
  }

  // The first of modes 0 to 34 with the smallest estimate.
  int cheapest_mode() {
    if (angular_ssd_) return cheapest_fused_mode();
    int best = 0;
    float best_estimate = estimate(0);
    auto consider = [&](int mode, float e) {
      if (e < best_estimate) {
        best = mode;
        best_estimate = e;
      }
    };
    if (!mirrored_) {
      for (int m = 1; m < 35; m++) consider(m, estimate(m));
      return best;
    }
    // What estimate() does for each mode, without asking which kind it is.
    consider(1, estimate_direct(1));
    for (int m = 2; m < 18; m++) consider(m, estimate_mirrored(m));
    for (int m = 18; m < 35; m++) consider(m, estimate_direct(m));
    return best;
  }

  // Whether one kernel call estimates all the angular modes of the block
  // (Hadamard sums of a 4 x 4 or an 8 x 8 block).
  bool fuses_angular_modes() const {
    return whole_ && (N_ == 4 || N_ == 8) && method_ == TBBitrateEstim_SATD_Hadamard;
  }

  // Where it does, for the modes 2..34 into sums[mode - 2], the integer sums
  // whose floats estimate(mode) returns.
  void estimate_angular_modes(uint32_t sums[33]) const {
    ectx_->dsp.angular_satd[pos_.log2TrafoSize - 2](sums, block_, input_.luma_stride, references_.gathered + 64,
                                                     references_.filtered + 64);
  }

  // The prediction of mode as the transform of the whole block makes it, from
  // the references gathered once: the hint for that transform.
  void hand_on(int mode, intra_prediction_hint* hint) {
    if (!whole_) return;
    predict(hint->samples, N_, mode);
    arm_hint(pos_, mode, hint);
  }

 private:
  // The distortion of a prediction of the whole block against the input
  // block, or against the widened copy of it.
  float distortion(const int16_t* widened, const uint8_t* input, int input_stride, const uint8_t* prediction) const {
    if (widened_ssd_) return float(widened_ssd_(widened, prediction));
    if (difference_) return float(difference_(input, input_stride, prediction, N_));
    return estimate_block_distortion(ectx_, input, input_stride, prediction, N_, pos_.log2TrafoSize, method_);
  }

  void predict(uint8_t* dst, int stride, int mode) const {
    const uint8_t* const ref = references_of(mode);
    if (mode == INTRA_PLANAR)
      ectx_->dsp.intra_planar[pos_.log2TrafoSize - 2](dst, stride, ref);
    else if (mode == INTRA_DC)
      ectx_->dsp.intra_dc[pos_.log2TrafoSize - 2](dst, stride, ref, 0);
    else
      angular_(dst, stride, ref, mode, 0);
  }

  bool filters(int mode) const { return (filtered_modes_ >> mode) & 1; }

  // The references mode predicts from, and those of the vertical mode that
  // stands for the horizontal mode.
  const uint8_t* references_of(int mode) const {
    return (filters(mode) ? references_.filtered : references_.gathered) + 64;
  }
  const uint8_t* mirrored_references_of(int mode) const {
    return (filters(mode) ? mirrored_filtered_ : mirrored_reference_) + 64;
  }

  // cheapest_mode() where the predictions are fused into their sums of
  // squared differences, all of them in one kernel call. A sum over at most
  // 16 x 16 samples stays below 2^24, so its float estimate is the sum
  // exactly and the sums compare as their estimates do.
  int cheapest_fused_mode() const {
    uint32_t sums[35];
    return mode_ssd_(sums, block_, input_.luma_stride, references_.gathered + 64, references_.filtered + 64);
  }

  // Run once per mode: inlined into the loops over the modes.
  [[gnu::always_inline]] float estimate_direct(int mode) const {
    alignas(16) uint8_t prediction[32 * 32];
    predict(prediction, N_, mode);
    return distortion(widened_, block_, input_.luma_stride, prediction);
  }

  // What the estimates of the whole block share: the mirrored references and
  // the transposed input of the horizontal modes, the widened input blocks.
  void prepare() {
    if (mirrored_) {
      reverse_bytes(mirrored_reference_ + 64 - 2 * N_, references_.gathered + 64 - 2 * N_, 4 * N_ + 1);
      reverse_bytes(mirrored_filtered_ + 64 - 2 * N_, references_.filtered + 64 - 2 * N_, 4 * N_ + 1);
      transposed_block_ = ectx_->transposed_input.block(input_, pos_.x0, pos_.y0);
      transposed_stride_ = ectx_->transposed_input.stride();
    }
    if (widened_ssd_) {
      widen_block(widened_, block_, input_.luma_stride, N_);
      widen_block(widened_transposed_, transposed_block_, transposed_stride_, N_);
    }
  }

  // A horizontal mode predicts the transpose of what the vertical mode of the
  // same angle (36 - mode) predicts from the references mirrored about the
  // corner, edge filter included. Sums of squared or absolute differences do
  // not change under transposition, so the vertical prediction is compared
  // with the transposed input: no transposition per mode. Nor does the
  // Hadamard sum: the transform of the transposed residual is the transposed
  // transform, each coefficient exact before it saturates on its own. (Its
  // 32 x 32 fallback, which adds floats in coefficient order, needs a total
  // of 2^24, and the total of 8-bit residuals is at most 1024 x 32 x 255.)
  [[gnu::always_inline]] float estimate_mirrored(int mode) const {
    const uint8_t* const ref = mirrored_references_of(mode);
    if (angular_ssd_) return float(angular_ssd_(widened_transposed_, ref, 36 - mode));
    alignas(16) uint8_t prediction[32 * 32];
    angular_(prediction, N_, ref, 36 - mode, 0);
    return distortion(widened_transposed_, transposed_block_, transposed_stride_, prediction);
  }

  float estimate_quarters(int x, int y, int log2_size, int mode) {
    if (log2_size > ectx_->sps.Log2MaxTrafoSize) {
      const int half = 1 << (log2_size - 1);
      float sum = 0;
      for (int i = 0; i < 4; i++) sum += estimate_quarters(x + (i & 1) * half, y + (i >> 1) * half, log2_size - 1, mode);
      return sum;
    }
    intra_predict_block(ectx_->dsp, *ectx_->img, x, y, mode, 1 << log2_size, 0);
    return estimate_intra_mode_distortion(ectx_, input_, x, y, log2_size, method_);
  }

  encoder_context* ectx_;
  const picture& input_;
  const tb_position& pos_;
  TBBitrateEstimMethod method_;
  bool whole_;
  // Of a whole block only: its size, input samples and angular kernel.
  int N_ = 0;
  const uint8_t* block_ = nullptr;
  intra_angular_fn angular_ = nullptr;
  uint64_t filtered_modes_ = 0;  // bit m: mode m predicts from the filtered references
  // The kernel whose integer sum is the estimate (squared or absolute
  // differences, Hadamard up to 16 x 16), null for the others.
  block_distortion_fn difference_ = nullptr;
  // Whether the estimate is the same for the transposed blocks, so that the
  // horizontal modes are estimated as vertical ones.
  bool mirrored_ = false;
  // The same sum of squared differences against a widened block, null for the others.
  widened_ssd_fn widened_ssd_ = nullptr;
  // The vertical modes' predictions fused into that sum, null where no kernel fuses them.
  angular_ssd_fn angular_ssd_ = nullptr;
  // Every mode fused into that sum at once, where angular_ssd_ is.
  mode_ssd_fn mode_ssd_ = nullptr;
  block_references references_;
  uint8_t mirrored_reference_[4 * 32 + 1];  // centre at 64
  uint8_t mirrored_filtered_[4 * 32 + 1];
  const uint8_t* transposed_block_ = nullptr;
  int transposed_stride_ = 0;
  alignas(16) int16_t widened_[32 * 32];
  alignas(16) int16_t widened_transposed_[32 * 32];
};

// The units of the picture's intra-mode map that one block covers, found once
// for all the modes a decision tries on it, so that each trial's mode takes a
// store a row.
class mode_map_block {
 public:
  mode_map_block(picture& img, const tb_position& pos) : pitch_(size_t(img.intra_mode.width_in_units())) {
    const int size = 1 << pos.log2TrafoSize;
    img.intra_mode.for_block_rows(pos.x0, pos.y0, size, size, [&](uint8_t* row, int count) {
      if (rows_++ == 0) first_ = row;
      width_ = count;
    });
  }

  void set(int mode) const {
    switch (width_) {
      case 1:
        return fill<1>(uint8_t(mode));
      case 2:
        return fill<2>(uint8_t(mode));
      case 4:
        return fill<4>(uint8_t(mode));
      case 8:
        return fill<8>(uint8_t(mode));
      default:
        for (int r = 0; r < rows_; r++) std::memset(first_ + r * pitch_, mode, size_t(width_));
    }
  }

 private:
  // In locals: the byte stores could otherwise alias the members.
  template <int Width>
  void fill(uint8_t mode) const {
    const uint64_t pattern = mode * UINT64_C(0x0101010101010101);
    uint8_t* row = first_;
    const size_t pitch = pitch_;
    for (int r = rows_; r > 0; r--, row += pitch) std::memcpy(row, &pattern, Width);
  }

  uint8_t* first_ = nullptr;
  size_t pitch_;
  int rows_ = 0, width_ = 0;
};

namespace {

// Arms the luma prediction hint for one transform-tree decision, and drops it
// however the decision ends.
class prediction_hint_scope {
 public:
  prediction_hint_scope(encoder_context* ectx, mode_estimator* estimates, int mode) : hint_(ectx->luma_prediction) {
    if (estimates) estimates->hand_on(mode, &hint_);
  }
  // The same from the references of the whole block at pos.
  prediction_hint_scope(encoder_context* ectx, const tb_position& pos, const block_references& references, int mode)
      : hint_(ectx->luma_prediction) {
    const int log2_size = pos.log2TrafoSize, N = 1 << log2_size;
    const uint8_t* const ref = (intra_reference_filtered(N, mode) ? references.filtered : references.gathered) + 64;
    // What mode_estimator::predict does, from these references.
    if (mode == INTRA_PLANAR)
      ectx->dsp.intra_planar[log2_size - 2](hint_.samples, N, ref);
    else if (mode == INTRA_DC)
      ectx->dsp.intra_dc[log2_size - 2](hint_.samples, N, ref, 0);
    else
      ectx->dsp.intra_angular[log2_size - 2](hint_.samples, N, ref, mode, 0);
    arm_hint(pos, mode, &hint_);
  }
  ~prediction_hint_scope() { hint_.armed = false; }
  prediction_hint_scope(const prediction_hint_scope&) = delete;
  prediction_hint_scope& operator=(const prediction_hint_scope&) = delete;

 private:
  intra_prediction_hint& hint_;
};

}  // namespace

void Algo_TB_IntraPredMode_ModeSubset::enable_mode_subset(int subset) {
  auto bit = [](int mode) { return uint64_t(1) << mode; };
  switch (subset) {
    case ALGO_TB_IntraPredMode_Subset_All:
      enabled = kAllModes;
      break;
    case ALGO_TB_IntraPredMode_Subset_HVPlus:
      enabled = bit(INTRA_PLANAR) | bit(INTRA_DC) | bit(INTRA_ANGULAR10) | bit(INTRA_ANGULAR26);
      break;
    case ALGO_TB_IntraPredMode_Subset_DC:
      enabled = bit(INTRA_DC);
      break;
    case ALGO_TB_IntraPredMode_Subset_Planar:
      enabled = bit(INTRA_PLANAR);
      break;
    default:
      break;
  }
}

bool Algo_TB_IntraPredMode_ModeSubset::decides_mode(const enc_cb* cb, const tb_position& pos) {
  if (cb->pred_mode != MODE_INTRA) return false;
  return (cb->part_mode == PART_2Nx2N && pos.trafoDepth == 0) || (cb->part_mode == PART_NxN && pos.trafoDepth == 1);
}

void Algo_TB_IntraPredMode_ModeSubset::set_mode(encoder_context* ectx, enc_cb* cb, const tb_position& pos,
                                                int mode) {
  cb->intra_pred_mode[pos.blkIdx] = mode;
  if (pos.blkIdx == 0) cb->intra_pred_mode_chroma = mode;
  ectx->img->set_intra_pred_mode(pos.x0, pos.y0, pos.log2TrafoSize, mode);
}

enc_tb* Algo_TB_IntraPredMode_ModeSubset::trial(encoder_context* ectx, const context_model_table& models,
                                                const picture& input, enc_tb* parent, enc_cb* cb,
                                                const tb_position& pos, int mode, const int candModeList[3],
                                                float* J, const mode_map_block& map, mode_estimator* estimates) {
  context_model_table copy = models;
  cb->intra_pred_mode[pos.blkIdx] = mode;
  if (pos.blkIdx == 0) cb->intra_pred_mode_chroma = mode;
  map.set(mode);
  enc_tb* tree;
  {
    prediction_hint_scope hint(ectx, estimates, mode);
    tree = tb_split->decide(ectx, &copy, input, parent, cb, pos);
  }
  // The luma mode syntax as it would be coded: the flag's entropy under the
  // models the tree left, and one, two or five bypass bits.
  const bool mpm = is_candidate(mode, candModeList);
  const float mode_bits = mode == candModeList[0] ? 1.0f : mpm ? 2.0f : 5.0f;
  const float bits = tree->rate + mode_bits +
                     cabac_estimate_bin_bits(copy[CONTEXT_MODEL_PREV_INTRA_LUMA_PRED_FLAG], mpm ? 1 : 0);
  *J = ectx->lambda * bits + tree->distortion;
  return tree;
}

enc_tb* Algo_TB_IntraPredMode_ModeSubset::best_trial(encoder_context* ectx, const context_model_table& models,
                                                     const picture& input, enc_tb* parent, enc_cb* cb,
                                                     const tb_position& pos, const int candModeList[3],
                                                     const int* modes, int count, mode_estimator* estimates) {
  // trials[i] is the tree of modes[i]; best indexes both.
  enc_tb* trials[35];
  int best = -1;
  float best_J = 0;
  // Each trial leaves its reconstruction in the picture; the best one so far
  // is kept aside unless it is the last. A block above the largest transform
  // is rebuilt instead. A 4x4 trial leaves the chroma as it found it: chroma
  // comes with the last quarter, and is the same in all of its trials.
  const bool may_save = pos.log2TrafoSize <= saved_block::kMaxLog2Size;
  const bool luma_only = pos.log2TrafoSize == 2;
  saved_block best_reconstruction;
  bool best_saved = false;
  const mode_map_block map(*ectx->img, pos);
  {
    // The last 4x4 block of a coding block codes its chroma, whose mode
    // the first block fixed: the same in every trial.
    repeated_chroma_scope chroma(ectx);
    for (int i = 0; i < count; i++) {
      float J;
      const int m = modes[i];
      trials[i] = trial(ectx, models, input, parent, cb, pos, m, candModeList, &J, map, estimates);
      if (i == 0 && pos.log2TrafoSize == 2 && pos.blkIdx == 3) chroma.offer(trials[i], pos.xBase, pos.yBase);
      if (best < 0 || J < best_J) {
        best = i;
        best_J = J;
        best_saved = may_save && i + 1 < count;
        if (best_saved && luma_only)
          best_reconstruction.save_luma(*ectx->img, pos.x0, pos.y0, pos.log2TrafoSize);
        else if (best_saved)
          best_reconstruction.save(*ectx->img, pos.x0, pos.y0, pos.log2TrafoSize);
      }
    }
  }
  set_mode(ectx, cb, pos, modes[best]);
  for (int i = 0; i < count; i++)
    if (i != best) delete trials[i];
  if (best_saved)
    best_reconstruction.restore(*ectx->img);
  else if (!may_save)
    reconstruct_tb_tree(ectx, trials[best], *ectx->img, cb, pos.blkIdx);
  return trials[best];
}

enc_tb* Algo_TB_IntraPredMode_BruteForce::decide(encoder_context* ectx, context_model_table* ctx_model,
                                                 const picture& input, enc_tb* parent, enc_cb* cb,
                                                 const tb_position& pos) {
  if (!decides_mode(cb, pos)) return tb_split->decide(ectx, ctx_model, input, parent, cb, pos);
  int candModeList[3];
  derive_candidates(ectx, pos, candModeList);
  int modes[35];
  int count = 0;
  for (int m = 0; m < 35; m++)
    if (is_enabled(m)) modes[count++] = m;
  // Only its reference samples serve, gathered once for all the trials.
  mode_estimator references(ectx, input, pos, TBBitrateEstim_SSD, false);
  return best_trial(ectx, *ctx_model, input, parent, cb, pos, candModeList, modes, count, &references);
}

Algo_TB_IntraPredMode_FastBrute::Algo_TB_IntraPredMode_FastBrute()
    : estimator("IntraPredMode-FastBrute-estimator"), keep_n_best("IntraPredMode-FastBrute-keepNBest", 5) {
  keep_n_best.set_range(0, 32);
}

enc_tb* Algo_TB_IntraPredMode_FastBrute::decide(encoder_context* ectx, context_model_table* ctx_model,
                                                const picture& input, enc_tb* parent, enc_cb* cb,
                                                const tb_position& pos) {
  if (!decides_mode(cb, pos)) return tb_split->decide(ectx, ctx_model, input, parent, cb, pos);
  return decide_mode(ectx, ctx_model, input, parent, cb, pos);
}

[[gnu::noinline]] enc_tb* Algo_TB_IntraPredMode_FastBrute::decide_mode(encoder_context* ectx,
                                                                       context_model_table* ctx_model,
                                                                       const picture& input, enc_tb* parent,
                                                                       enc_cb* cb, const tb_position& pos) {
  int candModeList[3];
  derive_candidates(ectx, pos, candModeList);

  mode_estimator estimates(ectx, input, pos, estimator.value(), true);
  const uint64_t candidates =
      (uint64_t(1) << candModeList[0]) | (uint64_t(1) << candModeList[1]) | (uint64_t(1) << candModeList[2]);
  kept_modes kept(keep_n_best.value());
  const uint64_t wanted = enabled & ~candidates;
  constexpr uint64_t angular_modes = kAllModes & ~uint64_t(3);
  // All the angular estimates from one call, where the kernel fuses them and
  // the subset asks for them all: at most the three candidates go unused.
  if (estimates.fuses_angular_modes() && (enabled & angular_modes) == angular_modes) {
    uint32_t angular_sums[33];
    estimates.estimate_angular_modes(angular_sums);
    for_each_mode(wanted & 3, [&](int m) { kept.offer(m, estimates.estimate(m)); });
    for_each_mode(wanted & angular_modes, [&](int m) { kept.offer(m, float(angular_sums[m - 2])); });
  } else {
    for_each_mode(wanted, [&](int m) { kept.offer(m, estimates.estimate(m)); });
  }
  int modes[35 + 3];
  kept.copy_modes(modes);
  int count = kept.count();
  for (int i = 0; i < 3; i++) modes[count++] = candModeList[i];
  return best_trial(ectx, *ctx_model, input, parent, cb, pos, candModeList, modes, count, &estimates);
}

Algo_TB_IntraPredMode_MinResidual::Algo_TB_IntraPredMode_MinResidual()
    : estimator("IntraPredMode-MinResidual-estimator") {}

enc_tb* Algo_TB_IntraPredMode_MinResidual::decide(encoder_context* ectx, context_model_table* ctx_model,
                                                  const picture& input, enc_tb* parent, enc_cb* cb,
                                                  const tb_position& pos) {
  if (!decides_mode(cb, pos)) return tb_split->decide(ectx, ctx_model, input, parent, cb, pos);
  return decide_mode(ectx, ctx_model, input, parent, cb, pos);
}

[[gnu::noinline]] enc_tb* Algo_TB_IntraPredMode_MinResidual::decide_mode(encoder_context* ectx,
                                                                         context_model_table* ctx_model,
                                                                         const picture& input, enc_tb* parent,
                                                                         enc_cb* cb, const tb_position& pos) {
  // The sums of squared differences of every mode from one kernel call: the
  // references of the block, and no other set-up.
  const int log2_size = pos.log2TrafoSize;
  if (estimator.value() == TBBitrateEstim_SSD && (log2_size == 3 || log2_size == 4) &&
      log2_size <= ectx->sps.Log2MaxTrafoSize) {
    const block_references references(*ectx->img, pos);
    uint32_t sums[35];
    const uint8_t* const block = input.planes[0] + size_t(pos.y0) * input.luma_stride + pos.x0;
    const int best = ectx->dsp.mode_ssd[log2_size - 3](sums, block, input.luma_stride, references.gathered + 64,
                                                        references.filtered + 64);
    set_mode(ectx, cb, pos, best);
    prediction_hint_scope hint(ectx, pos, references, best);
    return tb_split->decide(ectx, ctx_model, input, parent, cb, pos);
  }
  mode_estimator estimates(ectx, input, pos, estimator.value(), false);
  const int best = estimates.cheapest_mode();
  set_mode(ectx, cb, pos, best);
  prediction_hint_scope hint(ectx, &estimates, best);
  return tb_split->decide(ectx, ctx_model, input, parent, cb, pos);
}

}  // namespace vorlan::hevc
