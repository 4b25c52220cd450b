// The decoded picture hash of H.265 D.3.19 over 8-bit planes, and its check
// against a finished picture.
#ifndef VORLAN_HEVC_PICTURE_HASH_H
#define VORLAN_HEVC_PICTURE_HASH_H

#include <cstdint>

#include "hevc/sei.h"

namespace vorlan::hevc {

struct picture;

uint16_t picture_plane_crc(const uint8_t* plane, int width, int height, int stride);
uint32_t picture_plane_checksum(const uint8_t* plane, int width, int height, int stride);
void picture_plane_md5(const uint8_t* plane, int width, int height, int stride, uint8_t digest[16]);

// 0 when every plane matches (or the picture is not for output), else 5 after
// printing the mismatch line for the first plane that differs.
int check_decoded_picture_hash(const sei_message& message, const picture& pic);

}  // namespace vorlan::hevc

#endif
