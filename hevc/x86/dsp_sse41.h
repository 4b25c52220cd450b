// The SSE4.1 kernels. These translation units are compiled with -msse4.1; only
// call into them after cpu_has_sse41() said yes, and keep inline functions and
// templates shared with baseline code out of them (the linker may keep either copy).
#ifndef VORLAN_HEVC_X86_DSP_SSE41_H
#define VORLAN_HEVC_X86_DSP_SSE41_H

#include "hevc/dsp.h"

namespace vorlan::hevc {

// Overwrites the slots that have SSE4.1 kernels: 0, 1, 4..24 and 26..133.
void dsp_install_sse41(dsp_function_table* table);

void dsp_install_sse41_prediction(dsp_function_table* table);  // slots 0, 1
void dsp_install_sse41_chroma(dsp_function_table* table);      // slots 4..7, 90..97
void dsp_install_sse41_luma(dsp_function_table* table);        // slots 8..23, 58..89
void dsp_install_sse41_inverse(dsp_function_table* table);     // slots 24, 26..30, 123..125, 128, 133
void dsp_install_sse41_forward(dsp_function_table* table);     // slots 31..35, 119..122, 129, 132
void dsp_install_sse41_hadamard(dsp_function_table* table);    // slots 36..39
void dsp_install_sse41_distortion(dsp_function_table* table);  // slots 40..47
void dsp_install_sse41_intra(dsp_function_table* table);       // slots 48..51
void dsp_install_sse41_quantize(dsp_function_table* table);    // slots 52, 53
void dsp_install_sse41_residual(dsp_function_table* table);    // slots 54..57
void dsp_install_sse41_intra_planar_dc(dsp_function_table* table);  // slots 98..105, 131
void dsp_install_sse41_widened_ssd(dsp_function_table* table);      // slots 106..109
void dsp_install_sse41_satd(dsp_function_table* table);             // slots 110..113
void dsp_install_sse41_sub_block_scan(dsp_function_table* table);   // slots 114 and 130
void dsp_install_sse41_angular_ssd(dsp_function_table* table);      // slots 115, 116, 126, 127
void dsp_install_sse41_angular_satd(dsp_function_table* table);     // slots 117, 118

// Kernels of slots 0, 1 and 4..7 by name, for the AVX2 kernels to hand them
// the narrow blocks.
void sse41_put_pred_uni(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src,
                        ptrdiff_t src_stride, int width, int height);
void sse41_put_pred_bi(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0,
                       const int16_t* src1, ptrdiff_t src_stride, int width, int height);
// Slot 0 with a stride for each source.
void sse41_put_pred_bi_strides(uint8_t* dst, ptrdiff_t dst_stride, const int16_t* src0,
                               ptrdiff_t src0_stride, const int16_t* src1, ptrdiff_t src1_stride,
                               int width, int height);
void sse41_chroma_copy(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                       ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                       int16_t* scratch);
void sse41_chroma_interp_h(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                           ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                           int16_t* scratch);
void sse41_chroma_interp_v(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                           ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                           int16_t* scratch);
void sse41_chroma_interp_hv(int16_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                            ptrdiff_t src_stride, int width, int height, int xFrac, int yFrac,
                            int16_t* scratch);

}  // namespace vorlan::hevc

#endif
