// The decoder's worker pool: started once by the caller, stopped before the
// decoder is destroyed.
#include "hevc/decoder_context.h"

namespace vorlan::hevc {

int decoder_context::start_threads(int count) {
  // A running pool is stopped first, which would drop queued tasks that
  // running ones wait for.
  complete_all_pending_tasks();
  const int status = pool.start(count);
  // A pool that could start only some of its threads still runs them; with
  // none, every stage stays on the calling thread.
  thread_count = pool.thread_count();
  return status;
}

void decoder_context::stop_threads() {
  complete_all_pending_tasks();
  pool.stop();
  thread_count = 0;
}

}  // namespace vorlan::hevc
