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

// Table 9-47 on whole context state bytes (valMps in bit 0, pStateIdx above),
// with the valMps flip of an LPS at pStateIdx 0 (9.3.4.3.2.2): after[state][0]
// follows an MPS, after[state][1] an LPS.
struct cabac_next_states {
  uint8_t after[128][2];
};
extern const cabac_next_states cabac_next_state;

// Per pStateIdx, both Table 9-46 and the renormalisation shift in one word:
// byte q holds rangeTabLps[pStateIdx][q] and byte 4 + q its shift, so that one
// shift by 8 q brings both to the bottom of their halves.
struct cabac_lps_rows {
  uint64_t row[64];
};
extern const cabac_lps_rows cabac_lps_row;

}  // namespace vorlan::hevc

#endif
