// The decoder's front end on real x265 streams: the number of pictures and
// their output order equal what ffprobe reports, whether the stream is pushed
// whole, one access unit at a time, or one access unit per frame with
// end-of-frame marks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hevc/decoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "x265_case.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

using x265_stream::with;

// Runs the command and keeps the lines that begin with a digit, so blank lines and ffprobe's "N/A"
// are dropped. std::stol stops at the first character that is no digit, which lets a trailing
// comma pass: "1234," gives 1234.
std::vector<long> probe_numbers(const std::string& command) {
  std::vector<long> values;
  std::istringstream lines(x265_stream::run(command));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && isdigit(static_cast<unsigned char>(line[0]))) values.push_back(std::stol(line));
  }
  return values;
}

// How decode() cuts the stream into pushes. Only whole loses the position of each access unit,
// because one push carries one pts.
enum class push_mode { whole, access_units, frames_with_marks, nal_units };

struct decoded {
  // No times: decode() passes each access unit's byte position in the stream as its pts, so an
  // output picture can be traced back to the unit it came from.
  std::vector<int64_t> pts;  // of every output picture, in output order
  std::vector<int> poc;
  int failures = 0;
  int warnings = 0;
};

// Decodes until the decoder asks for input, collecting every output picture.
void drain(decoder_context* decoder, decoded* out) {
  // The bound turns a decoder that never asks for input into a test failure instead of a hang.
  for (int step = 0; step < 100000; ++step) {
    int more = 0;
    const int status = hevc_dec_decode(decoder, &more);
    // Pictures are taken before the status is looked at, so those delivered by the final step or
    // by a failing one are counted too.
    while (const picture* pic = hevc_dec_next_picture(decoder)) {
      out->pts.push_back(pic->pts);
      out->poc.push_back(pic->PicOrderCntVal);
    }
    if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return;
    // A full picture buffer is no failure here: the loop above has just emptied the output queue,
    // and the next step can go on.
    if (status != HEVC_OK && status != HEVC_ERR_IMAGE_BUFFER_FULL) ++out->failures;
    // HEVC_OK with nothing more to do also ends the loop, besides the request for input.
    if (!more && status == HEVC_OK) return;
  }
  ADD_FAILURE() << "the decoder did not ask for input";
}

// Feeds the stream in the given mode and drains after each push, or after each access unit for
// nal_units. When no decoder can be made the result stays empty, and the caller's comparison of
// picture counts then fails.
decoded decode(const std::vector<uint8_t>& stream, const std::vector<long>& au_positions, push_mode mode) {
  decoded out;
  decoder_context* decoder = hevc_dec_new();
  if (!decoder) return out;
  if (mode == push_mode::whole) {
    hevc_dec_push_data(decoder, stream.data(), static_cast<int>(stream.size()), 0, nullptr);
    drain(decoder, &out);
  } else if (mode == push_mode::nal_units) {
    // Every NAL unit without its start code, an access unit's end marked.
    std::vector<size_t> starts;
    // Collects the index of the first byte after each 00 00 01.
    for (size_t i = 0; i + 2 < stream.size(); ++i) {
      if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i + 3);
    }
    size_t au = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
      // The next start code begins 3 bytes before its payload. With 00 00 00 01 at byte 100 the
      // payload starts at 104, so end is first 101, and the loop below takes off the zero at 100
      // as well.
      size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
      while (end > starts[k] && stream[end - 1] == 0) --end;  // the next start code's leading zero
      while (au + 1 < au_positions.size() && static_cast<long>(starts[k]) > au_positions[au + 1]) ++au;
      // au was moved on above while the payload lies behind the next unit's position: with units
      // at 0 and 500, a payload at 504 belongs to the second. The comparison can be strict because
      // a payload starts at least 3 bytes after its unit.
      hevc_dec_push_nal(decoder, stream.data() + starts[k], static_cast<int>(end - starts[k]),
                        static_cast<int64_t>(au_positions[au]), nullptr);
      // Looks one NAL unit ahead with the same comparison, so the mark follows the final NAL unit
      // of the access unit and no earlier one.
      const bool last_of_au = k + 1 == starts.size() ||
                              (au + 1 < au_positions.size() && static_cast<long>(starts[k + 1]) > au_positions[au + 1]);
      if (last_of_au) {
        hevc_dec_push_end_of_frame(decoder);
        drain(decoder, &out);
      }
    }
  } else {
    for (size_t i = 0; i < au_positions.size(); ++i) {
      const long begin = au_positions[i];
      // A unit reaches to the start of the next one, the last unit to the end of the stream.
      const long end = i + 1 < au_positions.size() ? au_positions[i + 1] : static_cast<long>(stream.size());
      hevc_dec_push_data(decoder, stream.data() + begin, static_cast<int>(end - begin), static_cast<int64_t>(begin),
                         nullptr);
      if (mode == push_mode::frames_with_marks) hevc_dec_push_end_of_frame(decoder);
      drain(decoder, &out);
    }
  }
  // Pictures still held back for reordering come out only once the decoder knows that no input
  // follows, hence the second drain.
  hevc_dec_push_end_of_stream(decoder);
  drain(decoder, &out);
  // Read before hevc_dec_free, since the error list is part of the context.
  out.warnings = decoder->errors.count();
  EXPECT_EQ(hevc_dec_free(decoder), 0);
  return out;
}

