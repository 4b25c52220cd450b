/*
 * Fills the matrices of a scaling_list, either with the default lists or from coded syntax. Both
 * routes walk the sizes from 4x4 to 32x32 and expand a 4x4 or 8x8 base into the raster matrix of
 * that size. Parsing needs ascending matrixId, because a matrix may be copied from an earlier one
 * of the same size in the same list. A refused value ends parsing at once, and the matrices
 * written until then stay changed.
 */
#include "hevc/scaling_list.h"

#include <cstring>

#include "hevc/bit_reader.h"
#include "hevc/hevc.h"
#include "hevc/scan.h"

namespace vorlan::hevc {

namespace {

// H.265 Table 7-6 in raster order (both matrices are symmetric).
constexpr uint8_t kDefaultIntra8x8[64] = {
    16, 16, 16, 16, 17, 18, 21, 24, 16, 16, 16, 16, 17, 19, 22, 25,
    16, 16, 17, 18, 20, 22, 25, 29, 16, 16, 18, 21, 24, 27, 31, 36,
    17, 17, 20, 24, 30, 35, 41, 47, 18, 19, 22, 27, 35, 44, 54, 65,
    21, 22, 25, 31, 41, 54, 70, 88, 24, 25, 29, 36, 47, 65, 88, 115};
constexpr uint8_t kDefaultInter8x8[64] = {
    16, 16, 16, 16, 17, 18, 20, 24, 16, 16, 16, 17, 18, 20, 24, 25,
    16, 16, 17, 18, 20, 24, 25, 28, 16, 17, 18, 20, 24, 25, 28, 33,
    17, 18, 20, 24, 25, 28, 33, 41, 18, 20, 24, 25, 28, 33, 41, 54,
    20, 24, 25, 28, 33, 41, 54, 71, 24, 25, 28, 33, 41, 54, 71, 91};
constexpr uint8_t kDefaultDc = 16;

// For sizeId 3 matrixId must be 0 or 1, as there are just two 32x32 matrices.
uint8_t* matrix(scaling_list* list, int sizeId, int matrixId) {
  switch (sizeId) {
    case 0: return list->ScalingFactor4x4[matrixId];
    case 1: return list->ScalingFactor8x8[matrixId];
    case 2: return list->ScalingFactor16x16[matrixId];
    default: return list->ScalingFactor32x32[matrixId];
  }
}

int matrix_size(int sizeId) { return 4 << sizeId; }

// Spreads an 8x8 raster base matrix (or the 4x4 one) over the matrix of sizeId.
void upsample(const uint8_t* base, int base_size, int sizeId, uint8_t* out) {
  const int size = matrix_size(sizeId);
  // Each base entry covers a ratio x ratio square: for 32x32 the ratio is 32 / 8 = 4, so column 13
  // of row 6 takes base entry 1 * 8 + 3 = 11.
  const int ratio = size / base_size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) out[y * size + x] = base[(y / ratio) * base_size + x / ratio];
  }
}

bool is_intra_matrix(int sizeId, int matrixId) { return sizeId == 3 ? matrixId == 0 : matrixId < 3; }

void set_default_matrix(scaling_list* list, int sizeId, int matrixId) {
  uint8_t* out = matrix(list, sizeId, matrixId);
  if (sizeId == 0) {
    std::memset(out, kDefaultDc, 16);
    return;
  }
  // The default DC value equals entry 0 of both base matrices.
  upsample(is_intra_matrix(sizeId, matrixId) ? kDefaultIntra8x8 : kDefaultInter8x8, 8, sizeId, out);
}

}  // namespace

void set_default_scaling_list(scaling_list* list) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    for (int matrixId = 0; matrixId < (sizeId == 3 ? 2 : 6); ++matrixId) {
      set_default_matrix(list, sizeId, matrixId);
    }
  }
}

int read_scaling_list(bit_reader& reader, const seq_parameter_set& sps, scaling_list* list,
                      bool for_pps) {
  constexpr int kRefused = HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    for (int matrixId = 0; matrixId < (sizeId == 3 ? 2 : 6); ++matrixId) {
      uint8_t* out = matrix(list, sizeId, matrixId);
      const int size = matrix_size(sizeId);
      const bool scaling_list_pred_mode_flag = reader.get_bits(1);
      if (!scaling_list_pred_mode_flag) {
        const int delta = reader.get_uvlc();
        // delta counts back from matrixId, so a larger one would point before the first matrix of
        // this size.
        if (delta == kUvlcError || delta > matrixId) return kRefused;
        if (delta == 0) {
          set_default_matrix(list, sizeId, matrixId);
        } else {
          // Copies the expanded matrix, so a DC value in entry 0 comes along with it.
          std::memcpy(out, matrix(list, sizeId, matrixId - delta), size * size);
        }
        continue;
      }

      int nextCoef = 8;
      // Stays -1 for 4x4 and 8x8, which have no separate DC value; a coded one lies in 1..255.
      int dc = -1;
      if (sizeId >= 2) {
        const int scaling_list_dc_coef_minus8 = reader.get_svlc();
        if (scaling_list_dc_coef_minus8 < -7 || scaling_list_dc_coef_minus8 > 247) return kRefused;
        dc = scaling_list_dc_coef_minus8 + 8;
        nextCoef = dc;
      }
      const int coefNum = sizeId == 0 ? 16 : 64;
      const int log2_coded = sizeId == 0 ? 2 : 3;
      const int ratio = size >> log2_coded;
      const scan_position* scan = scan_get_order(log2_coded, 0);
      for (int i = 0; i < coefNum; ++i) {
        const int scaling_list_delta_coef = reader.get_svlc();
        if (scaling_list_delta_coef < -128 || scaling_list_delta_coef > 127) return kRefused;
        // Coefficients wrap modulo 256: 250 + 10 gives 4. Adding 256 first keeps the dividend from
        // going negative, as in 8 - 128 + 256 = 136.
        nextCoef = (nextCoef + scaling_list_delta_coef + 256) % 256;
        for (int dy = 0; dy < ratio; ++dy) {
          for (int dx = 0; dx < ratio; ++dx) {
            out[(scan[i].y * ratio + dy) * size + scan[i].x * ratio + dx] = static_cast<uint8_t>(nextCoef);
          }
        }
      }
      // Has to follow the loop: scan position 0 fills the whole top-left square, entry 0 included.
      // The rest of that square keeps the first coefficient.
      if (dc >= 0) out[0] = static_cast<uint8_t>(dc);
    }
  }
  return 0;
}

}  // namespace vorlan::hevc
