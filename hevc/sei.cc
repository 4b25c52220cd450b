/*
 * Reads an SEI message into sei_message and later checks a picture hash kept there. The two steps
 * are separate: read_sei_message parses the type and size and, for a decoded picture hash, the
 * payload; process_sei_message then needs the picture to compare with. Other payload types pass
 * through both with HEVC_OK.
 */
#include "hevc/sei.h"

#include <algorithm>
#include <climits>

#include "hevc/bit_reader.h"
#include "hevc/hevc.h"
#include "hevc/picture_hash.h"
#include "hevc/sps.h"

namespace vorlan::hevc {

namespace {

// payloadType and payloadSize (7.3.5): 0xFF bytes add 255 each until the last
// byte. Saturates rather than overflow on a unit made of 0xFF bytes.
int read_sei_value(bit_reader& reader) {
  // The bytes 0xFF, 0x05 give 255 + 5 = 260. Clamping in 64 bits at each step keeps the sum within
  // int.
  int64_t value = 0;
  uint32_t byte;
  do {
    byte = reader.get_bits(8);
    value = std::min<int64_t>(value + byte, INT_MAX);
  } while (byte == 0xFF);
  return int(value);
}

}  // namespace

int read_sei_message(bit_reader& reader, sei_message& message, const seq_parameter_set* sps) {
  message.payloadType = read_sei_value(reader);
  message.payloadSize = read_sei_value(reader);
  if (message.payloadType == sei_payload_decoded_picture_hash)
    return read_decoded_picture_hash(reader, message, sps);
  return HEVC_OK;
}

int read_decoded_picture_hash(bit_reader& reader, sei_message& message, const seq_parameter_set* sps) {
  message.hash_type = uint8_t(reader.get_bits(8));
  if (!sps) return HEVC_WARNING_SPS_MISSING_CANNOT_DECODE_SEI;
  // The SPS is needed for this count: monochrome carries one hash, other formats three.
  const int planes = sps->chroma_format_idc != 0 ? 3 : 1;
  for (int c = 0; c < planes; c++) {
    switch (message.hash_type) {
      case sei_hash_md5:
        for (int i = 0; i < 16; i++) message.picture_md5[c][i] = uint8_t(reader.get_bits(8));
        break;
      case sei_hash_crc:
        message.picture_crc[c] = uint16_t(reader.get_bits(16));
        break;
      case sei_hash_checksum:
        message.picture_checksum[c] = reader.get_bits(32);
        break;
      // An unknown hash type reads nothing more and still returns HEVC_OK, leaving the hash arrays
      // as they were.
      default:
        break;
    }
  }
  return HEVC_OK;
}

int process_sei_message(const sei_message& message, const picture& pic, bool check_picture_hash) {
  if (message.payloadType == sei_payload_decoded_picture_hash && check_picture_hash)
    return check_decoded_picture_hash(message, pic);
  return HEVC_OK;
}

}  // namespace vorlan::hevc
