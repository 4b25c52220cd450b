// Stream damage met by inter prediction goes to the slice's warning queue
// (never once-only: each block that meets it counts).
#ifndef VORLAN_HEVC_INTER_WARNING_H
#define VORLAN_HEVC_INTER_WARNING_H

#include "hevc/error_queue.h"
#include "hevc/inter_slice.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

inline void inter_warning(const inter_slice& slice, int code) {
  if (slice.errors) slice.errors->add_warning(code, false);
}

// A warning whose block is predicted from wrong data: the picture has errors.
inline void inter_picture_error(const inter_slice& slice, picture& pic, int code) {
  inter_warning(slice, code);
  pic.integrity = 3;
}

}  // namespace vorlan::hevc

#endif
