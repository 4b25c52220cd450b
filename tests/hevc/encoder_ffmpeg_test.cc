// Streams of our encoder decoded by ffmpeg give exactly the encoder's
// reconstruction, and so does our own decoder, over a table of option sets
// and picture sizes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "encoder_session.h"
#include "x265_stream.h"

namespace {

// Runs the encoder over generated video for a table of cases and compares its reconstruction with
// what two decoders make of the stream. For each case ffmpeg writes raw 4:2:0 frames to a
// temporary directory, encode_frames turns them into a stream and a reconstruction, and the stream
// goes back through ffmpeg by way of a file and through our decoder directly from memory. All
// three results hold the visible planes packed back to back in output order, so plain byte
// equality is the whole check.
struct encoder_case {
  const char* name;
  int width, height, frames;
  encoder_settings settings;
  const char* source = "testsrc2";
};

// GoogleTest finds this overload by its name and prints a failing case as its short name instead
// of a dump of its bytes.
void PrintTo(const encoder_case& c, std::ostream* os) { *os << c.name; }

// The encoder wrapper's fixed options.
const encoder_settings kRealTime = {
    {{"min-cb-size", 8}, {"max-cb-size", 16}, {"min-tb-size", 8}, {"max-tb-size", 16}},
    {{"TB-IntraPredMode", "min-residual"},
     {"TB-IntraPredMode-subset", "DC"},
     {"IntraPredMode-MinResidual-estimator", "ssd"},
     {"CB-IntraPartMode", "fixed"},
     {"CB-IntraPartMode-Fixed-partMode", "2Nx2N"},
     {"TB-Split-BruteForce-ZeroBlockPrune", "all"}}};

// Options left out keep the encoder's defaults, and a case without a source uses testsrc2. Several
// sizes are chosen to cut blocks at the picture edge: 360 columns are 22 full 16-wide tree blocks
// plus 8 columns, and 70x38 is a multiple of 8 in neither direction, with chroma planes of 35x19.
const encoder_case kCases[] = {
    {"defaults", 64, 64, 3, {}},
    {"real_time_options", 64, 48, 3, kRealTime},
    {"real_time_cif", 352, 288, 2, kRealTime},
    {"last_ctb_column_half_inside", 360, 24, 2, {{{"max-cb-size", 16}, {"CTB-QScale-Constant", 37}}, {}}},
    {"odd_size", 70, 38, 2, {}},
    {"cif_low_qp", 352, 288, 1, {{{"CTB-QScale-Constant", 12}}, {}}},
    {"intra_only_high_qp", 48, 48, 3, {{{"CTB-QScale-Constant", 45}}, {{"sop-structure", "intra"}}}},
    {"intra_period_2", 48, 32, 4, {{{"sop-lowDelay-intraPeriod", 2}}, {}}},
    {"ctb64_tb4_to_32", 128, 72, 2, {{{"min-cb-size", 8}, {"max-cb-size", 64}, {"max-tb-size", 32}}, {}}},
    {"min_cb16_tb16", 64, 64, 2, {{{"min-cb-size", 16}, {"min-tb-size", 16}, {"max-tb-size", 16}}, {}}},
    {"ctb32_tb8_depth0", 64, 64, 2,
     {{{"max-tb-size", 8}, {"max-transform-hierarchy-depth-intra", 0}}, {}}},
    {"brute_force_hv", 32, 32, 2,
     {{}, {{"TB-IntraPredMode", "brute-force"}, {"TB-IntraPredMode-subset", "HV+"}}}},
    {"fast_brute_keep0_sad", 48, 48, 2,
     {{{"IntraPredMode-FastBrute-keepNBest", 0}}, {{"IntraPredMode-FastBrute-estimator", "sad"}}}},
    {"fast_brute_satd_dct", 48, 48, 2, {{}, {{"IntraPredMode-FastBrute-estimator", "satd-dct"}}}},
    {"min_residual_planar", 48, 48, 2,
     {{}, {{"TB-IntraPredMode", "min-residual"}, {"TB-IntraPredMode-subset", "planar"}}}},
    {"fixed_nxn", 48, 48, 2, {{}, {{"CB-IntraPartMode", "fixed"}, {"CB-IntraPartMode-Fixed-partMode", "NxN"}}}},
    {"ctb8", 40, 24, 2, {{{"max-cb-size", 8}, {"min-tb-size", 8}}, {}}},
    {"min_cb64_ctb64", 72, 40, 2, {{{"min-cb-size", 64}, {"max-cb-size", 64}, {"min-tb-size", 32}}, {}}},
    {"prune_off", 32, 32, 2, {{}, {{"TB-Split-BruteForce-ZeroBlockPrune", "off"}}}},
    {"prune_8x8_mandelbrot", 48, 48, 2, {{}, {{"TB-Split-BruteForce-ZeroBlockPrune", "8x8"}}}, "mandelbrot"},
};

// Every picture our own decoder outputs from the stream, visible planes back to back.
std::vector<uint8_t> decode_with_our_decoder(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> pictures;
  decoder_context* decoder = hevc_dec_new();
  if (!decoder) return pictures;
  hevc_dec_push_data(decoder, stream.data(), int(stream.size()), 0, nullptr);
  hevc_dec_push_end_of_stream(decoder);
  // The step limit ends the loop even if the decoder keeps reporting more work; the missing
  // pictures then show up as a mismatch.
  for (int step = 0; step < 100000; ++step) {
    int more = 0;
    const int status = hevc_dec_decode(decoder, &more);
    // Pictures are taken out before the status is judged, so those finished by a failing call are
    // still counted. Emptying the queue is also what lets decoding continue after
    // HEVC_ERR_IMAGE_BUFFER_FULL, which is therefore not a reason to stop.
    while (const picture* pic = hevc_dec_next_picture(decoder))
      for (int c = 0; c < 3; c++) append_plane(&pictures, pic, c);
    if (status != HEVC_OK && status != HEVC_ERR_IMAGE_BUFFER_FULL) break;
    if (!more) break;
  }
  hevc_dec_free(decoder);
  return pictures;
}

class encoder_ffmpeg_test : public ::testing::TestWithParam<encoder_case> {};

TEST_P(encoder_ffmpeg_test, ffmpeg_decodes_the_reconstruction) {
  if (!x265_stream::tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not on PATH";
  const encoder_case& c = GetParam();
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/vorlan-encoder-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  int status = -1;
  x265_stream::run("timeout 60 ffmpeg -nostdin -v error -f lavfi -i " + std::string(c.source) + "=size=" + size +
                       ":rate=25 -frames:v " + std::to_string(c.frames) +
                       " -pix_fmt yuv420p -f rawvideo -y " + dir + "/in.yuv 2>&1",
                   &status);
  ASSERT_EQ(status, 0);

  const encoder_output out = encode_frames(c.settings, x265_stream::read_file(dir + "/in.yuv"), c.width, c.height);
  ASSERT_TRUE(out.settings_accepted);
  ASSERT_FALSE(out.stream.empty());
  {
    std::FILE* f = std::fopen((dir + "/out.h265").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(out.stream.data(), 1, out.stream.size(), f);
    // Closing flushes the buffered bytes; ffmpeg reads the file by name just below and would
    // otherwise see a shortened stream.
    std::fclose(f);
  }
  // Warnings are logged and stderr is merged into the captured text, so a stream that decodes but
  // draws a complaint fails the empty-log check.
  const std::string log = x265_stream::run("timeout 60 ffmpeg -nostdin -v warning -i " + dir +
                                               "/out.h265 -f rawvideo -pix_fmt yuv420p -y " + dir + "/out.yuv 2>&1",
                                           &status);
  EXPECT_EQ(status, 0) << log;
  EXPECT_EQ(log, "") << "ffmpeg has nothing to warn about";
  const std::vector<uint8_t> decoded = x265_stream::read_file(dir + "/out.yuv");
  EXPECT_EQ(decoded.size(), out.reconstruction.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole pictures; the size check
  // before it tells a missing picture from wrong samples.
  EXPECT_TRUE(decoded == out.reconstruction) << "ffmpeg's pictures differ from the reconstruction";
  EXPECT_TRUE(decode_with_our_decoder(out.stream) == out.reconstruction)
      << "our decoder's pictures differ from the reconstruction";
  x265_stream::run("rm -rf " + dir);
}

// The case names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(option_sets, encoder_ffmpeg_test, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<encoder_case>& c) { return c.param.name; });

}  // namespace
