// AVX2 distortion kernels (slots 42, 43, 46, 47) and residuals (slots 54, 55, 57):
// two 8- or 16-sample rows or one 32-sample row per register, exact-width loads.
#include <immintrin.h>

#include "hevc/x86/avx2_common.h"
#include "hevc/x86/dsp_avx2.h"

namespace vorlan::hevc {

namespace {

// Unpacking against zero widens within each 128-bit half, so samples leave row order, but a and b
// are shuffled alike and a sum ignores order. pmaddwd squares and adds neighbours; a 32-bit lane
// gains at most 4 * 255 * 255 = 260100 per call.
inline __m256i add_ssd32(__m256i sum, __m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
  const __m256i hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
  return _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
}

// Folds eight lanes to four, two and one, leaving the total in lane 0. The largest caller, ssd32,
// reaches at most 1024 * 65025 = 66585600, so 32 bits hold it.
inline uint32_t horizontal_sum32(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(s));
}

// Adds the four 64-bit sums of psadbw. Only elements 0 and 2, the low halves of the last two sums,
// are read, which is enough because a 32x32 block gives at most 1024 * 255 = 261120.
inline uint32_t horizontal_sum64(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return uint32_t(_mm_cvtsi128_si32(s) + _mm_extract_epi32(s, 2));
}

uint32_t ssd16(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 16; y += 2, a += 2 * sa, b += 2 * sb)
    sum = add_ssd32(sum, load16x2(a, a + sa), load16x2(b, b + sb));
  return horizontal_sum32(sum);
}

uint32_t ssd32(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 32; y++, a += sa, b += sb) sum = add_ssd32(sum, load32(a), load32(b));
  return horizontal_sum32(sum);
}

uint32_t sad16(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 16; y += 2, a += 2 * sa, b += 2 * sb)
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(load16x2(a, a + sa), load16x2(b, b + sb)));
  return horizontal_sum64(sum);
}

uint32_t sad32(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 32; y++, a += sa, b += sb) sum = _mm256_add_epi64(sum, _mm256_sad_epu8(load32(a), load32(b)));
  return horizontal_sum64(sum);
}

// Four rows of four samples gathered into 16 bytes.
inline __m128i load4x4(const uint8_t* p, ptrdiff_t s) {
  // Rows 0 and 1 fill the low eight bytes, rows 2 and 3 the high eight, so residual4 can widen and
  // store the block without a permute.
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(load4(p), load4(p + s)),
                            _mm_unpacklo_epi32(load4(p + 2 * s), load4(p + 3 * s)));
}

void residual4(int16_t* out, const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  store32(out, _mm256_sub_epi16(_mm256_cvtepu8_epi16(load4x4(a, sa)), _mm256_cvtepu8_epi16(load4x4(b, sb))));
}

void residual8(int16_t* out, const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  for (int y = 0; y < 8; y += 2, a += 2 * sa, b += 2 * sb, out += 16) {
    // This widening keeps sample order across both 128-bit halves, unlike unpacking, so the first
    // row lands in out[0..7] and the second in out[8..15].
    const __m256i ra = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load8(a), load8(a + sa)));
    const __m256i rb = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load8(b), load8(b + sb)));
    store32(out, _mm256_sub_epi16(ra, rb));
  }
}

void residual32(int16_t* out, const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  for (int y = 0; y < 32; y++, a += sa, b += sb, out += 32)
    for (int x = 0; x < 32; x += 16)
      store32(out + x, _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(a + x)), _mm256_cvtepu8_epi16(load16(b + x))));
}

}  // namespace

// Entry i serves blocks of 4 << i samples a side. Entry 2 (16x16) is not written, so the kernel
// already in the table stays.
void dsp_install_avx2_residual(dsp_function_table* table) {
  table->residual[0] = residual4;
  table->residual[1] = residual8;
  table->residual[3] = residual32;
}

// Entries 0 and 1 (4x4 and 8x8) keep the kernels already in the table.
void dsp_install_avx2_distortion(dsp_function_table* table) {
  table->ssd[2] = ssd16;
  table->ssd[3] = ssd32;
  table->sad[2] = sad16;
  table->sad[3] = sad32;
}

}  // namespace vorlan::hevc
