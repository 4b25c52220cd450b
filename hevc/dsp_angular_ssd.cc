// Portable fused intra predictions and sums of squared differences (slots
// 115..118): the prediction of intra_pred.cc into a local block, then the sum
// over it as the widened SSD sums.
#include "hevc/dsp_portable.h"
#include "hevc/intra_pred.h"

namespace vorlan::hevc {

namespace {

template <int N>
uint32_t ssd(const int16_t* widened, const uint8_t* prediction) {
  uint32_t sum = 0;
  for (int i = 0; i < N * N; i++) {
    const int d = widened[i] - prediction[i];
    sum += uint32_t(d * d);
  }
  return sum;
}

template <int N>
uint32_t angular_ssd(const int16_t* widened, const uint8_t* ref, int mode) {
  uint8_t prediction[N * N];
  intra_predict_angular(prediction, N, ref, N, mode, 0);
  return ssd<N>(widened, prediction);
}

template <int N>
int mode_ssd(uint32_t* sums, const uint8_t* block, ptrdiff_t stride, const uint8_t* ref, const uint8_t* filtered) {
  int16_t widened[N * N];
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) widened[N * y + x] = block[y * stride + x];
  uint8_t prediction[N * N];
  intra_predict_planar(prediction, N, intra_reference_filtered(N, INTRA_PLANAR) ? filtered : ref, N);
  sums[INTRA_PLANAR] = ssd<N>(widened, prediction);
  intra_predict_dc(prediction, N, ref, N, 0);
  sums[INTRA_DC] = ssd<N>(widened, prediction);
  // A horizontal mode predicts the transpose of what the vertical mode 36 -
  // mode predicts from the references mirrored about the corner, and the sum
  // does not change under transposition: the vertical form is the faster here.
  int16_t transposed[N * N];
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) transposed[N * x + y] = widened[N * y + x];
  uint8_t mirrored[2][4 * N + 1];
  for (int i = -2 * N; i <= 2 * N; i++) {
    mirrored[0][2 * N + i] = ref[-i];
    mirrored[1][2 * N + i] = filtered[-i];
  }
  for (int mode = 2; mode <= 34; mode++) {
    const bool f = intra_reference_filtered(N, mode);
    sums[mode] = mode >= 18 ? angular_ssd<N>(widened, f ? filtered : ref, mode)
                            : angular_ssd<N>(transposed, mirrored[f] + 2 * N, 36 - mode);
  }
  int best = INTRA_PLANAR;
  for (int m = 1; m < 35; m++)
    if (sums[m] < sums[best]) best = m;
  return best;
}

}  // namespace

void dsp_install_portable_angular_ssd(dsp_function_table* table) {
  table->angular_ssd[0] = angular_ssd<8>;
  table->angular_ssd[1] = angular_ssd<16>;
  table->mode_ssd[0] = mode_ssd<8>;
  table->mode_ssd[1] = mode_ssd<16>;
}

}  // namespace vorlan::hevc
