// The kit's planar 4:2:0 frame: three planes of 16-byte aligned memory with
// their strides, the frame size, RTP timestamp and render time.
#pragma once

#include <cstdint>
#include <memory>

namespace webrtc {

enum PlaneType { kYPlane = 0, kUPlane = 1, kVPlane = 2, kNumOfPlanes = 3 };

class I420VideoFrame {
 public:
  I420VideoFrame() = default;
  I420VideoFrame(const I420VideoFrame&) = delete;
  I420VideoFrame& operator=(const I420VideoFrame&) = delete;

  // Planes of stride × rows bytes (chroma rows: (height + 1) / 2), zero-filled.
  // -1 when a size or stride is too small for the frame.
  int CreateEmptyFrame(int width, int height, int stride_y, int stride_u, int stride_v);

  // A frame holding copies of the given plane bytes; -1 when a size is larger
  // than its plane (stride × rows) or the geometry is invalid.
  int CreateFrame(int size_y, const uint8_t* buffer_y, int size_u, const uint8_t* buffer_u, int size_v,
                  const uint8_t* buffer_v, int width, int height, int stride_y, int stride_u, int stride_v);

  uint8_t* buffer(PlaneType type) { return planes_[type].data.get(); }
  const uint8_t* buffer(PlaneType type) const { return planes_[type].data.get(); }
  int allocated_size(PlaneType type) const { return planes_[type].size; }
  int stride(PlaneType type) const { return planes_[type].stride; }

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t timestamp() const { return timestamp_; }
  void set_timestamp(uint32_t timestamp) { timestamp_ = timestamp; }
  int64_t render_time_ms() const { return render_time_ms_; }
  void set_render_time_ms(int64_t render_time_ms) { render_time_ms_ = render_time_ms; }

  bool IsZeroSize() const;

 private:
  struct AlignedFree {
    void operator()(uint8_t* p) const;
  };
  struct Plane {
    std::unique_ptr<uint8_t, AlignedFree> data;
    int size = 0;
    int stride = 0;
  };
  bool AllocatePlanes(int width, int height, int stride_y, int stride_u, int stride_v);

  Plane planes_[kNumOfPlanes];
  int width_ = 0;
  int height_ = 0;
  uint32_t timestamp_ = 0;
  int64_t render_time_ms_ = 0;
};

}  // namespace webrtc
