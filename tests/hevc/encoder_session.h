// Test helper: drives an encoder through the C interface over raw 4:2:0
// frames and keeps its byte stream and its reconstructions in display size.
#ifndef VORLAN_TESTS_HEVC_ENCODER_SESSION_H
#define VORLAN_TESTS_HEVC_ENCODER_SESSION_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hevc/hevc.h"

// Feeds raw frames to an encoder one at a time and gathers what comes out. encode_frames applies
// the settings before starting the encoder, then copies, pushes and encodes each frame, and
// collect_packets empties the packet queue after each one. Stream and reconstruction grow in
// packet order, so a caller can compare the reconstruction directly with a decoder's output.
struct encoder_settings {
  std::vector<std::pair<std::string, int>> ints;
  std::vector<std::pair<std::string, std::string>> choices;
};

struct encoder_output {
  std::vector<uint8_t> stream;          // Annex B: a start code before each NAL unit
  std::vector<uint8_t> reconstruction;  // the visible planes of every picture, back to back
  std::vector<int> nal_types;
  bool settings_accepted = true;
};

// Rows are appended without their padding, since the stride may be larger than the visible width.
inline void append_plane(std::vector<uint8_t>* out, const picture* pic, int plane) {
  int stride = 0;
  const uint8_t* p = hevc_picture_plane(pic, plane, &stride);
  const int w = hevc_picture_width(pic, plane), h = hevc_picture_height(pic, plane);
  for (int y = 0; y < h; y++) out->insert(out->end(), p + size_t(y) * stride, p + size_t(y) * stride + w);
}

inline void collect_packets(encoder_context* enc, encoder_output* out) {
  while (encoded_packet* p = hevc_enc_get_packet(enc)) {
    static const uint8_t start_code[4] = {0, 0, 0, 1};
    out->stream.insert(out->stream.end(), start_code, start_code + 4);
    out->stream.insert(out->stream.end(), p->data, p->data + p->length);
    out->nal_types.push_back(p->nal_unit_type);
    // A packet may come without a reconstruction; where there is one, it is copied before the
    // packet is freed.
    if (p->reconstruction)
      for (int c = 0; c < 3; c++) append_plane(&out->reconstruction, p->reconstruction, c);
    hevc_enc_free_packet(enc, p);
  }
}

// frames: width x height 4:2:0 frames back to back (chroma (w+1)/2 x (h+1)/2).
inline encoder_output encode_frames(const encoder_settings& settings, const std::vector<uint8_t>& frames,
                                    int width, int height) {
  encoder_output out;
  encoder_context* enc = hevc_enc_new();
  // Here settings_accepted is still true, so callers recognise this failure by the empty stream.
  if (!enc) return out;
  // One refused option makes the flag false for good, but the remaining options are still set and
  // encoding goes on.
  for (const auto& s : settings.ints)
    out.settings_accepted &= hevc_enc_set_param_int(enc, s.first.c_str(), s.second) == HEVC_OK;
  for (const auto& s : settings.choices)
    out.settings_accepted &= hevc_enc_set_param_choice(enc, s.first.c_str(), s.second.c_str()) == HEVC_OK;
  hevc_enc_start(enc);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  // For 70x38 this is 2660 luma bytes plus twice 35 x 19 = 665, so 3990.
  const size_t frame_size = size_t(width) * height + 2 * size_t(cw) * ch;
  // An incomplete frame at the end of the input is left out.
  for (size_t offset = 0; offset + frame_size <= frames.size(); offset += frame_size) {
    picture* pic = hevc_enc_alloc_picture(enc, width, height, 0, 0, nullptr);
    const uint8_t* src = frames.data() + offset;
    for (int c = 0; c < 3; c++) {
      int stride = 0;
      uint8_t* dst = hevc_picture_plane(pic, c, &stride);
      const int w = c ? cw : width, h = c ? ch : height;
      for (int y = 0; y < h; y++) std::memcpy(dst + size_t(y) * stride, src + size_t(y) * w, size_t(w));
      src += size_t(w) * h;
    }
    hevc_enc_push_picture(enc, pic);
    hevc_enc_encode(enc);
    collect_packets(enc, &out);
  }
  hevc_enc_free(enc);
  return out;
}

#endif
