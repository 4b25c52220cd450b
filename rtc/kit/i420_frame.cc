#include "rtc/kit/i420_frame.h"

#include <cstdlib>
#include <cstring>

namespace webrtc {

namespace {

constexpr int kPlaneAlignment = 16;
constexpr int kMaxPlaneBytes = 1 << 28;

}  // namespace

void I420VideoFrame::AlignedFree::operator()(uint8_t* p) const { std::free(p); }

bool I420VideoFrame::AllocatePlanes(int width, int height, int stride_y, int stride_u, int stride_v) {
  const int half_width = (width + 1) / 2;
  if (width < 1 || height < 1 || stride_y < width || stride_u < half_width || stride_v < half_width)
    return false;
  const int rows[kNumOfPlanes] = {height, (height + 1) / 2, (height + 1) / 2};
  const int strides[kNumOfPlanes] = {stride_y, stride_u, stride_v};
  for (int p = 0; p < kNumOfPlanes; p++) {
    const int64_t bytes = int64_t(strides[p]) * rows[p];
    if (bytes > kMaxPlaneBytes) return false;
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t rounded = (size_t(bytes) + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
    uint8_t* memory = static_cast<uint8_t*>(std::aligned_alloc(kPlaneAlignment, rounded));
    if (!memory) return false;
    std::memset(memory, 0, rounded);
    planes_[p].data.reset(memory);
    planes_[p].size = int(bytes);
    planes_[p].stride = strides[p];
  }
  width_ = width;
  height_ = height;
  return true;
}

int I420VideoFrame::CreateEmptyFrame(int width, int height, int stride_y, int stride_u, int stride_v) {
  return AllocatePlanes(width, height, stride_y, stride_u, stride_v) ? 0 : -1;
}

int I420VideoFrame::CreateFrame(int size_y, const uint8_t* buffer_y, int size_u, const uint8_t* buffer_u,
                                int size_v, const uint8_t* buffer_v, int width, int height, int stride_y,
                                int stride_u, int stride_v) {
  if (!AllocatePlanes(width, height, stride_y, stride_u, stride_v)) return -1;
  const int sizes[kNumOfPlanes] = {size_y, size_u, size_v};
  const uint8_t* sources[kNumOfPlanes] = {buffer_y, buffer_u, buffer_v};
  for (int p = 0; p < kNumOfPlanes; p++) {
    if (sizes[p] < 0 || sizes[p] > planes_[p].size || (sizes[p] > 0 && !sources[p])) return -1;
    if (sizes[p] > 0) std::memcpy(planes_[p].data.get(), sources[p], size_t(sizes[p]));
  }
  return 0;
}

bool I420VideoFrame::IsZeroSize() const {
  return planes_[kYPlane].size == 0 && planes_[kUPlane].size == 0 && planes_[kVPlane].size == 0;
}

}  // namespace webrtc
