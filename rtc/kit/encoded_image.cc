/*
 * Grows the four parallel arrays of a fragmentation header together, so one index is valid in each
 * of them.
 */
#include "rtc/kit/encoded_image.h"

namespace webrtc {

void RTPFragmentationHeader::VerifyAndAllocateFragmentationHeader(uint16_t size) {
  if (size <= fragmentation_vector_size) return;
  fragmentation_offset.resize(size);
  fragmentation_length.resize(size);
  fragmentation_time_diff.resize(size);
  fragmentation_pl_type.resize(size);
  fragmentation_vector_size = size;
}

}  // namespace webrtc
