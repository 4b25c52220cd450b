// SEI messages: the decoded picture hash (payloadType 132) is read and kept;
// every other payload type is read no further than its type and size.
#ifndef VORLAN_HEVC_SEI_H
#define VORLAN_HEVC_SEI_H

#include <cstdint>

namespace vorlan::hevc {

struct bit_reader;
struct picture;
struct seq_parameter_set;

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

// Reads the first message of an SEI RBSP (7.3.5), after the NAL unit header.
// sps is the active one, or null before any: 0, or 1025 for a picture hash
// that cannot be read without an SPS.
int read_sei_message(bit_reader& reader, sei_message& message, const seq_parameter_set* sps);
int read_decoded_picture_hash(bit_reader& reader, sei_message& message, const seq_parameter_set* sps);

// Acts on a message kept for a finished picture: with check_picture_hash (the
// decoder parameter), a decoded picture hash is compared with the picture.
// 0, or 5 on a mismatch.
int process_sei_message(const sei_message& message, const picture& pic, bool check_picture_hash);

}  // namespace vorlan::hevc

#endif
