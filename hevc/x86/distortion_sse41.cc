// SSE4.1 distortion and residual kernels (slots 40..47, 54..57). Rows of 4 and
// 8 samples are loaded with their exact width; 16 and 32 in 16-byte loads.
#include <smmintrin.h>

#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/sse41_memory.h"

namespace vorlan::hevc {

namespace {

// Squared differences of 16 samples added to four 32-bit lanes.
inline __m128i add_ssd16(__m128i sum, __m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  // Samples must be widened before subtracting, since a difference needs nine bits: 3 - 250 = -247
  // does not fit a signed byte.
  const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  // pmaddwd multiplies each difference by itself and adds neighbours, so signs vanish: 3 and -4
  // give 9 + 16 = 25.
  return _mm_add_epi32(sum, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
}

inline uint32_t horizontal_sum32(__m128i v) {
  // The first shuffle swaps the 64-bit halves, the second the neighbours within each half; after
  // both additions every lane holds the total.
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(v));
}

inline uint32_t horizontal_sum64(__m128i v) {
  // psadbw leaves one sum in each 64-bit half, and elements 0 and 2 are their low 32 bits. The
  // largest total here, 1024 * 255 = 261120 for a 32x32 block, fits easily.
  return uint32_t(_mm_cvtsi128_si32(v) + _mm_extract_epi32(v, 2));
}

uint32_t ssd4(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  // Two rows of four in one register.
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 4; y += 2, a += 2 * sa, b += 2 * sb) {
    const __m128i ra = _mm_unpacklo_epi32(load4(a), load4(a + sa));
    const __m128i rb = _mm_unpacklo_epi32(load4(b), load4(b + sb));
    // Only the low eight bytes of ra and rb are widened, so whatever lies above the two rows
    // cannot reach the sum.
    const __m128i d = _mm_sub_epi16(_mm_cvtepu8_epi16(ra), _mm_cvtepu8_epi16(rb));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
  }
  return horizontal_sum32(sum);
}

uint32_t ssd8(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 8; y++, a += sa, b += sb) {
    const __m128i d = _mm_sub_epi16(_mm_cvtepu8_epi16(load8(a)), _mm_cvtepu8_epi16(load8(b)));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
  }
  return horizontal_sum32(sum);
}

// N must be a multiple of 16, as x advances by whole 16-byte loads. For N = 32 a lane takes 64
// additions of at most 260100, or 16646400, well inside 32 bits.
template <int N>
uint32_t ssd_wide(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < N; y++, a += sa, b += sb)
    for (int x = 0; x < N; x += 16) sum = add_ssd16(sum, load16(a + x), load16(b + x));
  return horizontal_sum32(sum);
}

uint32_t sad4(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 4; y += 2, a += 2 * sa, b += 2 * sb) {
    const __m128i ra = _mm_unpacklo_epi32(load4(a), load4(a + sa));
    const __m128i rb = _mm_unpacklo_epi32(load4(b), load4(b + sb));
    // Unlike the widening in ssd4, psadbw reads all 16 bytes, so the upper eight must be equal in
    // ra and rb for the high sum to add nothing.
    sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
  }
  return horizontal_sum64(sum);
}

uint32_t sad8(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 8; y += 2, a += 2 * sa, b += 2 * sb) {
    // Two rows of eight fill the register, so each 64-bit sum belongs to one row and grows by at
    // most 8 * 255 = 2040 per step.
    const __m128i ra = _mm_unpacklo_epi64(load8(a), load8(a + sa));
    const __m128i rb = _mm_unpacklo_epi64(load8(b), load8(b + sb));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
  }
  return horizontal_sum64(sum);
}

template <int N>
uint32_t sad_wide(const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < N; y++, a += sa, b += sb)
    for (int x = 0; x < N; x += 16) sum = _mm_add_epi64(sum, _mm_sad_epu8(load16(a + x), load16(b + x)));
  return horizontal_sum64(sum);
}

template <int N>
void residual(int16_t* out, const uint8_t* a, ptrdiff_t sa, const uint8_t* b, ptrdiff_t sb) {
  // The output is packed, with a pitch of N values whatever the strides of a and b: row y starts
  // at out + N * y. Each value is a minus b, from -255 to 255.
  for (int y = 0; y < N; y++, a += sa, b += sb, out += N) {
    // The size is chosen at compile time, so narrow blocks never reach the 16-byte loads below,
    // which would read past the end of their rows.
    if constexpr (N == 4) {
      store8(out, _mm_sub_epi16(_mm_cvtepu8_epi16(load4(a)), _mm_cvtepu8_epi16(load4(b))));
    } else if constexpr (N == 8) {
      store16(out, _mm_sub_epi16(_mm_cvtepu8_epi16(load8(a)), _mm_cvtepu8_epi16(load8(b))));
    } else {
      const __m128i zero = _mm_setzero_si128();
      for (int x = 0; x < N; x += 16) {
        const __m128i ra = load16(a + x), rb = load16(b + x);
        // Low samples 0..7 go first and high samples 8..15 follow at out + x + 8, so the row keeps
        // its order.
        store16(out + x, _mm_sub_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero)));
        store16(out + x + 8, _mm_sub_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero)));
      }
    }
  }
}

}  // namespace

void dsp_install_sse41_residual(dsp_function_table* table) {
  table->residual[0] = residual<4>;
  table->residual[1] = residual<8>;
  table->residual[2] = residual<16>;
  table->residual[3] = residual<32>;
}

// Entry i serves blocks of 4 << i samples a side, for ssd and sad alike.
// dsp_install_avx2_distortion replaces entries 2 and 3 only, so the 4x4 and 8x8 kernels set here
// remain in use with AVX2.
void dsp_install_sse41_distortion(dsp_function_table* table) {
  table->ssd[0] = ssd4;
  table->ssd[1] = ssd8;
  table->ssd[2] = ssd_wide<16>;
  table->ssd[3] = ssd_wide<32>;
  table->sad[0] = sad4;
  table->sad[1] = sad8;
  table->sad[2] = sad_wide<16>;
  table->sad[3] = sad_wide<32>;
}

}  // namespace vorlan::hevc
