// Each file of portable kernels installs its own slots; dsp_init_portable calls them all.
#ifndef VORLAN_HEVC_DSP_PORTABLE_H
#define VORLAN_HEVC_DSP_PORTABLE_H

#include "hevc/dsp.h"

namespace vorlan::hevc {

void dsp_install_portable_prediction(dsp_function_table* table);     // slots 0..3
void dsp_install_portable_interpolation(dsp_function_table* table);  // slots 4..23
void dsp_install_portable_inverse(dsp_function_table* table);        // slots 24..30, 123..125, 128, 133
void dsp_install_portable_forward(dsp_function_table* table);        // slots 31..39, 119..122, 129, 132
void dsp_install_portable_distortion(dsp_function_table* table);     // slots 40..47
void dsp_install_portable_intra(dsp_function_table* table);          // slots 48..51, 98..105, 131
void dsp_install_portable_quantize(dsp_function_table* table);       // slots 52, 53
void dsp_install_portable_residual(dsp_function_table* table);       // slots 54..57
void dsp_install_portable_widened_ssd(dsp_function_table* table);    // slots 106..109
void dsp_install_portable_satd(dsp_function_table* table);           // slots 110..113
void dsp_install_portable_sub_block_scan(dsp_function_table* table); // slots 114 and 130
void dsp_install_portable_angular_ssd(dsp_function_table* table);    // slots 115, 116, 126, 127
void dsp_install_portable_angular_satd(dsp_function_table* table);   // slots 117, 118

}  // namespace vorlan::hevc

#endif
