/*
 * Hand-written SEI bytes go through read() into the parser, and the tests compare the parsed
 * fields. Each array starts at the payload type byte, with no NAL header before it. The SPS from
 * sps_with_chroma() matters only for its chroma format, which decides how many plane hashes are
 * read. The last test skips the parser and hands filled-in messages to the check against a
 * picture.
 */
#include "hevc/sei.h"

#include <gtest/gtest.h>

#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "hevc/sps.h"

using namespace vorlan::hevc;

namespace {

int read(const std::vector<uint8_t>& rbsp, sei_message& m, const seq_parameter_set* sps) {
  bit_reader reader;
  reader.init(rbsp.data(), int(rbsp.size()));
  return read_sei_message(reader, m, sps);
}

seq_parameter_set sps_with_chroma(int chroma_format_idc) {
  seq_parameter_set sps;
  sps.chroma_format_idc = chroma_format_idc;
  return sps;
}

// A byte of 0xFF adds 255 and continues the value, and the first other byte ends it: 0xFF, 0x2D
// gives 255 + 45 = 300.
TEST(SeiMessage, TypeAndSizeBytes) {
  struct {
    std::vector<uint8_t> rbsp;
    int payloadType, payloadSize;
  } const cases[] = {
      {{0x84, 0x07, 0x01, 0x12, 0x34}, 132, 7},
      {{0xFF, 0x2D, 0x02}, 300, 2},
      {{0x05, 0xFF, 0xFF, 0x00}, 5, 510},
      {{0xFF, 0xFF}, 510, 0},  // truncated: the reader's zero bits end both values
  };
  const seq_parameter_set sps = sps_with_chroma(1);
  for (const auto& c : cases) {
    sei_message m;
    EXPECT_EQ(read(c.rbsp, m, &sps), HEVC_OK);
    EXPECT_EQ(m.payloadType, c.payloadType);
    EXPECT_EQ(m.payloadSize, c.payloadSize);
  }
}

TEST(SeiMessage, DecodedPictureHashPerPlane) {
  const seq_parameter_set yuv = sps_with_chroma(1), mono = sps_with_chroma(0);
  sei_message m;
  ASSERT_EQ(read({0x84, 0x07, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, m, &yuv), HEVC_OK);
  EXPECT_EQ(m.hash_type, sei_hash_crc);
  EXPECT_EQ(m.picture_crc[0], 0x1234);
  EXPECT_EQ(m.picture_crc[1], 0x5678);
  EXPECT_EQ(m.picture_crc[2], 0x9ABC);

  sei_message one;
  // Size 5 is one byte of hash type and one 4-byte checksum. The trailing 0x11, 0x22 must not turn
  // up as a second hash.
  ASSERT_EQ(read({0x84, 0x05, 0x02, 0xDE, 0xAD, 0xBE, 0xEF, 0x11, 0x22}, one, &mono), HEVC_OK);
  EXPECT_EQ(one.hash_type, sei_hash_checksum);
  EXPECT_EQ(one.picture_checksum[0], 0xDEADBEEFu);
  EXPECT_EQ(one.picture_checksum[1], 0u);  // monochrome: one hash only

  // 0x31 is 49: the hash type and three digests of 16 bytes, so plane c starts at value 16 * c.
  std::vector<uint8_t> md5 = {0x84, 0x31, 0x00};
  for (int i = 0; i < 48; i++) md5.push_back(uint8_t(i));
  sei_message d;
  ASSERT_EQ(read(md5, d, &yuv), HEVC_OK);
  EXPECT_EQ(d.hash_type, sei_hash_md5);
  EXPECT_EQ(d.picture_md5[0][0], 0);
  EXPECT_EQ(d.picture_md5[1][0], 16);
  EXPECT_EQ(d.picture_md5[2][15], 47);
}

TEST(SeiMessage, HashBeforeAnySps) {
  sei_message m;
  // Without an SPS the number of hashes is unknown, while payload type 5 parses without one.
  EXPECT_EQ(read({0x84, 0x07, 0x01, 0x12, 0x34}, m, nullptr), HEVC_WARNING_SPS_MISSING_CANNOT_DECODE_SEI);
  EXPECT_EQ(read({0x05, 0x02, 0x00, 0x00}, m, nullptr), HEVC_OK);
}

TEST(SeiMessage, ProcessedOnlyWhenTheCheckIsOn) {
  picture pic;
  ASSERT_EQ(pic.alloc(16, 16, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  pic.fill(1, 2, 3);
  pic.PicOutputFlag = true;
  sei_message wrong;
  wrong.payloadType = sei_payload_decoded_picture_hash;
  wrong.hash_type = sei_hash_crc;  // all-zero CRCs do not match
  sei_message other = wrong;
  other.payloadType = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(process_sei_message(wrong, pic, false), HEVC_OK);
  EXPECT_EQ(process_sei_message(other, pic, true), HEVC_OK);
  EXPECT_EQ(process_sei_message(wrong, pic, true), HEVC_ERR_CHECKSUM_MISMATCH);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
