// The decoded picture hash SEI that x265 writes (MD5, CRC, checksum) agrees
// with the hash of the planes that ffmpeg decodes from the same stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/nal_parser.h"
#include "hevc/picture.h"
#include "hevc/picture_hash.h"
#include "hevc/sei.h"
#include "hevc/sps.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

struct parsed_stream {
  seq_parameter_set sps;
  std::vector<sei_message> hashes;  // in decoding order
};

parsed_stream parse(const std::vector<uint8_t>& bytes) {
  parsed_stream out;
  nal_parser parser;
  parser.push_data(bytes.data(), int(bytes.size()), 0, nullptr);
  parser.flush_data();
  error_queue errors;
  bool have_sps = false;
  while (auto unit = parser.pop()) {
    bit_reader reader;
    reader.init(unit->data.get(), unit->size);
    nal_header header;
    header.read(reader);
    if (header.nal_unit_type == NAL_SPS) {
      EXPECT_EQ(out.sps.read(errors, reader), HEVC_OK);
      have_sps = true;
    } else if (header.nal_unit_type == NAL_SUFFIX_SEI) {
      sei_message m;
      EXPECT_EQ(read_sei_message(reader, m, have_sps ? &out.sps : nullptr), HEVC_OK);
      if (m.payloadType == sei_payload_decoded_picture_hash) out.hashes.push_back(m);
    }
    parser.free_unit(std::move(unit));
  }
  return out;
}

// ffmpeg's decode as raw I420 frames of the coded size (no cropping in these streams).
std::vector<std::vector<uint8_t>> ffmpeg_frames(const std::string& path, int width, int height) {
  const std::vector<uint8_t> all = x265_stream::read_file(path + ".yuv");
  const size_t frame = size_t(width) * height * 3 / 2;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frame <= all.size(); at += frame)
    frames.emplace_back(all.begin() + long(at), all.begin() + long(at + frame));
  return frames;
}

void load_frame(picture& pic, const std::vector<uint8_t>& frame) {
  const uint8_t* src = frame.data();
  for (int c = 0; c < 3; c++) {
    const int w = pic.plane_width(c), h = pic.plane_height(c);
    util_copy_block(pic.planes[c], pic.get_stride(c), src, w, w, h);
    src += size_t(w) * h;
  }
}

struct hash_case {
  int hash;  // x265 --hash: 1 MD5, 2 CRC, 3 checksum
  int width, height;
};

// x265's chroma CRCs cover only the last CTU row of the plane (seen on this
// x265: a 32x32-CTU stream's Cb CRC equals the CRC of chroma rows 16..31), so
// CRC streams are made of a single CTU row, where that is the whole plane.
std::string x265_options(const hash_case& c) {
  return "--bframes 0 --hash " + std::to_string(c.hash) + (c.hash == 2 ? " --ctu 64" : "");
}

class PictureHashX265 : public testing::TestWithParam<hash_case> {};

TEST_P(PictureHashX265, SeiMatchesFfmpegDecode) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const hash_case c = GetParam();
  x265_stream::options o;
  o.width = c.width;
  o.height = c.height;
  o.frames = 4;
  o.source = "mandelbrot";
  o.x265 = x265_options(c);
  x265_stream::stream s(o);
  ASSERT_TRUE(s.ok()) << s.log();
  int status = -1;
  x265_stream::run("ffmpeg -nostdin -v error -i " + s.path() + " -f rawvideo -pix_fmt yuv420p -y " +
                       s.path() + ".yuv 2>&1",
                   &status);
  ASSERT_EQ(status, 0);

  const parsed_stream parsed = parse(s.bytes());
  const auto frames = ffmpeg_frames(s.path(), c.width, c.height);
  ASSERT_EQ(frames.size(), 4u);
  ASSERT_EQ(parsed.hashes.size(), frames.size());

  picture pic;
  ASSERT_EQ(pic.alloc(c.width, c.height, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  pic.PicOutputFlag = true;
  for (size_t i = 0; i < frames.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parsed.hashes[i].hash_type, c.hash - 1);
    load_frame(pic, frames[i]);
    EXPECT_EQ(check_decoded_picture_hash(parsed.hashes[i], pic), HEVC_OK);
    // One changed sample in the last chroma row is found.
    pic.planes[2][size_t(pic.chroma_height - 1) * pic.chroma_stride + 3] ^= 1;
    pic.PicOrderCntVal = int(i);
    testing::internal::CaptureStderr();
    EXPECT_EQ(check_decoded_picture_hash(parsed.hashes[i], pic), HEVC_ERR_CHECKSUM_MISMATCH);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(POC=" + std::to_string(i) + ")"), std::string::npos);
  }
}

std::string case_name(const testing::TestParamInfo<hash_case>& info) {
  static const char* const kNames[] = {"", "Md5", "Crc", "Checksum"};
  return kNames[info.param.hash] + std::to_string(info.param.width);
}

INSTANTIATE_TEST_SUITE_P(HashTypes, PictureHashX265,
                         testing::Values(hash_case{1, 64, 64}, hash_case{2, 64, 64}, hash_case{3, 64, 64},
                                         hash_case{1, 352, 288}, hash_case{2, 352, 64},
                                         hash_case{3, 352, 288}),
                         case_name);

}  // namespace
