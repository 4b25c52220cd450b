// SEI messages: the decoded picture hash (payloadType 132) is read and kept;
// every other payload type is read no further than its type and size.
#ifndef VORLAN_HEVC_SEI_H
#define VORLAN_HEVC_SEI_H

#include <cstdint>

enum sei_hash_type : uint8_t { sei_hash_md5 = 0, sei_hash_crc = 1, sei_hash_checksum = 2 };

constexpr int sei_payload_decoded_picture_hash = 132;

struct sei_message {
  int payloadType = 0;
  int payloadSize = 0;
  uint8_t hash_type = 0;  // sei_hash_type
  uint8_t picture_md5[3][16] = {};
  uint16_t picture_crc[3] = {};
  uint32_t picture_checksum[3] = {};
};

#endif
