// hevc-encode: the command line writes the stream the library writes for the
// same options, a reconstruction that ffmpeg decodes the stream to, and one
// summary line; unknown options and refused values end it with a message and
// a non-zero exit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include "encoder_session.h"
#include "x265_stream.h"

namespace {

std::string encoder_binary() { return std::string(VORLAN_BIN_DIR) + "/hevc-encode"; }

// Each test works in a directory of its own holding in.yuv, four noisy 72x40 frames in 4:2:0. One
// frame is 72 * 40 * 3 / 2 = 4320 bytes, the file 17280.
class hevc_encode_tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running; TearDown still runs,
    // then with dir_ empty.
    if (!x265_stream::tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not on PATH";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/vorlan-hevc-encode-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    int status = -1;
    x265_stream::run("timeout 60 ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=72x40:rate=25 -vf "
                     "noise=alls=10:allf=t -frames:v 4 -pix_fmt yuv420p -f rawvideo -y " +
                         dir_ + "/in.yuv 2>&1",
                     &status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    if (!dir_.empty()) x265_stream::run("rm -rf " + dir_);
  }

  // Runs hevc-encode on the input with extra arguments; its exit code.
  int encode(const std::string& arguments, std::string* output) {
    int status = -1;
    *output = x265_stream::run("timeout -s KILL 60 " + encoder_binary() + " -i " + dir_ + "/in.yuv -s 72x40 " +
                                   arguments + " 2>&1",
                               &status);
    // A run that a signal ended has no exit code; -1 matches neither the 0 nor the 2 that callers
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
};

TEST_F(hevc_encode_tool, writes_the_library_stream_and_a_reconstruction_ffmpeg_agrees_with) {
  std::string output;
  // -q here and CTB-QScale-Constant below must mean the same setting, or the two streams differ.
  ASSERT_EQ(encode("-n 3 -o " + dir_ + "/out.h265 --recon " + dir_ +
                       "/rec.yuv --sop-lowDelay-intraPeriod 2 -q 32 --TB-IntraPredMode min-residual",
                   &output),
            0)
      << output;
  EXPECT_TRUE(std::regex_search(output, std::regex("(^|\n)3 frames, [0-9.]+ s, [0-9.]+ fps, [0-9]+ bytes, "
                                                   "PSNR-Y [0-9.]+ dB\n$")))
      << output;

  encoder_settings settings;
  settings.ints = {{"sop-lowDelay-intraPeriod", 2}, {"CTB-QScale-Constant", 32}};
  settings.choices = {{"TB-IntraPredMode", "min-residual"}};
  std::vector<uint8_t> frames = x265_stream::read_file(dir_ + "/in.yuv");
  // Drops the fourth frame to match -n 3: 17280 / 4 * 3 = 12960 bytes.
  frames.resize(frames.size() / 4 * 3);
  const encoder_output library = encode_frames(settings, frames, 72, 40);
  const std::vector<uint8_t> stream = x265_stream::read_file(dir_ + "/out.h265");
  // EXPECT_TRUE on == keeps a mismatch from printing both byte vectors.
  EXPECT_TRUE(stream == library.stream) << "the stream differs from the library's";
  // The leading space anchors the number, so that a size of 345 is not found inside 12345.
  EXPECT_TRUE(std::regex_search(output, std::regex(" " + std::to_string(stream.size()) + " bytes")));
  EXPECT_TRUE(x265_stream::read_file(dir_ + "/rec.yuv") == library.reconstruction);

  int status = -1;
  x265_stream::run("timeout 60 ffmpeg -nostdin -v error -i " + dir_ + "/out.h265 -f rawvideo -pix_fmt yuv420p -y " +
                       dir_ + "/dec.yuv 2>&1",
                   &status);
  ASSERT_EQ(status, 0);
  // With the check of rec.yuv above, this ties three results together: the tool's, the library's
  // and an independent decoder's.
  EXPECT_TRUE(x265_stream::read_file(dir_ + "/dec.yuv") == library.reconstruction);
}

// The summary's PSNR is the one of the input and the reconstruction it wrote,
// also where the width and height are not multiples of the tiles the error is
// summed in (the input's bytes read as frames of each size).
TEST_F(hevc_encode_tool, reports_the_luma_psnr_of_the_reconstruction_at_any_size) {
  // No size needs more than the 12960 bytes of three 72x40 frames, so in.yuv has enough for each.
  const int sizes[][2] = {{72, 40}, {70, 38}, {66, 34}, {36, 12}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    std::string output;
    int status = -1;
    output = x265_stream::run("timeout -s KILL 60 " + encoder_binary() + " -i " + dir_ + "/in.yuv -s " + name +
                                    " -n 3 --recon " + dir_ + "/rec.yuv 2>&1",
                                &status);
    ASSERT_EQ(status, 0) << name << "\n" << output;

    const std::vector<uint8_t> input = x265_stream::read_file(dir_ + "/in.yuv");
    const std::vector<uint8_t> recon = x265_stream::read_file(dir_ + "/rec.yuv");
    // Chroma sides round up; 70x38 gives 2660 + 2 * 35 * 19 = 3990 bytes.
    const size_t frame = size_t(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2));
    ASSERT_EQ(recon.size(), 3 * frame) << name;
    uint64_t squared_error = 0;
    for (size_t f = 0; f < 3; f++)
      for (size_t i = 0; i < size_t(w * h); i++) {
        const int d = input[f * frame + i] - recon[f * frame + i];
        squared_error += uint64_t(d * d);
      }
    // A lossless result would leave the PSNR below without a finite value.
    ASSERT_GT(squared_error, 0u) << name;
    char psnr[64];
    // One PSNR over the luma of all three frames, not a mean of three values; a mean squared error
    // of 1 would print as 48.131. The tool has to agree to the third decimal.
    std::snprintf(psnr, sizeof psnr, "PSNR-Y %.3f dB",
                  10.0 * std::log10(255.0 * 255.0 * 3 * w * h / double(squared_error)));
    EXPECT_NE(output.find(psnr), std::string::npos) << name << ": " << psnr << "\n" << output;
  }
}

TEST_F(hevc_encode_tool, refuses_unknown_options_and_values_with_a_message) {
  struct refusal {
    const char* arguments;
    const char* message;
  };
  // Option names are case-sensitive: the lower-case spelling of an option that the first test uses
  // counts as unknown.
  const refusal refusals[] = {
      {"--no-such-option 1", "unknown option --no-such-option"},
      {"--min-cb-size 12", "--min-cb-size refuses 12; it takes (int) {8,16,32,64}"},
      {"--CTB-QScale-Constant 52", "--CTB-QScale-Constant refuses 52"},
      {"--sop-structure sideways", "--sop-structure refuses sideways; it takes {intra,low-delay}"},
      {"--tb-intrapredmode min-residual", "unknown option --tb-intrapredmode"},
      {"--max-tb-size", "--max-tb-size needs a value"},
      {"-n x", "-n wants a frame count"},
  };
  for (const refusal& r : refusals) {
    std::string output;
    // The arguments under test come last, so that a trailing --max-tb-size really has nothing
    // after it; the shell consumes the 2>&1.
    EXPECT_EQ(encode("-o " + dir_ + "/never.h265 " + r.arguments, &output), 2) << r.arguments;
    EXPECT_NE(output.find(r.message), std::string::npos) << r.arguments << "\n" << output;
  }
}

}  // namespace
