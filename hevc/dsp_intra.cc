// Portable intra prediction kernels (slots 48..51, 98..105, 131): the angular,
// planar and DC prediction of intra_pred.cc at each block size, and the 4x4
// chroma pair as two predictions.
#include "hevc/dsp_portable.h"
#include "hevc/intra_pred.h"

namespace vorlan::hevc {

namespace {

// The size is a template argument, so the instantiations share one signature without it and fit
// the entries of one table array. The stride is narrowed to int on the way and must fit one.
template <int N>
void angular(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode, int cIdx) {
  intra_predict_angular(dst, int(stride), ref, N, mode, cIdx);
}

template <int N>
void planar(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref) {
  intra_predict_planar(dst, int(stride), ref, N);
}

template <int N>
void dc(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int cIdx) {
  intra_predict_dc(dst, int(stride), ref, N, cIdx);
}

// Any mode other than planar or DC is taken as angular. Cr is predicted with cIdx 1 as well, so
// the predictors cannot tell the two chroma planes apart.
void chroma_block4(uint8_t* dst, ptrdiff_t stride, const uint8_t* ref, int mode) {
  if (mode == INTRA_PLANAR)
    intra_predict_planar(dst, int(stride), ref, 4);
  else if (mode == INTRA_DC)
    intra_predict_dc(dst, int(stride), ref, 4, 1);
  else
    intra_predict_angular(dst, int(stride), ref, 4, mode, 1);
}

// Both planes use the same stride and mode; only the destination and the reference samples differ.
void chroma_pair4(uint8_t* dst_cb, uint8_t* dst_cr, ptrdiff_t stride, const uint8_t* ref_cb, const uint8_t* ref_cr,
                  int mode) {
  chroma_block4(dst_cb, stride, ref_cb, mode);
  chroma_block4(dst_cr, stride, ref_cr, mode);
}

}  // namespace

void dsp_install_portable_intra(dsp_function_table* table) {
  // The index is log2(N) - 2: 4x4 lands in entry 0 and 32x32 in entry 3.
  table->intra_angular[0] = angular<4>;
  table->intra_angular[1] = angular<8>;
  table->intra_angular[2] = angular<16>;
  table->intra_angular[3] = angular<32>;
  table->intra_planar[0] = planar<4>;
  table->intra_planar[1] = planar<8>;
  table->intra_planar[2] = planar<16>;
  table->intra_planar[3] = planar<32>;
  table->intra_dc[0] = dc<4>;
  table->intra_dc[1] = dc<8>;
  table->intra_dc[2] = dc<16>;
  table->intra_dc[3] = dc<32>;
  table->intra_chroma_pair4 = chroma_pair4;
}

}  // namespace vorlan::hevc
