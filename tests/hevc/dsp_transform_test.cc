/*
 * Checks the residual transforms against plain matrix arithmetic. The matrix helper picks the DCT
 * or DST coefficient, inverse_reference computes the expected residual from it in two stages, and
 * inverse calls the kernel for a size, which adds its result to the samples of a picture_area. The
 * inverse transforms, transform skip and SATD run on each table from dsp_tables_under_test, while
 * bypass, forward and Hadamard kernels run on the portable one. The forward tests also send their
 * output back through the inverse kernel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "hevc/dsp.h"
#include "hevc/transform_matrix.h"
#include "tests/hevc/dsp_tables.h"

using namespace vorlan::hevc;

namespace {

// An 8-bit picture area with a border that no kernel may touch.
struct picture_area {
  // Room for a 32x32 block: 8 + 32 + 8 columns, and 32 rows plus one border row above and below,
  // which makes 34. The filler 0xa5 marks untouched samples.
  static constexpr int kStride = 48;
  std::vector<uint8_t> samples = std::vector<uint8_t>(kStride * 34, 0xa5);
  // Skips one row and 8 columns, so at() stays in the buffer for x from -8 to 39 and y from -1 to
  // 32.
  uint8_t* block() { return samples.data() + kStride + 8; }
  uint8_t& at(int x, int y) { return block()[y * kStride + x]; }
  void fill(int N, int v) {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) at(x, y) = static_cast<uint8_t>(v);
  }
};

// k is the frequency row and n the sample position. With dst set N is not looked at, so callers
// must pair it with N = 4.
int matrix(int N, bool dst, int k, int n) {
  return dst ? dst_matrix_4x4[k][n] : dct_coefficient(N, k, n);
}

// 8.6.4.2 for 8 bits, written out: Clip16 after the first stage, bdShift 12.
void inverse_reference(int N, bool dst, const int16_t* c, std::vector<int>* residual) {
  // The columns go first and are clipped to 16 bits before the rows, and because of that clip the
  // stages cannot be swapped. A block with only c[0] = 32767 gives (64 * 32767 + 64) >> 7 = 16384
  // down column 0 of g, then (64 * 16384 + 2048) >> 12 = 256 everywhere. The caller adds the
  // prediction and clips to 8 bits.
  std::vector<int> g(N * N);
  for (int x = 0; x < N; ++x)
    for (int y = 0; y < N; ++y) {
      long e = 0;
      for (int k = 0; k < N; ++k) e += matrix(N, dst, k, y) * c[k * N + x];
      g[y * N + x] = static_cast<int>(std::clamp<long>((e + 64) >> 7, -32768, 32767));
    }
  residual->assign(N * N, 0);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      long r = 0;
      for (int k = 0; k < N; ++k) r += matrix(N, dst, k, x) * g[y * N + k];
      (*residual)[y * N + x] = static_cast<int>((r + 2048) >> 12);
    }
}

void inverse(const dsp_function_table& t, int N, bool dst, uint8_t* out, const int16_t* c,
             ptrdiff_t stride) {
  if (dst)
    t.inverse_dst_add_4x4(out, c, stride);
  else
    t.inverse_dct_add[N == 4 ? 0 : N == 8 ? 1 : N == 16 ? 2 : 3](out, c, stride);
}

}  // namespace

TEST(TransformMatrix, RowsAsListedInTheStandard) {
  const struct {
    int row;
    // Sixteen entries are enough, as the symmetry check below covers the second half. Row 8 starts
    // with 83, 36, -36, -83, which is row 1 of the 4-point DCT.
    int first16[16];
  } rows[] = {
      {1, {90, 90, 88, 85, 82, 78, 73, 67, 61, 54, 46, 38, 31, 22, 13, 4}},
      {2, {90, 87, 80, 70, 57, 43, 25, 9, -9, -25, -43, -57, -70, -80, -87, -90}},
      {4, {89, 75, 50, 18, -18, -50, -75, -89, -89, -75, -50, -18, 18, 50, 75, 89}},
      {8, {83, 36, -36, -83, -83, -36, 36, 83, 83, 36, -36, -83, -83, -36, 36, 83}},
      {16, {64, -64, -64, 64, 64, -64, -64, 64, 64, -64, -64, 64, 64, -64, -64, 64}},
      {17, {61, -73, -46, 82, 31, -88, -13, 90, -4, -90, 22, 85, -38, -78, 54, 67}},
      {31, {4, -13, 22, -31, 38, -46, 54, -61, 67, -73, 78, -82, 85, -88, 90, -90}},
  };
  for (const auto& r : rows)
    for (int n = 0; n < 16; ++n)
      EXPECT_EQ(dct_matrix_32x32[r.row][n], r.first16[n]) << r.row << ", " << n;
  // Even rows are symmetric, odd rows antisymmetric; row 0 is flat.
  for (int k = 0; k < 32; ++k)
    for (int n = 0; n < 16; ++n)
      EXPECT_EQ(dct_matrix_32x32[k][31 - n], (k % 2 ? -1 : 1) * dct_matrix_32x32[k][n]) << k;
  for (int n = 0; n < 32; ++n) EXPECT_EQ(dct_matrix_32x32[0][n], 64);
  // The 4-point DCT is the standard's {64, 64, 64, 64}, {83, 36, -36, -83}, ...
  EXPECT_EQ(dct_coefficient(4, 1, 0), 83);
  EXPECT_EQ(dct_coefficient(4, 3, 1), -83);
  EXPECT_EQ(dst_matrix_4x4[2][1], -29);
}

TEST(InverseTransform, MatchesTheStandardOnRandomAndExtremeBlocks) {
  std::mt19937 rng(3);
  alignas(16) int16_t c[32 * 32];
  for (const auto& [name, t] : dsp_tables_under_test())
    for (int kind = 0; kind < 5; ++kind)
      for (int N : {4, 8, 16, 32})
        for (bool dst : {false, true}) {
          if (dst && N != 4) continue;
          for (int rep = 0; rep < 20; ++rep) {
            for (int i = 0; i < N * N; ++i) {
              const int r = static_cast<int>(rng());
              // The kinds are, in order: values within +-1023, full 16-bit values, only the two
              // extremes, a first column of 32767, and about one coefficient in eight nonzero. In
              // the fourth, the top left sample of a 4x4 DCT sums (64 + 83 + 64 + 36) * 32767,
              // which is 63230 after the first shift and must be clipped to 32767.
              c[i] = static_cast<int16_t>(kind == 0   ? r % 1024
                                          : kind == 1 ? r
                                          : kind == 2 ? (r & 1 ? 32767 : -32768)
                                          : kind == 3 ? (i % N == 0 ? 32767 : 0)
                                                      : (rng() % 8 == 0 ? r : 0));
            }
            std::vector<int> residual;
            inverse_reference(N, dst, c, &residual);
            picture_area area;
            for (int y = 0; y < N; ++y)
              for (int x = 0; x < N; ++x) area.at(x, y) = static_cast<uint8_t>(rng());
            // The kernel adds in place, so the prediction has to be copied before the call; the
            // vector member makes this a deep copy.
            picture_area before = area;
            inverse(t, N, dst, area.block(), c, picture_area::kStride);
            for (int y = 0; y < N; ++y)
              for (int x = 0; x < N; ++x)
                ASSERT_EQ(area.at(x, y), std::clamp(before.at(x, y) + residual[y * N + x], 0, 255))
                    << name << " N " << N << " dst " << dst << " kind " << kind << " at (" << x
                    << ", " << y << ")";
            // Covers the full stride of each block row and of the rows just above and below, so a
            // write next to the block is found on all four sides.
            for (int y = -1; y <= N; ++y)
              for (int x = -8; x < picture_area::kStride - 8; ++x) {
                if (y >= 0 && y < N && x >= 0 && x < N) continue;
                ASSERT_EQ(area.at(x, y), 0xa5) << name << " wrote outside at " << x << ", " << y;
              }
          }
        }
}

TEST(InverseTransform, DcAndZeroBlocks) {
  alignas(16) int16_t c[32 * 32] = {};
  for (const auto& [name, t] : dsp_tables_under_test())
    for (int N : {4, 8, 16, 32}) {
      picture_area area;
      area.fill(N, 77);
      inverse(t, N, false, area.block(), c, picture_area::kStride);
      if (N == 4) inverse(t, 4, true, area.block(), c, picture_area::kStride);
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) ASSERT_EQ(area.at(x, y), 77) << name << " zero " << N;
      // Column pass 32, row pass (64 x 32 + 2048) >> 12 = 1.
      c[0] = 64;
      inverse(t, N, false, area.block(), c, picture_area::kStride);
      c[0] = 0;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) ASSERT_EQ(area.at(x, y), 78) << name << " dc " << N;
    }
}

TEST(InverseTransform, TransformSkipRounding) {
  const struct {
    // The residual is (c + 16) >> 5: 15 gives 0, 16 gives 1, -16 gives 0 and -17 gives -1. 32752
    // is the smallest value for which adding 16 leaves the 16-bit range, and a wrapped sum would
    // turn the expected 255 into 0.
    int coefficient, prediction, expected;
  } cases[] = {{16, 100, 101},  {15, 100, 100},  {-16, 100, 100},  {-17, 100, 99},
               {32767, 0, 255}, {32752, 0, 255}, {-32768, 255, 0}, {0, 37, 37}};
  for (const auto& [name, t] : dsp_tables_under_test())
    for (const auto& k : cases) {
      alignas(16) int16_t c[16];
      std::fill(c, c + 16, static_cast<int16_t>(k.coefficient));
      picture_area area;
      area.fill(4, k.prediction);
      t.transform_skip_add_4x4(area.block(), c, picture_area::kStride);
      for (int i = 0; i < 16; ++i)
        ASSERT_EQ(area.at(i % 4, i / 4), k.expected) << name << " coefficient " << k.coefficient;
    }
}

TEST(InverseTransform, TransquantBypassReadsTheResidualWithPitchNT) {
  dsp_function_table t;
  dsp_init_portable(&t);
  alignas(16) int16_t residual[64];
  // Runs from -100 to 215, so with 120 added the samples go from 20 to 335 and are clipped to 255
  // from i = 48 on.
  for (int i = 0; i < 64; ++i) residual[i] = static_cast<int16_t>(i * 5 - 100);
  picture_area area;
  area.fill(8, 120);
  t.transquant_bypass_add(area.block(), residual, 8, picture_area::kStride);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(area.at(i % 8, i / 8), std::clamp(120 + i * 5 - 100, 0, 255)) << i;
  EXPECT_EQ(area.at(8, 0), 0xa5);
}

TEST(ForwardTransform, MatchesTheFormulaAndInvertsClosely) {
  std::mt19937 rng(5);
  dsp_function_table t;
  dsp_init_portable(&t);
  alignas(16) int16_t in[32 * 40], out[32 * 32];
  for (int N : {4, 8, 16, 32})
    for (bool dst : {false, true}) {
      if (dst && N != 4) continue;
      const int L = N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
      // The input pitch differs from N, so a kernel that took N for the pitch would read the wrong
      // samples. For N = 32 the 32 rows of 40 fill the array exactly.
      const int stride = N + 8;
      for (int rep = 0; rep < 200; ++rep) {
        for (int i = 0; i < N * stride; ++i)
          in[i] = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
        if (dst)
          t.forward_dst_4x4(out, in, stride);
        else
          t.forward_dct[L - 2](out, in, stride);
        // Column pass >> (L - 1), row pass >> (L + 6), both rounded.
        std::vector<int> tmp(N * N);
        for (int x = 0; x < N; ++x)
          for (int k = 0; k < N; ++k) {
            int s = 0;
            for (int n = 0; n < N; ++n) s += matrix(N, dst, k, n) * in[n * stride + x];
            tmp[k * N + x] = (s + (1 << (L - 2))) >> (L - 1);
          }
        for (int y = 0; y < N; ++y)
          for (int k = 0; k < N; ++k) {
            int s = 0;
            for (int n = 0; n < N; ++n) s += matrix(N, dst, k, n) * tmp[y * N + n];
            ASSERT_EQ(out[y * N + k], (s + (1 << (L + 5))) >> (L + 6)) << N << " dst " << dst;
          }
        // Without quantisation the inverse gives the residual back, within what the
        // nearly orthogonal integer matrices allow (measured over 5000 blocks each).
        const int tolerance = dst ? 1 : N == 4 ? 0 : N == 8 ? 1 : N == 16 ? 2 : 3;
        picture_area area;
        // With a prediction of 128, residuals of -128 to 127 land in 0..255, so they can be read
        // back from the 8-bit samples.
        area.fill(N, 128);
        inverse(t, N, dst, area.block(), out, picture_area::kStride);
        for (int y = 0; y < N; ++y)
          for (int x = 0; x < N; ++x)
            ASSERT_NEAR(area.at(x, y) - 128, in[y * stride + x], tolerance) << N << " dst " << dst;
      }
    }
}

TEST(ForwardTransform, ConstantResidualIsPureDcAndInvertsExactly) {
  dsp_function_table t;
  dsp_init_portable(&t);
  alignas(16) int16_t in[32 * 32], out[32 * 32];
  for (int N : {4, 8, 16, 32})
    for (int v = -255; v <= 255; v += 15) {
      std::fill(in, in + N * N, static_cast<int16_t>(v));
      t.forward_dct[N == 4 ? 0 : N == 8 ? 1 : N == 16 ? 2 : 3](out, in, N);
      // For N = 8 the column pass gives (512 v + 2) >> 2 = 128 v and the row pass (512 * 128 v +
      // 256) >> 9 = 128 v; the shifts grow with N, so the other sizes give the same. At v = 255
      // this is 32640, still inside 16 bits.
      ASSERT_EQ(out[0], 128 * v) << N;
      for (int i = 1; i < N * N; ++i) ASSERT_EQ(out[i], 0) << N << " at " << i;
      picture_area area;
      // Predicting 255 for negative and 0 for other residuals keeps the sum in 0..255, so clipping
      // cannot hide a wrong result.
      area.fill(N, v < 0 ? 255 : 0);
      inverse(t, N, false, area.block(), out, picture_area::kStride);
      for (int i = 0; i < N * N; ++i) ASSERT_EQ(area.at(i % N, i / N), (v < 0 ? 255 : 0) + v) << N;
    }
}

TEST(Hadamard, KnownAnswersAndTheDefinition) {
  dsp_function_table t;
  dsp_init_portable(&t);
  alignas(16) int16_t in[36 * 32], out[32 * 32];
  std::fill(in, in + 16, 0);
  // A single 1 in the corner meets only the first row and column of H, which are all 1, so each
  // output is 1.
  in[0] = 1;
  t.hadamard[0](out, in, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 1);
  std::fill(in, in + 64, 9);
  t.hadamard[1](out, in, 8);
  EXPECT_EQ(out[0], 64 * 9);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0);

  // out = H x in x H with H[k][n] = (-1)^popcount(k & n), on small residuals that
  // stay inside 16 bits for every size.
  std::mt19937 rng(9);
  for (int L = 2; L <= 5; ++L) {
    const int N = 1 << L, stride = N + 4;
    // Magnitudes up to 16 give at most 32 * 32 * 16 = 16384.
    for (int i = 0; i < N * stride; ++i)
      in[i] = static_cast<int16_t>(static_cast<int>(rng() % 33) - 16);
    t.hadamard[L - 2](out, in, stride);
    auto h = [](int k, int n) { return __builtin_popcount(k & n) % 2 ? -1 : 1; };
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        int s = 0;
        for (int a = 0; a < N; ++a)
          for (int b = 0; b < N; ++b) s += h(y, a) * in[a * stride + b] * h(b, x);
        ASSERT_EQ(out[y * N + x], s) << N << " at (" << x << ", " << y << ")";
      }
  }
}

// Ordinary 16x16 and 32x32 residuals exceed 16 bits at the DC position (up to
// 65280 and 261120): the SATD input saturates instead of wrapping to a small value.
TEST(Hadamard, LargeSumsSaturate) {
  dsp_function_table t;
  dsp_init_portable(&t);
  alignas(16) int16_t in[32 * 32], out[32 * 32];
  // The 8x8 peak of 64 * 255 = 16320 still fits, so only the two larger sizes are tried. Cut to 16
  // bits, 65280 would read as -256.
  for (int L : {4, 5}) {
    const int N = 1 << L;
    for (int v : {255, -255}) {
      std::fill(in, in + N * N, static_cast<int16_t>(v));
      t.hadamard[L - 2](out, in, N);
      EXPECT_EQ(out[0], v > 0 ? 32767 : -32768) << N;
      EXPECT_EQ(out[1], 0) << N;
    }
  }
}

// The mode search estimates a horizontal mode as a vertical one against the
// transposed blocks, so the Hadamard sum must not change under transposition,
// saturation included: blocks of +-255 residuals whose rows or columns agree
// saturate many coefficients of a 16x16 or 32x32 transform.
TEST(Satd, SameForTheTransposedBlocks) {
  constexpr int kStride = 40;
  std::mt19937 rng(16);
  std::vector<uint8_t> a(kStride * 32), b(kStride * 32), at(kStride * 32), bt(kStride * 32);
  for (const named_dsp_table& named : dsp_tables_under_test())
    for (int L = 2; L <= 5; ++L) {
      const int N = 1 << L;
      for (int kind = 0; kind < 5; ++kind)
        for (int rep = 0; rep < 4; ++rep) {
          // Random signs; mostly one sign per row; signs by column parity or
          // by a checkerboard; one sign; random samples.
          auto high = [&](int x, int y) -> bool {
            // In kind 2, rep 0 and 2 give signs by column parity, as y & rep leaves bit 0 clear,
            // while rep 1 and 3 add the row parity and give the checkerboard. Kind 3 is all one
            // sign, turned over with each rep.
            switch (kind) {
              case 0:
                return rng() & 1;
              case 1:
                return (rng() % 7 == 0) != (y % 3 == 0);
              case 2:
                return (x ^ (y & rep)) & 1;
              default:
                return rep & 1;
            }
          };
          for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
              // Drawn once per sample and kept: a second call could take another random sign, and
              // a and b would no longer be opposite.
              const bool h = high(x, y);
              a[y * kStride + x] = kind == 4 ? static_cast<uint8_t>(rng()) : h ? 255 : 0;
              b[y * kStride + x] = kind == 4 ? static_cast<uint8_t>(rng()) : h ? 0 : 255;
              at[x * kStride + y] = a[y * kStride + x];
              bt[x * kStride + y] = b[y * kStride + x];
            }
          const uint32_t direct = named.table.satd[L - 2](a.data(), kStride, b.data(), kStride);
          const uint32_t transposed = named.table.satd[L - 2](at.data(), kStride, bt.data(), kStride);
          ASSERT_EQ(direct, transposed) << named.name << " " << N << "x" << N << " kind " << kind << " rep " << rep;
        }
    }
}