// Adds nothing to the shared fixture but a suite name of its own, which TEST_P and the
// instantiation below refer to.
class OutputOrderMatchesFfprobe : public x265_case_test {};

TEST_P(OutputOrderMatchesFfprobe, PictureCountAndOrder) {
  const x265_case& c = GetParam();
  x265_stream::stream stream(c.options);
  ASSERT_TRUE(stream.ok()) << stream.log();
  // csv=p=0 leaves out the section name, so each line starts with the number that probe_numbers
  // looks for; timeout stops a hanging ffprobe.
  const std::string probe = "timeout 60 ffprobe -v error -select_streams v:0 -of csv=p=0 ";
  // Access units in decoding order, and the access unit of every output frame.
  const std::vector<long> packets = probe_numbers(probe + "-show_entries packet=pos " + stream.path());
  // Frames are listed in output order, each with the byte position of its packet. That is the same
  // number decode() passes as pts, so this list is the expected output.
  const std::vector<long> frames = probe_numbers(probe + "-show_entries frame=pkt_pos " + stream.path());
  // Without this a failed probe would give an empty list, which a decoder without any output would
  // match.
  ASSERT_FALSE(frames.empty());
  const std::vector<uint8_t> bytes = stream.bytes();

  for (push_mode mode :
       {push_mode::whole, push_mode::access_units, push_mode::frames_with_marks, push_mode::nal_units}) {
    const decoded result = decode(bytes, packets, mode);
    EXPECT_EQ(result.failures, 0);
    // No missing reference, refused header or list error on the way.
    EXPECT_EQ(result.warnings, 0);
    // Must be an ASSERT: the loop below indexes result.pts up to frames.size().
    ASSERT_EQ(result.pts.size(), frames.size()) << "mode " << static_cast<int>(mode);
    // In whole mode the single push had pts 0, so only the number of pictures can be compared.
    if (mode != push_mode::whole) {
      for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(result.pts[i], frames[i]) << "output picture " << i << ", mode " << static_cast<int>(mode);
      }
    }
  }
}

// Each entry is a test name and the x265 options with the frame count and, where given, the
// picture size. Some numbers belong together: in poc_wraparound 4 LSB bits count 0 to 15, so 45
// pictures within one keyint of 60 wrap at 16 and 32; in ctu16_odd_size 52x36 leaves 4 samples
// over in both directions, which gives partial CTUs at the right and bottom edges.
const x265_case kStreams[] = {
    {"intra_only", with("--keyint 1", 4)},
    {"p_frames", with("--bframes 0", 6)},
    {"b_pyramid_ref4", with("--bframes 3 --b-pyramid --ref 4", 17)},
    {"b_frames_no_pyramid", with("--bframes 4 --no-b-pyramid --ref 2", 13)},
    {"open_gop_cra", with("--open-gop --keyint 8 --min-keyint 8 --bframes 3 --no-scenecut", 26)},
    {"closed_gop_idr", with("--no-open-gop --keyint 8 --min-keyint 8 --bframes 3 --no-scenecut", 26)},
    {"poc_wraparound", with("--log2-max-poc-lsb 4 --keyint 60 --bframes 2 --no-scenecut", 45)},
    {"temporal_layers", with("--temporal-layers --bframes 3 --b-pyramid", 12)},
    {"slices_wpp", with("--slices 3 --wpp --bframes 2 --ctu 16", 7, 64, 96)},
    {"weightp", with("--weightp --bframes 0", 6)},
    {"ctu16_odd_size", with("--ctu 16 --min-cu-size 8 --bframes 2", 7, 52, 36)},
    {"ctu64_lossless", with("--ctu 64 --lossless --bframes 1", 5, 128, 64)},
    {"scaling_list_tskip_signhide", with("--scaling-list default --tskip --signhide --cbqpoffs 2 --crqpoffs -1", 5)},
    {"constrained_intra_sao_amp", with("--constrained-intra --sao --amp --rect", 5)},
    {"radl", with("--radl 2 --bframes 3 --keyint 8 --min-keyint 8 --no-open-gop --no-scenecut", 20)},
};

INSTANTIATE_TEST_SUITE_P(X265, OutputOrderMatchesFfprobe, ::testing::ValuesIn(kStreams), x265_case_name);

}  // namespace

