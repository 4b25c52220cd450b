// What decoder and encoder contexts share: the warning queue, the kernel
// table, and the lookup of a picture by its number.
#ifndef VORLAN_HEVC_BASE_CONTEXT_H
#define VORLAN_HEVC_BASE_CONTEXT_H

#include "hevc/dsp.h"
#include "hevc/error_queue.h"

namespace vorlan::hevc {

struct picture;

struct base_context {
  base_context() { dsp_init(&dsp); }
  virtual ~base_context() = default;
  base_context(const base_context&) = delete;
  base_context& operator=(const base_context&) = delete;

  // The decoder's slot id of its picture buffer; the encoder's frame number.
  virtual picture* get_picture(int id) = 0;

  error_queue errors;
  dsp_function_table dsp;
};

}  // namespace vorlan::hevc

#endif
