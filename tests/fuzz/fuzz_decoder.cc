// The whole decoder loop (push, decode, next_picture) on arbitrary bytes.
// The first byte picks how the input is pushed: chunk size, and whether each
// chunk is closed with an end-of-frame mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hevc/hevc.h"

namespace {

// Steps until the decoder asks for input; a step that neither asks for input
// nor takes anything would be a hang.
void drain(decoder_context* decoder) {
  for (int step = 0; step < 100000; ++step) {
    int more = 0;
    const int status = hevc_dec_decode(decoder, &more);
    while (const picture* pic = hevc_dec_next_picture(decoder)) {
      for (int plane = 0; plane < 3; ++plane) {
        int stride = 0;
        const uint8_t* p = hevc_picture_plane(pic, plane, &stride);
        const int h = hevc_picture_height(pic, plane);
        const int w = hevc_picture_width(pic, plane);
        if (h > 0 && w > 0) {
          volatile uint8_t corner = p[static_cast<size_t>(h - 1) * stride + w - 1];
          (void)corner;
        }
      }
    }
    if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int chunk = 1 + (data[0] & 0x7F) * 16;
  const bool frame_marks = data[0] & 0x80;
  ++data;
  --size;
  decoder_context* decoder = hevc_dec_new();
  if (!decoder) return 0;
  for (size_t offset = 0; offset < size; offset += chunk) {
    const size_t n = size - offset < static_cast<size_t>(chunk) ? size - offset : chunk;
    hevc_dec_push_data(decoder, data + offset, static_cast<int>(n), static_cast<int64_t>(offset), nullptr);
    if (frame_marks) hevc_dec_push_end_of_frame(decoder);
    drain(decoder);
  }
  hevc_dec_push_end_of_stream(decoder);
  drain(decoder);
  hevc_dec_free(decoder);
  return 0;
}
