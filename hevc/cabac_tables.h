// The constant tables of the CABAC arithmetic coder (H.265 9.3.4.3), shared
// read-only by the decoding engine, the arithmetic encoder and the estimator.
#ifndef VORLAN_HEVC_CABAC_TABLES_H
#define VORLAN_HEVC_CABAC_TABLES_H

#include <cstdint>

namespace vorlan::hevc {

// Table 9-46, indexed [pStateIdx][qRangeIdx] with qRangeIdx = (range >> 6) - 4.
extern const uint8_t rangeTabLps[64][4];

// Left shifts that bring an LPS range back to 256 or above, indexed by
// rangeTabLps value >> 3.
extern const uint8_t cabac_lps_renorm_shift[32];

// Table 9-47.
extern const uint8_t transIdxLps[64];
extern const uint8_t transIdxMps[64];

// What a decoded bin needs from its context state, one entry per state byte
// (valMps in bit 0, pStateIdx above), so that a single index reaches all of it.
// Byte q of lps holds rangeTabLps[pStateIdx][q] and byte 4 + q its
// renormalisation shift, so that one shift by 8 q brings both to the bottom of
// their halves. Table 9-47 with the valMps flip of an LPS at pStateIdx 0
// (9.3.4.3.2.2): after[0] follows an MPS, after[1] an LPS, with the bin value
// that decision decodes in bit 8.
struct alignas(16) cabac_decode_step {
  uint64_t lps;
  uint16_t after[2];
};
struct cabac_decode_steps {
  cabac_decode_step entry[128];
};
extern const cabac_decode_steps cabac_decode_step_table;

}  // namespace vorlan::hevc

#endif
