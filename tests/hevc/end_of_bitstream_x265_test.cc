// Two x265 streams spliced after an end of sequence or end of bitstream unit:
// the second starts at a CRA whose RASL pictures refer to pictures before it.
// After either unit the CRA starts a new coded video sequence, so its RASL
// pictures are not output, and the spliced stream decodes to the first
// stream's pictures followed by the second's as ffmpeg decodes each alone,
// with every picture hash matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "hevc/hevc.h"
#include "encoder_session.h"
#include "x265_stream.h"

namespace {

using bytes = std::vector<uint8_t>;

const char kOpenGop[] =
    "--open-gop --keyint 8 --min-keyint 8 --no-scenecut --bframes 3 --repeat-headers --hash 1";

struct decoded {
  bytes yuv;
  int pictures = 0;
  int hash_mismatches = 0;
};

void drain(decoder_context* decoder, decoded* out) {
  for (int step = 0; step < 10000; ++step) {
    int more = 0;
    const int status = hevc_dec_decode(decoder, &more);
    if (status == HEVC_ERR_CHECKSUM_MISMATCH) out->hash_mismatches++;
    while (const picture* pic = hevc_dec_next_picture(decoder)) {
      out->pictures++;
      for (int plane = 0; plane < 3; plane++) append_plane(&out->yuv, pic, plane);
    }
    if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return;
  }
  ADD_FAILURE() << "the decoder did not ask for input";
}

decoded decode(const bytes& stream, int threads) {
  decoded out;
  decoder_context* decoder = hevc_dec_new();
  hevc_dec_set_param_bool(decoder, HEVC_PARAM_CHECK_PICTURE_HASH, 1);
  hevc_dec_start_threads(decoder, threads);
  hevc_dec_push_data(decoder, stream.data(), int(stream.size()), 0, nullptr);
  drain(decoder, &out);
  hevc_dec_push_end_of_stream(decoder);
  drain(decoder, &out);
  hevc_dec_free(decoder);
  return out;
}

bytes ffmpeg_decode(const std::string& path) {
  const std::string yuv =
      x265_stream::run("ffmpeg -nostdin -v error -i " + path + " -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
  return bytes(yuv.begin(), yuv.end());
}

// NAL unit types in stream order.
std::vector<int> nal_types(const bytes& stream) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) types.push_back((stream[i + 3] >> 1) & 0x3f);
  return types;
}

TEST(EndOfBitstream, SplicedOpenGopStreamDropsTheRaslPicturesOfItsCra) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not on PATH";
  x265_stream::options first_options = x265_stream::with(kOpenGop, 8, 128, 96);
  x265_stream::options second_options = x265_stream::with(kOpenGop, 16, 128, 96);
  second_options.source = "mandelbrot";
  x265_stream::stream first(first_options), second(second_options);
  ASSERT_TRUE(first.ok()) << first.log();
  ASSERT_TRUE(second.ok()) << second.log();

  // The second stream from the parameter sets of its second key picture on.
  const bytes whole = second.bytes();
  const uint8_t vps[] = {0, 0, 1, 0x40, 0x01};
  auto vps_at = [&](size_t from) {
    return size_t(std::search(whole.begin() + long(from), whole.end(), vps, vps + 5) - whole.begin());
  };
  const size_t cut_at = vps_at(vps_at(0) + 1);
  ASSERT_LT(cut_at, whole.size());
  const bytes tail(whole.begin() + long(cut_at), whole.end());
  const std::vector<int> types = nal_types(tail);
  const auto cra = std::find(types.begin(), types.end(), 21);
  ASSERT_NE(cra, types.end());
  ASSERT_NE(std::find(cra, types.end(), 8), types.end()) << "no RASL picture after the CRA";
  const std::string tail_path = second.path() + ".tail.h265";
  std::ofstream(tail_path, std::ios::binary).write(reinterpret_cast<const char*>(tail.data()), long(tail.size()));

  bytes expected = ffmpeg_decode(first.path());
  const bytes tail_pictures = ffmpeg_decode(tail_path);
  ASSERT_FALSE(expected.empty());
  ASSERT_FALSE(tail_pictures.empty());
  expected.insert(expected.end(), tail_pictures.begin(), tail_pictures.end());
  const int frame_bytes = 128 * 96 * 3 / 2;

  const struct {
    const char* name;
    bytes units;
  } separators[] = {
      {"end of bitstream", {0, 0, 1, 0x4a, 0x01}},
      {"end of sequence", {0, 0, 1, 0x48, 0x01}},
      {"end of sequence and bitstream", {0, 0, 1, 0x48, 0x01, 0, 0, 1, 0x4a, 0x01}},
  };
  for (const auto& separator : separators) {
    bytes spliced = first.bytes();
    spliced.insert(spliced.end(), separator.units.begin(), separator.units.end());
    spliced.insert(spliced.end(), tail.begin(), tail.end());
    for (int threads : {0, 2}) {
      const decoded out = decode(spliced, threads);
      EXPECT_EQ(out.pictures, int(expected.size()) / frame_bytes) << separator.name << ", -t " << threads;
      EXPECT_EQ(out.hash_mismatches, 0) << separator.name << ", -t " << threads;
      EXPECT_TRUE(out.yuv == expected) << separator.name << ", -t " << threads;
    }
  }
}

}  // namespace
