// The kernel tables that the kernel tests run on: the portable one and, where
// the processor has SSE4.1, the one with SSE4.1 kernels installed.
#ifndef VORLAN_TESTS_HEVC_DSP_TABLES_H
#define VORLAN_TESTS_HEVC_DSP_TABLES_H

#include <string>
#include <vector>

#include "hevc/dsp.h"

struct named_dsp_table {
  std::string name;
  dsp_function_table table;
};

inline std::vector<named_dsp_table> dsp_tables_under_test() {
  std::vector<named_dsp_table> tables(1);
  tables[0].name = "portable";
  dsp_init_portable(&tables[0].table);
  if (cpu_has_sse41()) {
    named_dsp_table simd{"sse4.1", tables[0].table};
    dsp_init_sse41(&simd.table);
    tables.push_back(simd);
  }
  return tables;
}

#endif
