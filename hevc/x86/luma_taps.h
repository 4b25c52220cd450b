// The luma filters as the SIMD kernels apply them: each starts at its first
// non-zero tap (position -3, or -2 for fraction 3), so no byte before the
// footprint is read. Constants only, with internal linkage, so the SSE4.1 and
// AVX2 translation units can share them.
#ifndef VORLAN_HEVC_X86_LUMA_TAPS_H
#define VORLAN_HEVC_X86_LUMA_TAPS_H

#include <cstdint>

namespace vorlan::hevc {

namespace {

// fL[frac] from its first non-zero tap on, zero-padded to 8 taps.
constexpr int8_t kTaps[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {1, -5, 17, 58, -10, 4, -1, 0},
};
constexpr int tap_count(int frac) { return frac == 2 ? 8 : 7; }

}  // namespace

}  // namespace vorlan::hevc

#endif
