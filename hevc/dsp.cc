// Filling the kernel table: portable kernels first, then the SIMD kernels the
// processor can run. Compiled for baseline x86-64, so the CPUID test itself runs
// on any processor.
#include "hevc/dsp.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

#include "hevc/dsp_portable.h"
#include "hevc/x86/dsp_avx2.h"
#include "hevc/x86/dsp_sse41.h"

namespace vorlan::hevc {

void dsp_init_portable(dsp_function_table* table) {
  dsp_install_portable_prediction(table);
  dsp_install_portable_interpolation(table);
  dsp_install_portable_inverse(table);
  dsp_install_portable_forward(table);
  dsp_install_portable_distortion(table);
  dsp_install_portable_intra(table);
  dsp_install_portable_quantize(table);
  dsp_install_portable_residual(table);
  dsp_install_portable_widened_ssd(table);
  dsp_install_portable_satd(table);
  dsp_install_portable_sub_block_scan(table);
  dsp_install_portable_angular_ssd(table);
  dsp_install_portable_angular_satd(table);
}

bool cpu_has_sse41() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & (1u << 19)) != 0;
}

// The order of the tests matters: XGETBV raises an invalid-opcode fault unless OSXSAVE is set, so
// leaf 1 is checked first.
bool cpu_has_avx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned osxsave_and_avx = (1u << 27) | (1u << 28);
  if ((ecx & osxsave_and_avx) != osxsave_and_avx) return false;
  // XGETBV by its encoding, so this file needs no -mxsave.
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  // ECX = 0 selects XCR0. A low half of 3 has XMM but not YMM state, so 3 & 6 = 2 fails the test
  // below.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6u) != 6u) return false;  // XMM and YMM state
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & (1u << 5)) != 0;
}

// AVX2 counts only together with SSE4.1, the same condition dsp_init_up_to applies, so the
// reported level matches the table.
kernel_level cpu_kernel_level() {
  if (cpu_has_avx2() && cpu_has_sse41()) return kernel_level::avx2;
  if (cpu_has_sse41()) return kernel_level::sse41;
  return kernel_level::portable;
}

void dsp_init_sse41(dsp_function_table* table) {
  if (cpu_has_sse41()) dsp_install_sse41(table);
}

void dsp_init_avx2(dsp_function_table* table) {
  if (cpu_has_avx2()) dsp_install_avx2(table);
}

// Portable kernels go in first because the later steps replace only some slots, or none if the
// processor lacks the instructions. The comparisons rely on the declaration order of kernel_level.
void dsp_init_up_to(dsp_function_table* table, kernel_level level) {
  dsp_init_portable(table);
  if (level >= kernel_level::sse41) dsp_init_sse41(table);
  if (level >= kernel_level::avx2 && cpu_has_sse41()) dsp_init_avx2(table);
}

namespace {

// The portable switch is read first and wins over the named cap: "1" there with "avx2" in the
// other gives portable. An unset or unrecognised cap means no limit, as "avx2" does.
kernel_level level_from_environment() {
  const char* portable = std::getenv("VORLAN_HEVC_PORTABLE_KERNELS");
  if (portable && *portable && std::strcmp(portable, "0") != 0) return kernel_level::portable;
  const char* cap = std::getenv("VORLAN_HEVC_KERNELS");
  if (cap && !std::strcmp(cap, "portable")) return kernel_level::portable;
  if (cap && !std::strcmp(cap, "sse4.1")) return kernel_level::sse41;
  return kernel_level::avx2;
}

}  // namespace

void dsp_init(dsp_function_table* table) { dsp_init_up_to(table, level_from_environment()); }

// Takes the lower of cap and processor: a cap of avx2 on a processor with only SSE4.1 gives sse41.
// The environment is read on each call, so a change between dsp_init and this call can make the
// two differ.
kernel_level dsp_level() {
  const kernel_level cap = level_from_environment(), cpu = cpu_kernel_level();
  return cap < cpu ? cap : cpu;
}

}  // namespace vorlan::hevc
