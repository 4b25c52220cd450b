/*
 * Checks which kernel each slot of the dispatch table holds after the init functions have run. The
 * table is read as a row of pointers, and two lists of slot numbers say where SSE4.1 replaces a
 * portable kernel and where AVX2 replaces what the SSE4.1 level chose. The environment tests set
 * process-wide variables, which dsp_init reads when called, and clear them at the end for the
 * tests that follow.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "hevc/dsp.h"

using namespace vorlan::hevc;

namespace {

// Treats the table as pointers laid end to end, so n must be below kDspSlotCount. The memcpy reads
// the pointer's bytes without breaking the aliasing rules.
void* slot(const dsp_function_table& t, int n) {
  void* p;
  std::memcpy(&p, reinterpret_cast<const char*>(&t) + n * sizeof(void*), sizeof p);
  return p;
}

bool has_simd_kernel(int n) {
  return n == 0 || n == 1 || (n >= 4 && n <= 24) || n >= 26;
}

// The literal slot numbers follow the order of the table's fields, so a field inserted among them
// shifts the numbers here and in has_simd_kernel.
bool has_avx2_kernel(int n) {
  return n == 0 || n == 1 || (n >= 4 && n <= 23) || (n >= 26 && n <= 39) || n == 42 || n == 43 || n == 46 ||
         n == 47 || (n >= 49 && n <= 55) || n == 57 || (n >= kDspLumaBiSlot && n < kDspIntraPlanarSlot) ||
         (n >= kDspWidenedSsdSlot && n != kDspSatdSlot && n != kDspSatdSlot + 1 && n != kDspIntraChromaPair4Slot);
}

}  // namespace

TEST(DspTable, PortableFillsEverySlot) {
  dsp_function_table t;
  // Zeroed first, so that a slot the init skips reads as null and not as leftover stack content.
  std::memset(&t, 0, sizeof t);
  dsp_init_portable(&t);
  for (int n = 0; n < kDspSlotCount; ++n) EXPECT_NE(slot(t, n), nullptr) << "slot " << n;
  // One chroma kernel reads both fractions; each luma slot has its own.
  EXPECT_EQ(t.chroma_interp[1], t.chroma_interp[2]);
  EXPECT_EQ(t.chroma_interp[2], t.chroma_interp[3]);
  EXPECT_NE(t.luma_interp[1][1], t.luma_interp[2][2]);
}

TEST(DspTable, Sse41ReplacesExactlyItsSlots) {
  dsp_function_table portable, simd;
  dsp_init_portable(&portable);
  // Starting from a copy makes an untouched slot compare equal, so a missing replacement and an
  // unlisted one both fail.
  simd = portable;
  dsp_init_sse41(&simd);
  for (int n = 0; n < kDspSlotCount; ++n) {
    const bool replaced = slot(simd, n) != slot(portable, n);
    EXPECT_EQ(replaced, cpu_has_sse41() && has_simd_kernel(n)) << "slot " << n;
  }
}

TEST(DspTable, Avx2ReplacesSlotsOnlyWhereTheProcessorHasIt) {
  dsp_function_table sse41, avx2;
  dsp_init_up_to(&sse41, kernel_level::sse41);
  dsp_init_up_to(&avx2, kernel_level::avx2);
  if (cpu_kernel_level() < kernel_level::avx2) {
    EXPECT_EQ(std::memcmp(&sse41, &avx2, sizeof avx2), 0);
  } else {
    for (int n = 0; n < kDspSlotCount; ++n)
      EXPECT_EQ(slot(avx2, n) != slot(sse41, n), has_avx2_kernel(n)) << "slot " << n;
  }
  EXPECT_EQ(cpu_kernel_level() >= kernel_level::avx2, cpu_has_avx2() && cpu_has_sse41());
}

TEST(DspTable, EnvironmentCapsTheLevel) {
  struct {
    const char* value;
    kernel_level level;
  } const cases[] = {{"portable", kernel_level::portable},
                     {"sse4.1", kernel_level::sse41},
                     {"avx2", kernel_level::avx2},
                     {"", kernel_level::avx2}};
  for (const auto& c : cases) {
    dsp_function_table expected, chosen;
    // The expected table is limited by the processor as well, so a case also holds where its level
    // is not available.
    dsp_init_up_to(&expected, c.level);
    ASSERT_EQ(setenv("VORLAN_HEVC_KERNELS", c.value, 1), 0);
    dsp_init(&chosen);
    EXPECT_EQ(std::memcmp(&chosen, &expected, sizeof expected), 0) << '"' << c.value << '"';
  }
  unsetenv("VORLAN_HEVC_KERNELS");
}

TEST(DspTable, EnvironmentForcesThePortableTable) {
  dsp_function_table portable, forced, chosen;
  dsp_init_portable(&portable);
  ASSERT_EQ(setenv("VORLAN_HEVC_PORTABLE_KERNELS", "1", 1), 0);
  dsp_init(&forced);
  ASSERT_EQ(setenv("VORLAN_HEVC_PORTABLE_KERNELS", "0", 1), 0);
  dsp_init(&chosen);
  unsetenv("VORLAN_HEVC_PORTABLE_KERNELS");
  EXPECT_EQ(std::memcmp(&forced, &portable, sizeof portable), 0);
  EXPECT_EQ(std::memcmp(&chosen, &portable, sizeof portable) != 0, cpu_has_sse41());
}
