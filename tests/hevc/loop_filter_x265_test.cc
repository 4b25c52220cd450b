// The in-loop filters through the decoder interface on x265 streams: with both
// filters on the output equals ffmpeg's; decoder parameters 7 and 8 switch
// deblocking and SAO off, which changes the output only where the stream uses
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc/hevc.h"
#include "x265_stream.h"

namespace {

// The cropped pictures of a whole stream in output order, as raw 4:2:0.
std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, bool no_deblock, bool no_sao) {
  std::vector<uint8_t> out;
  decoder_context* decoder = hevc_dec_new();
  if (!decoder) return out;
  hevc_dec_set_param_bool(decoder, HEVC_PARAM_DISABLE_DEBLOCKING, no_deblock);
  hevc_dec_set_param_bool(decoder, HEVC_PARAM_DISABLE_SAO, no_sao);
  // Called once after the data is pushed and again after the end of stream is signalled, so
  // pictures still held back for reordering also reach the output.
  const auto run = [&] {
    // The step limit turns a decoder that stops making progress into a short output, not a hung
    // test.
    for (int steps = 0; steps < 100000; steps++) {
      int more = 0;
      const int status = hevc_dec_decode(decoder, &more);
      while (const picture* pic = hevc_dec_next_picture(decoder)) {
        for (int c = 0; c < 3; c++) {
          int stride = 0;
          const uint8_t* row = hevc_picture_plane(pic, c, &stride);
          // Copies only the visible width of each row, since the stride may be larger; the planes
          // end up packed as in ffmpeg's raw output.
          for (int y = 0; y < hevc_picture_height(pic, c); y++, row += stride)
            out.insert(out.end(), row, row + hevc_picture_width(pic, c));
        }
      }
      // A full image buffer never ends the loop, even with more at 0, because the pictures were
      // just taken out above. Other statuses, errors included, end it once more is 0.
      if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA || (status != HEVC_ERR_IMAGE_BUFFER_FULL && !more))
        return;
    }
  };
  EXPECT_EQ(hevc_dec_push_data(decoder, stream.data(), int(stream.size()), 0, nullptr), HEVC_OK);
  run();
  hevc_dec_push_end_of_stream(decoder);
  run();
  hevc_dec_free(decoder);
  return out;
}

TEST(LoopFilterX265, ParametersSwitchTheFiltersOff) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265 and ffmpeg are needed";
  struct filter_case {
    const char* x265;
    bool coded_deblocking, coded_sao;
  };
  const filter_case cases[] = {{"--qp 40 --bframes 2", true, true},
                               {"--qp 40 --no-sao --deblock 3:3", true, false},
                               {"--qp 40 --no-deblock", false, true},
                               {"--qp 40 --no-deblock --no-sao", false, false}};
  for (const filter_case& c : cases) {
    x265_stream::options o;
    o.width = 96;
    o.height = 64;
    o.frames = 4;
    o.source = "mandelbrot";
    o.x265 = std::string("--preset medium ") + c.x265;
    const x265_stream::stream s(o);
    ASSERT_TRUE(s.ok()) << s.log();
    const std::string ffmpeg_output =
        x265_stream::run("ffmpeg -nostdin -v error -i " + s.path() + " -f rawvideo -pix_fmt yuv420p -");
    const std::vector<uint8_t> reference(ffmpeg_output.begin(), ffmpeg_output.end());
    const std::vector<uint8_t> both = decode(s.bytes(), false, false);
    // 96x64 in 4:2:0 is 9216 bytes, so four pictures make 36864. An empty result from a decoder
    // that could not be created stops here.
    ASSERT_EQ(both.size(), size_t(96 * 64 * 3 / 2 * 4)) << c.x265;
    EXPECT_TRUE(both == reference) << c.x265;
    // Checked both ways: the output must differ if the stream was coded with deblocking and stay
    // byte-identical if not.
    EXPECT_EQ(decode(s.bytes(), true, false) != both, c.coded_deblocking) << c.x265;
    EXPECT_EQ(decode(s.bytes(), false, true) != both, c.coded_sao) << c.x265;
  }
}

}  // namespace
