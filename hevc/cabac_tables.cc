// H.265 Tables 9-46 and 9-47.
#include "hevc/cabac_tables.h"

namespace vorlan::hevc {

// Values grow from left to right, so a larger range gives the less probable symbol a larger share.
// At pStateIdx 0 and range 510, (510 >> 6) & 3 is 3 and the share is 240, close to half; at
// pStateIdx 62 it is only 9.
constexpr uint8_t rangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};

// Entry 0 serves only the values 6 and 7 (the value 2 belongs to state 63,
// which no context reaches).
constexpr uint8_t cabac_lps_renorm_shift[32] = {
    6, 5, 4, 4, 3, 3, 3, 3,  //
    2, 2, 2, 2, 2, 2, 2, 2,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

// An LPS moves the state back towards 0, and further the more skewed it was: 62 falls to 38, 2
// only to 1. State 0 stays at 0, where next_state_table swaps valMps instead.
constexpr uint8_t transIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,  //
    13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,  //
    24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,  //
    33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

// An MPS climbs one state at a time and stops at 62, so no other state leads into 63.
constexpr uint8_t transIdxMps[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  //
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,  //
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,  //
    49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 62, 63,
};

namespace {

// The index and the stored value have the same layout, pStateIdx << 1 | valMps, so a result serves
// directly as the next index.
constexpr cabac_next_states next_state_table() {
  cabac_next_states t = {};
  for (int state = 0; state < 128; state++) {
    const int pStateIdx = state >> 1, valMps = state & 1;
    t.after[state][0] = uint8_t(transIdxMps[pStateIdx] << 1 | valMps);
    // Only an LPS at pStateIdx 0 flips valMps: state byte 0 becomes 1 and 1 becomes 0, while byte
    // 2 (pStateIdx 1) goes to 0 with valMps kept.
    t.after[state][1] = uint8_t(transIdxLps[pStateIdx] << 1 | (pStateIdx == 0 ? 1 - valMps : valMps));
  }
  return t;
}

constexpr cabac_lps_rows lps_row_table() {
  // The rows have to start at zero because the loop ORs each q's bytes into them.
  cabac_lps_rows t = {};
  for (int pStateIdx = 0; pStateIdx < 64; pStateIdx++)
    for (int q = 0; q < 4; q++) {
      const uint64_t lps = rangeTabLps[pStateIdx][q];
      // The 64-bit operands matter, as the shift count lands as high as bit 56. For pStateIdx 0
      // and q 1, lps is 176 and its shift entry 22 is 1, giving byte 1 = 176 and byte 5 = 1.
      t.row[pStateIdx] |= (lps | uint64_t{cabac_lps_renorm_shift[lps >> 3]} << 32) << (8 * q);
    }
  return t;
}

}  // namespace

// The builders are constexpr and take no input, so both tables are constant-initialised, before
// any dynamic initialiser could use them.
const cabac_next_states cabac_next_state = next_state_table();
const cabac_lps_rows cabac_lps_row = lps_row_table();

}  // namespace vorlan::hevc