namespace {

// With deblocking and SAO switched off every picture of a filtered stream
// mismatches its hash, which shows that each mismatch reaches the caller: also
// when the picture is finished inside the reading of the next picture's slice
// (byte stream without frame marks).
TEST(HashCheckX265, EveryMismatchReachesTheCaller) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not on PATH";
  for (int hash = 1; hash <= 3; ++hash) {
    x265_stream::options o;
    o.frames = 6;
    o.x265 = "--bframes 2 --hash " + std::to_string(hash);
    x265_stream::stream stream(o);
    ASSERT_TRUE(stream.ok()) << stream.log();
    const std::vector<uint8_t> bytes = stream.bytes();

    decoder_context* decoder = hevc_dec_new();
    ASSERT_NE(decoder, nullptr);
    hevc_dec_set_param_bool(decoder, HEVC_PARAM_CHECK_PICTURE_HASH, 1);
    hevc_dec_set_param_bool(decoder, HEVC_PARAM_DISABLE_DEBLOCKING, 1);
    hevc_dec_set_param_bool(decoder, HEVC_PARAM_DISABLE_SAO, 1);
    int mismatches = 0, pictures = 0;
    // Unlike the function of the same name, this one goes on after HEVC_OK without more, and after
    // a mismatch, until the decoder asks for input.
    auto drain = [&] {
      for (int step = 0; step < 10000; ++step) {
        int more = 0;
        const int status = hevc_dec_decode(decoder, &more);
        while (hevc_dec_next_picture(decoder)) ++pictures;
        if (status == HEVC_ERR_CHECKSUM_MISMATCH) {
          ++mismatches;
          // A mismatch is reported with more at 0 although input may be left, so more must not end
          // this loop.
          EXPECT_EQ(more, 0);
        }
        if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return;
      }
    };
    hevc_dec_push_data(decoder, bytes.data(), static_cast<int>(bytes.size()), 0, nullptr);
    drain();
    hevc_dec_push_end_of_stream(decoder);
    drain();
    EXPECT_EQ(pictures, 6);
    // One report for each picture: a mismatch that got lost or was merged with the next one would
    // make the count smaller than 6.
    EXPECT_EQ(mismatches, 6) << "hash type " << hash;
    EXPECT_EQ(hevc_dec_free(decoder), 0);
  }
}

}  // namespace

namespace {

// Streams the decoder does not compute are refused at their SPS, with the
// warning for the chroma format or the bit depth, and give no pictures.
TEST(UnsupportedFormatsX265, RefusedAtTheSps) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not on PATH";
  struct Case {
    const char* x265;
    const char* pix_fmt;
    int warning;
  } const cases[] = {
      {"--output-depth 10", "yuv420p10le", 8},
      {"--input-csp i422", "yuv422p", 1019},
      {"--input-csp i444", "yuv444p", 1019},
  };
  for (const Case& c : cases) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir_pattern[] = "/tmp/vorlan-format-XXXXXX";
    ASSERT_NE(mkdtemp(dir_pattern), nullptr);
    const std::string dir = dir_pattern;
    int status = -1;
    x265_stream::run("timeout 60 ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 2 -pix_fmt " +
                         std::string(c.pix_fmt) + " -f rawvideo -y " + dir + "/in.yuv 2>&1",
                     &status);
    ASSERT_EQ(status, 0);
    // Raw video has no header, so x265 must be told size, rate and depth. The depth is read off
    // the pixel format's name: of the three only yuv420p10le contains "10".
    const std::string log = x265_stream::run("timeout 60 x265 --input " + dir + "/in.yuv --input-res 64x64 --fps 25 " +
                                             (std::string(c.pix_fmt).find("10") != std::string::npos ? "--input-depth 10 " : "") +
                                             c.x265 + " --log-level error --no-progress --preset ultrafast -o " + dir +
                                             "/out.h265 2>&1",
                                             &status);
    ASSERT_EQ(status, 0) << log;
    const std::vector<uint8_t> bytes = x265_stream::read_file(dir + "/out.h265");
    // The bytes are in memory by now; removing the directory here keeps it from staying behind
    // when a decoder assertion below leaves the test early.
    x265_stream::run("rm -rf " + dir);

    decoder_context* decoder = hevc_dec_new();
    ASSERT_NE(decoder, nullptr);
    hevc_dec_push_data(decoder, bytes.data(), static_cast<int>(bytes.size()), 0, nullptr);
    hevc_dec_push_end_of_stream(decoder);
    int pictures = 0;
    bool sps_refused = false;
    for (int step = 0; step < 1000; ++step) {
      int more = 0;
      const int result = hevc_dec_decode(decoder, &more);
      while (hevc_dec_next_picture(decoder)) ++pictures;
      // The loop goes on after the refusal, so that pictures wrongly produced from the slices
      // behind the SPS would be counted.
      if (result == HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE) sps_refused = true;
      if (result == HEVC_ERR_WAITING_FOR_INPUT_DATA) break;
    }
    EXPECT_TRUE(sps_refused) << c.x265;
    EXPECT_EQ(pictures, 0) << c.x265;
    // An ASSERT, because the next check reads warning 0. Further warnings after the first are
    // accepted.
    ASSERT_GE(decoder->errors.count(), 1);
    EXPECT_EQ(decoder->errors.warning(0), c.warning) << c.x265;
    EXPECT_EQ(hevc_dec_free(decoder), 0);
  }
}

}  // namespace
