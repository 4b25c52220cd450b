// The state of one substream decoder: where it stands in the picture, the
// syntax of the block being decoded, the coefficient work area, the
// quantisation state and its CABAC engine and contexts.
#ifndef VORLAN_HEVC_THREAD_CONTEXT_H
#define VORLAN_HEVC_THREAD_CONTEXT_H

#include <cstdint>

#include "hevc/cabac_decoder.h"
#include "hevc/context_model.h"
#include "hevc/motion.h"
#include "hevc/residual_coding.h"

namespace vorlan::hevc {

class error_queue;
class thread_task;
struct decoder_context;
struct dsp_function_table;
struct image_unit;
struct picture;
struct pic_parameter_set;
struct seq_parameter_set;
struct slice_segment_header;

// The largest transform block holds 32 x 32 coefficients.
constexpr int kMaxCoefficients = 32 * 32;

struct thread_context {
  int CtbAddrInRS = 0;
  int CtbAddrInTS = 0;
  int CtbX = 0;
  int CtbY = 0;

  // Prediction unit syntax of the current prediction block.
  pb_syntax pu;

  int IntraPredModeC = 0;

  uint8_t cu_transquant_bypass_flag = 0;
  uint8_t transform_skip_flag[3] = {};

  // All zero between transform blocks; a block of nT x nT uses the first nT * nT
  // entries row after row.
  alignas(16) int16_t coeff_block[kMaxCoefficients] = {};
  // The coded levels of the current transform unit per colour component.
  coeff_list coeffs[3];

  // Quantisation state (8.6.1).
  int IsCuQpDeltaCoded = 0;
  int CuQpDeltaVal = 0;
  int last_QpY = 0;  // QpY of the coding unit decoded last
  int xQg = -1, yQg = -1;
  int qPY_PREV = 0;
  int QpPrimeY = 0;

  cabac_decoder cabac = {};
  context_model_table ctx_model;

  decoder_context* decoder = nullptr;
  picture* img = nullptr;
  slice_segment_header* shdr = nullptr;
  image_unit* imgunit = nullptr;
  thread_task* task = nullptr;  // none when decoding on the calling thread
  // The segment's slice as inter prediction reads it; none in I slices.
  const inter_slice* inter = nullptr;

  // The picture's parameter sets, the decoder's kernels and warning queue: all
  // that slice data decoding needs of the decoder.
  const seq_parameter_set* sps = nullptr;
  const pic_parameter_set* pps = nullptr;
  const dsp_function_table* dsp = nullptr;
  error_queue* errors = nullptr;
  // The image unit's wavefront storage: slot y holds the contexts after the
  // second CTB of row y.
  context_model_table* wpp_storage = nullptr;
};

// Queues a warning about damage found in the slice data and marks the picture
// as decoded with errors.
void report_slice_data_error(thread_context* tctx, int code, bool once);

}  // namespace vorlan::hevc

#endif
