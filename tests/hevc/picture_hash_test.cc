/*
 * Tests the MD5, CRC and checksum functions for picture planes, and the check that compares them
 * with the values from a hash SEI message. The hash functions are held against published vectors,
 * the md5sum tool and small sums worked out by hand, and have to skip the padding between rows.
 * The check is then run on a small picture whose correct message is built with those same
 * functions and damaged on purpose, so its results depend on them. Both the returned status and
 * the text on stderr are compared.
 */
#include "hevc/picture_hash.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hevc/hevc.h"
#include "hevc/md5.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

namespace {

std::string hex(const uint8_t* bytes, int n) {
  std::string s;
  // Two hex digits and the terminating null that snprintf writes.
  char b[3];
  for (int i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    s += b;
  }
  return s;
}

const uint8_t* bytes_of(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Each message is hashed in one call and again byte by byte, so buffering across calls must not
// alter the digest. The lengths matter: 62 bytes leave no room in a 64-byte block for the padding
// and length, and 80 bytes fill more than one block.
TEST(Md5, Rfc1321Vectors) {
  struct {
    const char* message;
    const char* digest;
  } const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    uint8_t digest[16];
    md5 whole;
    whole.add(bytes_of(c.message), std::strlen(c.message));
    whole.finish(digest);
    EXPECT_EQ(hex(digest, 16), c.digest);
    md5 bytewise;  // the same bytes added one at a time
    for (const char* p = c.message; *p; p++) bytewise.add(bytes_of(p), 1);
    bytewise.finish(digest);
    EXPECT_EQ(hex(digest, 16), c.digest);
  }
}

// A plane whose stride padding holds bytes that must not enter the hashes.
struct test_plane {
  test_plane(int w, int h, int pad, unsigned seed) : width(w), height(h), stride(w + pad) {
    std::mt19937 rng(seed);
    bytes.resize(size_t(stride) * h);
    // Padding gets random bytes too, so a hash that reads past the width gives a different result.
    // The fixed seed makes every run use the same data.
    for (auto& b : bytes) b = uint8_t(rng());
  }
  // Returns the picture rows packed without padding, the reference input for the stride tests.
  std::vector<uint8_t> rows() const {
    std::vector<uint8_t> r;
    for (int y = 0; y < height; y++)
      r.insert(r.end(), bytes.begin() + y * stride, bytes.begin() + y * stride + width);
    return r;
  }
  int width, height, stride;
  std::vector<uint8_t> bytes;
};

// The file holds the packed rows, 100 * 37 = 3700 bytes, while picture_plane_md5 gets the padded
// plane with a stride of 128.
TEST(Md5, PlaneMatchesMd5sum) {
  const test_plane plane(100, 37, 28, 5);
  const std::vector<uint8_t> rows = plane.rows();
  // Named by process: test runs of other checkouts share the directory.
  const std::string path = testing::TempDir() + "md5_plane_" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(rows.data(), 1, rows.size(), f);
  std::fclose(f);
  FILE* p = popen(("md5sum " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  pclose(p);
  std::remove(path.c_str());

  uint8_t digest[16];
  picture_plane_md5(plane.bytes.data(), plane.width, plane.height, plane.stride, digest);
  // md5sum prints the 32 hex digits first and then the file name, so only the start of the line is
  // compared.
  EXPECT_EQ(hex(digest, 16), std::string(line, 32));
}

TEST(PlaneHash, CrcAndChecksumKnownValues) {
  const uint8_t digits[] = "123456789";
  EXPECT_EQ(picture_plane_crc(digits, 9, 1, 9), 0xE5CC);
  // An empty plane still gives 0x1D0F, which is a register of 0xFFFF after the sixteen zero bits
  // that close the CRC.
  EXPECT_EQ(picture_plane_crc(digits, 0, 0, 16), 0x1D0F);
  EXPECT_EQ(picture_plane_crc(digits, 3, 3, 3), 0xE5CC);  // rows laid end to end

  const uint8_t zeros[4] = {0, 0, 0, 0};
  const uint8_t full[4] = {255, 255, 255, 255};
  // Each sample is XORed with a mask made from its x and y before being summed. In a 2x2 plane the
  // masks are 0, 1, 1, 0, so zeros give 2 and samples of 255 give 255 + 254 + 254 + 255 = 1018.
  EXPECT_EQ(picture_plane_checksum(zeros, 2, 2, 2), 2u);
  EXPECT_EQ(picture_plane_checksum(full, 2, 2, 2), 1018u);
}

TEST(PlaneHash, StridePaddingIsIgnored) {
  const test_plane padded(70, 9, 10, 1);
  const std::vector<uint8_t> rows = padded.rows();
  EXPECT_EQ(picture_plane_crc(padded.bytes.data(), 70, 9, 80), picture_plane_crc(rows.data(), 70, 9, 70));
  EXPECT_EQ(picture_plane_checksum(padded.bytes.data(), 70, 9, 80),
            picture_plane_checksum(rows.data(), 70, 9, 70));
}

class HashCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pic.alloc(32, 16, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
    pic.fill(0, 0, 0);
    // Single samples in luma and the second chroma plane differ from the fill, so the three planes
    // don't all hold plain zeros.
    pic.planes[0][5] = 9;
    pic.planes[2][3] = 200;
    // Needed for any comparison to take place; PictureNotForOutputIsNotCompared covers the other
    // case.
    pic.PicOutputFlag = true;
    pic.PicOrderCntVal = 5;
    for (int c = 0; c < 3; c++) {
      const int w = pic.plane_width(c), h = pic.plane_height(c), s = pic.get_stride(c);
      good.picture_crc[c] = picture_plane_crc(pic.planes[c], w, h, s);
      good.picture_checksum[c] = picture_plane_checksum(pic.planes[c], w, h, s);
      picture_plane_md5(pic.planes[c], w, h, s, good.picture_md5[c]);
    }
  }

  // Mismatches are reported on stderr, so the text is captured around the call and handed back
  // through err, with the status as the result.
  int check(const sei_message& m, std::string* err) {
    testing::internal::CaptureStderr();
    const int status = check_decoded_picture_hash(m, pic);
    *err = testing::internal::GetCapturedStderr();
    return status;
  }

  picture pic;
  sei_message good;
};

// An unknown type, here 7, counts as a match and prints nothing.
TEST_F(HashCheck, MatchingHashesOfEveryType) {
  for (int type : {0, 1, 2, 7}) {  // md5, crc, checksum, unknown
    sei_message m = good;
    m.hash_type = uint8_t(type);
    std::string err;
    EXPECT_EQ(check(m, &err), HEVC_OK) << type;
    EXPECT_EQ(err, "");
  }
}

TEST_F(HashCheck, FirstMismatchingPlaneEndsTheCheck) {
  struct {
    uint8_t type;
    int plane;
    const char* line;
  } const cases[] = {
      {sei_hash_crc, 0, nullptr},  // luma wrong, chroma wrong too: one line only
      {sei_hash_checksum, 2, nullptr},
      {sei_hash_md5, 1, "SEI decoded picture MD5 mismatch (POC=5)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    sei_message m = good;
    m.hash_type = c.type;
    // Damages this plane and all later ones in all three hash kinds. Exactly one line, with the
    // values of the first bad plane, shows that the check stopped there.
    for (int p = c.plane; p < 3; p++) {
      m.picture_crc[p] ^= 0x1234;
      m.picture_checksum[p] ^= 0x1234;
      m.picture_md5[p][15] ^= 1;
    }
    std::string err;
    EXPECT_EQ(check(m, &err), HEVC_ERR_CHECKSUM_MISMATCH);
    char expected[128];
    if (c.line) {
      std::snprintf(expected, sizeof expected, "%s", c.line);
    } else {
      // The message's value is printed before the one computed from the picture. The MD5 line
      // carries no digests, so its text is fixed in the table.
      const unsigned stored = c.type == sei_hash_crc ? m.picture_crc[c.plane] : m.picture_checksum[c.plane];
      const unsigned computed =
          c.type == sei_hash_crc ? good.picture_crc[c.plane] : good.picture_checksum[c.plane];
      std::snprintf(expected, sizeof expected,
                    "SEI decoded picture hash: %04x, decoded picture: %04x (POC=5)\n", stored, computed);
    }
    EXPECT_EQ(err, expected);
  }
}

TEST_F(HashCheck, PictureNotForOutputIsNotCompared) {
  pic.PicOutputFlag = false;
  sei_message m = good;
  m.hash_type = sei_hash_crc;
  // This damage would be a mismatch if the picture were meant for output.
  m.picture_crc[0] ^= 1;
  std::string err;
  EXPECT_EQ(check(m, &err), HEVC_OK);
  EXPECT_EQ(err, "");
}

// With chroma format 0 only the first CRC may be looked at. The zeros for chroma would fail even
// against empty planes, whose CRC is 0x1D0F.
TEST(HashCheckMonochrome, OnlyLumaIsCompared) {
  picture pic;
  ASSERT_EQ(pic.alloc(16, 16, 0, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  pic.fill(3, 3, 3);
  pic.PicOutputFlag = true;
  sei_message m;
  m.hash_type = sei_hash_crc;
  m.picture_crc[0] = picture_plane_crc(pic.planes[0], 16, 16, pic.luma_stride);
  m.picture_crc[1] = m.picture_crc[2] = 0;  // never read
  EXPECT_EQ(check_decoded_picture_hash(m, pic), HEVC_OK);
}

}  // namespace
