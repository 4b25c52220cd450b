// The AVX2 kernels of the kernel table, one translation unit per group, each
// built with -mavx2 alone; dsp_install_avx2 runs only after the processor check.
#ifndef VORLAN_HEVC_X86_DSP_AVX2_H
#define VORLAN_HEVC_X86_DSP_AVX2_H

#include "hevc/dsp.h"

namespace vorlan::hevc {

// Overwrites the slots that have AVX2 kernels: 0, 1, 4..23, 26, 27, 29..39, 42, 43, 46, 47,
// 49..55, 57, 58..97, 106..109, 112..130, 132 and 133.
void dsp_install_avx2(dsp_function_table* table);

void dsp_install_avx2_prediction(dsp_function_table* table);  // slots 0, 1
void dsp_install_avx2_chroma(dsp_function_table* table);      // slots 4..7, 90..97
void dsp_install_avx2_luma(dsp_function_table* table);        // slots 8..23, 58..89
void dsp_install_avx2_inverse(dsp_function_table* table);     // slots 26..30, 123..125, 128, 133
void dsp_install_avx2_forward(dsp_function_table* table);     // slots 31..35, 119..122, 129, 132
void dsp_install_avx2_hadamard(dsp_function_table* table);    // slots 36..39
void dsp_install_avx2_distortion(dsp_function_table* table);  // slots 42, 43, 46, 47
void dsp_install_avx2_intra(dsp_function_table* table);       // slots 49..51
void dsp_install_avx2_quantize(dsp_function_table* table);    // slots 52, 53
void dsp_install_avx2_residual(dsp_function_table* table);    // slots 54, 55, 57
void dsp_install_avx2_widened_ssd(dsp_function_table* table);  // slots 106..109
void dsp_install_avx2_satd(dsp_function_table* table);         // slots 112, 113
void dsp_install_avx2_sub_block_scan(dsp_function_table* table);  // slots 114 and 130
void dsp_install_avx2_angular_ssd(dsp_function_table* table);  // slots 115, 116, 126, 127
void dsp_install_avx2_angular_satd(dsp_function_table* table);  // slots 117, 118

}  // namespace vorlan::hevc

#endif
