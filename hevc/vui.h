// The video usability information of an SPS (H.265 E.2.1). Nothing in it
// changes decoding; it is read past only to reach the SPS extension flags.
#ifndef VORLAN_HEVC_VUI_H
#define VORLAN_HEVC_VUI_H

namespace vorlan::hevc {

struct bit_reader;

// Reads vui_parameters() with its hrd_parameters(); false when a value cannot
// be decoded, or a CPB count is beyond H.265's 32, so that what follows is
// not where the extension flags would be.
bool skip_vui_parameters(bit_reader& reader, int sps_max_sub_layers_minus1);

}  // namespace vorlan::hevc

#endif
