/*
 * Computes a CRC, checksum or MD5 over the samples of a decoded plane and compares it with the
 * value carried in an SEI message. The check walks the planes in order, picks the hash by the
 * message's type and stops at the first mismatch. The three hash functions keep no state between
 * calls and take one byte per sample.
 */
#include "hevc/picture_hash.h"

#include <cstdio>
#include <cstring>

#include "hevc/hevc.h"
#include "hevc/md5.h"
#include "hevc/picture.h"

namespace vorlan::hevc {

uint16_t picture_plane_crc(const uint8_t* plane, int width, int height, int stride) {
  // CRC-CCITT bytewise from 0x1D0F, which equals D.3.19's bitwise computation
  // from 0xFFFF over the data followed by two zero bytes.
  unsigned crc = 0x1D0F;
  // The stride may exceed the width, so each row is addressed on its own and padding stays out of
  // the CRC.
  for (int y = 0; y < height; y++) {
    const uint8_t* row = plane + size_t(y) * stride;
    for (int x = 0; x < width; x++) {
      // Handles a whole byte without a table. With crc 0x1D0F and a first sample of 0x1D, e is 0
      // and the new crc is 0x0F00.
      unsigned e = (crc >> 8) ^ row[x];
      e ^= e >> 4;
      crc = ((crc << 8) ^ (e << 12) ^ (e << 5) ^ e) & 0xFFFF;
    }
  }
  return uint16_t(crc);
}

uint32_t picture_plane_checksum(const uint8_t* plane, int width, int height, int stride) {
  uint32_t sum = 0;
  for (int y = 0; y < height; y++) {
    const uint8_t* row = plane + size_t(y) * stride;
    // Mixing the position into each sample makes swapped samples show up in the sum. At x = 0x123
    // and y = 2 the mask is 0x23 ^ 0x01 ^ 0x02 = 0x20.
    const unsigned row_mask = (y & 0xFF) ^ (unsigned(y) >> 8);
    for (int x = 0; x < width; x++) {
      const unsigned xor_mask = (x & 0xFF) ^ (unsigned(x) >> 8) ^ row_mask;
      // The sum is unsigned, so on large planes it wraps modulo 2^32 by definition.
      sum += (row[x] ^ xor_mask) & 0xFF;
    }
  }
  return sum;
}

void picture_plane_md5(const uint8_t* plane, int width, int height, int stride, uint8_t digest[16]) {
  md5 hash;
  for (int y = 0; y < height; y++) hash.add(plane + size_t(y) * stride, size_t(width));
  hash.finish(digest);
}

int check_decoded_picture_hash(const sei_message& message, const picture& pic) {
  if (!pic.PicOutputFlag) return HEVC_OK;
  // Whole decoded planes, before cropping.
  for (int c = 0; c < pic.num_planes(); c++) {
    const uint8_t* plane = pic.planes[c];
    // An absent plane is skipped and does not count as a mismatch.
    if (!plane) continue;
    const int w = pic.plane_width(c), h = pic.plane_height(c), stride = pic.get_stride(c);
    switch (message.hash_type) {
      case sei_hash_md5: {
        uint8_t digest[16];
        picture_plane_md5(plane, w, h, stride, digest);
        if (std::memcmp(digest, message.picture_md5[c], 16) != 0) {
          std::fprintf(stderr, "SEI decoded picture MD5 mismatch (POC=%d)\n", pic.PicOrderCntVal);
          return HEVC_ERR_CHECKSUM_MISMATCH;
        }
        break;
      }
      case sei_hash_crc:
      case sei_hash_checksum: {
        const uint32_t expected = message.hash_type == sei_hash_crc ? message.picture_crc[c]
                                                                    : message.picture_checksum[c];
        const uint32_t computed = message.hash_type == sei_hash_crc
                                      ? picture_plane_crc(plane, w, h, stride)
                                      : picture_plane_checksum(plane, w, h, stride);
        if (computed != expected) {
          // The width in %04x is a minimum, so a checksum above 0xFFFF still prints in full.
          std::fprintf(stderr, "SEI decoded picture hash: %04x, decoded picture: %04x (POC=%d)\n",
                       unsigned(expected), unsigned(computed), pic.PicOrderCntVal);
          return HEVC_ERR_CHECKSUM_MISMATCH;
        }
        break;
      }
      // A hash type without a case here compares nothing, and the picture passes.
      default:
        break;
    }
  }
  return HEVC_OK;
}

}  // namespace vorlan::hevc
