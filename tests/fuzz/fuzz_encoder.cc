// Encoder options, picture sizes and samples from the fuzzer's bytes: the
// encoder must neither fault nor read outside its pictures, and our decoder
// must reconstruct exactly the encoder's reconstruction from the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hevc/hevc.h"

namespace {

// Yields zeros once the input has run out, so even an empty input selects a full set of options.
struct byte_source {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t next() { return pos < size ? data[pos++] : 0; }
};

// Copies row by row, plane after plane, because the stride may exceed the width and bytes beyond
// the visible width must not enter the comparison.
void append_visible(std::vector<uint8_t>* out, const picture* pic) {
  for (int c = 0; c < 3; c++) {
    int stride = 0;
    const uint8_t* p = hevc_picture_plane(pic, c, &stride);
    for (int y = 0; y < hevc_picture_height(pic, c); y++)
      out->insert(out->end(), p + size_t(y) * stride, p + size_t(y) * stride + hevc_picture_width(pic, c));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  byte_source in{data, size};
  // Sides run from 1 to 48 and include odd sizes and ones that fill no whole block: byte 47 gives
  // 48, byte 48 gives 1.
  const int width = 1 + in.next() % 48, height = 1 + in.next() % 48, frames = 1 + in.next() % 3;
  encoder_context* enc = hevc_enc_new();
  if (!enc) return 0;
  static const int cb_sizes[] = {8, 16, 32, 64}, tb_min[] = {4, 8, 16, 32}, tb_max[] = {8, 16, 32, 32};
  static const char* const intra_modes[] = {"brute-force", "fast-brute", "min-residual"};
  static const char* const subsets[] = {"all", "HV+", "DC", "planar"};
  static const char* const estimators[] = {"ssd", "sad", "satd-dct", "satd"};
  static const char* const prunes[] = {"off", "8x8", "8-16", "all"};
  // Each byte is split into several options. For sizes = 0xE4 the bit pairs from the lowest are 0,
  // 1, 2, 3, giving coding blocks of 8 to 16 and transform blocks of 16 to 32. The pairs are
  // independent, so a minimum can also exceed its maximum.
  const uint8_t sizes = in.next(), modes = in.next(), more = in.next();
  hevc_enc_set_param_int(enc, "min-cb-size", cb_sizes[sizes & 3]);
  hevc_enc_set_param_int(enc, "max-cb-size", cb_sizes[sizes >> 2 & 3]);
  hevc_enc_set_param_int(enc, "min-tb-size", tb_min[sizes >> 4 & 3]);
  hevc_enc_set_param_int(enc, "max-tb-size", tb_max[sizes >> 6 & 3]);
  hevc_enc_set_param_int(enc, "max-transform-hierarchy-depth-intra", modes % 5);
  hevc_enc_set_param_choice(enc, "TB-IntraPredMode", intra_modes[(modes >> 3) % 3]);
  hevc_enc_set_param_choice(enc, "TB-IntraPredMode-subset", subsets[modes >> 5 & 3]);
  hevc_enc_set_param_choice(enc, "CB-IntraPartMode", modes & 0x80 ? "fixed" : "brute-force");
  hevc_enc_set_param_choice(enc, "CB-IntraPartMode-Fixed-partMode", more & 1 ? "NxN" : "2Nx2N");
  hevc_enc_set_param_choice(enc, "sop-structure", more & 2 ? "intra" : "low-delay");
  hevc_enc_set_param_int(enc, "sop-lowDelay-intraPeriod", 1 + (more >> 2 & 3));
  hevc_enc_set_param_choice(enc, "IntraPredMode-FastBrute-estimator", estimators[more >> 4 & 3]);
  hevc_enc_set_param_choice(enc, "TB-Split-BruteForce-ZeroBlockPrune", prunes[more >> 6 & 3]);
  hevc_enc_set_param_int(enc, "CTB-QScale-Constant", 1 + in.next() % 51);
  hevc_enc_set_param_int(enc, "IntraPredMode-FastBrute-keepNBest", in.next() % 33);
  hevc_enc_start(enc);

  std::vector<uint8_t> stream, reconstruction;
  // Must follow the last option byte, since everything from here on is sample data.
  const size_t samples_start = in.pos;
  for (int f = 0; f < frames; f++) {
    picture* pic = hevc_enc_alloc_picture(enc, width, height, 0, f, nullptr);
    if (!pic) break;
    for (int c = 0; c < 3; c++) {
      int stride = 0;
      uint8_t* p = hevc_picture_plane(pic, c, &stride);
      // Samples reuse the remaining bytes in a circle: with 100 bytes left, the 101st sample takes
      // the first byte again. The position carries on across planes and frames. With no bytes
      // left, a pattern computed from x and y is used.
      for (int y = 0; y < hevc_picture_height(pic, c); y++)
        for (int x = 0; x < hevc_picture_width(pic, c); x++)
          p[y * stride + x] = size > samples_start ? data[samples_start + (in.pos++ - samples_start) %
                                                                              (size - samples_start)]
                                                   : uint8_t(x * 7 + y);
    }
    hevc_enc_push_picture(enc, pic);
    hevc_enc_encode(enc);
    // Packets get a start code in front so that the decoder can find the unit boundaries in the
    // joined stream. The reconstruction is copied before the packet that refers to it is freed.
    while (encoded_packet* p = hevc_enc_get_packet(enc)) {
      static const uint8_t start_code[3] = {0, 0, 1};
      stream.insert(stream.end(), start_code, start_code + 3);
      stream.insert(stream.end(), p->data, p->data + p->length);
      if (p->reconstruction) append_visible(&reconstruction, p->reconstruction);
      hevc_enc_free_packet(enc, p);
    }
  }
  hevc_enc_free(enc);

  std::vector<uint8_t> decoded;
  decoder_context* dec = hevc_dec_new();
  if (!dec) return 0;
  hevc_dec_push_data(dec, stream.data(), int(stream.size()), 0, nullptr);
  hevc_dec_push_end_of_stream(dec);
  // Pictures are taken out after every step, which is why a full image buffer does not end the
  // loop: fetching them makes room. Other errors end it, and the step limit bounds a decoder that
  // keeps asking for more.
  for (int step = 0; step < 10000; step++) {
    int more_steps = 0;
    const int status = hevc_dec_decode(dec, &more_steps);
    while (const picture* pic = hevc_dec_next_picture(dec)) append_visible(&decoded, pic);
    if ((status != HEVC_OK && status != HEVC_ERR_IMAGE_BUFFER_FULL) || !more_steps) break;
  }
  hevc_dec_free(dec);
  // Sizes are compared along with samples, so a picture missing from the decoder's output also
  // aborts.
  if (decoded != reconstruction) std::abort();
  return 0;
}
