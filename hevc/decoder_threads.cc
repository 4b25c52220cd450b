// The decoder's worker pool: started once by the caller, stopped before the
// decoder is destroyed.
#include "hevc/decoder_context.h"

int decoder_context::start_threads(int count) {
  const int status = pool.start(count);
  // A pool that could start only some of its threads still runs them; with
  // none, every stage stays on the calling thread.
  thread_count = pool.thread_count();
  return status;
}

void decoder_context::stop_threads() {
  pool.stop();
  thread_count = 0;
}
