/*
 * Turns damage met in slice data into a warning and a picture integrity of 3.
 */
#include "hevc/thread_context.h"

#include "hevc/error_queue.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

void report_slice_data_error(thread_context* tctx, int code, bool once) {
  tctx->errors->add_warning(code, once);
  tctx->img->integrity = 3;
}

}  // namespace vorlan::hevc
