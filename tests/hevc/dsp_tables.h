// The kernel tables that the kernel tests run on: the portable one and one for
// every higher level the processor has (SSE4.1, AVX2).
#ifndef VORLAN_TESTS_HEVC_DSP_TABLES_H
#define VORLAN_TESTS_HEVC_DSP_TABLES_H

#include <string>
#include <vector>

#include "hevc/dsp.h"

using namespace vorlan::hevc;

struct named_dsp_table {
  std::string name;
  dsp_function_table table;
};

inline std::vector<named_dsp_table> dsp_tables_under_test() {
  std::vector<named_dsp_table> tables(1);
  tables[0].name = "portable";
  dsp_init_portable(&tables[0].table);
  if (cpu_kernel_level() >= kernel_level::sse41) {
    named_dsp_table simd{"sse4.1", tables[0].table};
    dsp_init_up_to(&simd.table, kernel_level::sse41);
    tables.push_back(simd);
  }
  if (cpu_kernel_level() >= kernel_level::avx2) {
    named_dsp_table simd{"avx2", tables[0].table};
    dsp_init_up_to(&simd.table, kernel_level::avx2);
    tables.push_back(simd);
  }
  return tables;
}

#endif
