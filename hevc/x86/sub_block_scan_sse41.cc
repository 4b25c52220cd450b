// SSE4.1 views of a 4x4 sub-block of levels (slots 114 and 130).
#include "hevc/x86/dsp_sse41.h"
#include "hevc/x86/sub_block_scan.h"

namespace vorlan::hevc {

void dsp_install_sse41_sub_block_scan(dsp_function_table* table) {
  table->scan_sub_block = scan_sub_block;
  table->sub_block_significance = sub_block_significance;
}

}  // namespace vorlan::hevc
