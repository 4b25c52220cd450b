// The kit's encoded frame and the fragmentation header that locates the NAL
// units inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtc/kit/common_types.h"

namespace webrtc {

struct EncodedImage {
  uint32_t encoded_width = 0;
  uint32_t encoded_height = 0;
  uint32_t timestamp = 0;  // RTP, 90 kHz
  int64_t capture_time_ms = 0;
  FrameType frame_type = kDeltaFrame;
  uint8_t* buffer = nullptr;
  size_t length = 0;
  size_t size = 0;
  bool complete_frame = false;
};

class RTPFragmentationHeader {
 public:
  // Makes room for at least size entries; existing entries are kept, and the
  // count becomes size when it grows.
  void VerifyAndAllocateFragmentationHeader(uint16_t size);

  uint16_t fragmentation_vector_size = 0;
  std::vector<uint32_t> fragmentation_offset;
  std::vector<uint32_t> fragmentation_length;
  std::vector<uint16_t> fragmentation_time_diff;
  std::vector<uint8_t> fragmentation_pl_type;
};

}  // namespace webrtc
