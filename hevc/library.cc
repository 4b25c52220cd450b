// The library reference count and the shared tables it keeps alive.
#include <atomic>
#include <mutex>

#include "hevc/encoder/residual_writer_tables.h"
#include "hevc/hevc.h"
#include "hevc/scan.h"

using namespace vorlan::hevc;

namespace {

std::atomic<int> library_references{0};
// Encoders and decoders are created and released on different threads: the
// table build and free must not overlap another codec's start or release.
std::mutex library_lock;

}  // namespace

extern "C" int hevc_lib_init(void) {
  std::lock_guard<std::mutex> guard(library_lock);
  if (library_references.fetch_add(1) + 1 > 1) return HEVC_OK;
  build_scan_orders();
  if (!build_sig_ctx_table()) {
    library_references.fetch_sub(1);
    return HEVC_ERR_LIBRARY_INITIALIZATION_FAILED;
  }
  build_residual_writer_tables();
  return HEVC_OK;
}

extern "C" int hevc_lib_free(void) {
  std::lock_guard<std::mutex> guard(library_lock);
  const int remaining = library_references.fetch_sub(1) - 1;
  if (remaining < 0) {
    library_references.fetch_add(1);
    return HEVC_ERR_LIBRARY_NOT_INITIALIZED;
  }
  if (remaining == 0) free_sig_ctx_table();
  return HEVC_OK;
}
