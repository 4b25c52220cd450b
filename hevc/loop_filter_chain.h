// A picture's in-loop filters as one pool task that follows its decoding row
// by row: vertical edges of row r, horizontal edges of row r - 1, SAO of row
// r - 2. Row tasks of the filters wait on their neighbours and would each hold
// a worker while the picture decodes; one task holds one, which leaves the
// others to the pictures decoding behind it.
#ifndef VORLAN_HEVC_LOOP_FILTER_CHAIN_H
#define VORLAN_HEVC_LOOP_FILTER_CHAIN_H

#include <memory>
#include <vector>

#include "hevc/deblock_tasks.h"
#include "hevc/sao_tasks.h"
#include "hevc/thread_task.h"

namespace vorlan::hevc {

struct picture;

class loop_filter_chain_task final : public thread_task {
 public:
  // deblock_rows: vertical-edge rows then horizontal-edge rows, or none;
  // sao_rows: one per CTB row, or none.
  loop_filter_chain_task(picture& pic, std::vector<std::unique_ptr<deblock_row_task>> deblock_rows,
                         std::vector<std::unique_ptr<sao_row_task>> sao_rows)
      : pic_(pic), deblock_rows_(std::move(deblock_rows)), sao_rows_(std::move(sao_rows)) {}
  void work() override;

 private:
  picture& pic_;
  std::vector<std::unique_ptr<deblock_row_task>> deblock_rows_;
  std::vector<std::unique_ptr<sao_row_task>> sao_rows_;
};

}  // namespace vorlan::hevc

#endif
