#include "hevc/loop_filter_chain.h"

#include "hevc/picture.h"

namespace vorlan::hevc {

void loop_filter_chain_task::work() {
  state = running;
  pic_.task_starts();
  const int H = pic_.layout.PicHeightInCtbsY;
  const bool deblock = !deblock_rows_.empty();
  // Each row's filter waits for what it reads: only the decoding of rows up
  // to r + 1, as the earlier steps of this chain are done by then.
  for (int r = 0; r < H + 2; r++) {
    if (deblock && r < H) deblock_rows_[size_t(r)]->filter();
    if (deblock && r >= 1 && r - 1 < H) deblock_rows_[size_t(H + r - 1)]->filter();
    if (!sao_rows_.empty() && r >= 2 && r - 2 < H) sao_rows_[size_t(r - 2)]->filter();
  }
  state = finished;
  pic_.task_finishes();  // last: the decoding thread may destroy the task now
}

}  // namespace vorlan::hevc
