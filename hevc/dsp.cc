// Filling the kernel table: portable kernels first, then the SIMD kernels the
// processor can run. Compiled for baseline x86-64, so the CPUID test itself runs
// on any processor.
#include "hevc/dsp.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

#include "hevc/dsp_portable.h"
#include "hevc/x86/dsp_sse41.h"

void dsp_init_portable(dsp_function_table* table) {
  dsp_install_portable_prediction(table);
  dsp_install_portable_interpolation(table);
  dsp_install_portable_inverse(table);
  dsp_install_portable_forward(table);
}

bool cpu_has_sse41() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & (1u << 19)) != 0;
}

void dsp_init_sse41(dsp_function_table* table) {
  if (cpu_has_sse41()) dsp_install_sse41(table);
}

void dsp_init(dsp_function_table* table) {
  dsp_init_portable(table);
  const char* portable = std::getenv("VORLAN_HEVC_PORTABLE_KERNELS");
  if (portable && *portable && std::strcmp(portable, "0") != 0) return;
  dsp_init_sse41(table);
}
