#include "rtc/kit/rtcp_feedback.h"

namespace webrtc {

namespace {

constexpr uint8_t kPayloadSpecificFeedback = 206;
constexpr uint8_t kFmtPictureLossIndication = 1;
constexpr uint8_t kFmtFullIntraRequest = 4;
constexpr size_t kCommonHeaderLength = 4;
constexpr size_t kFeedbackHeaderLength = 12;  // common header, sender and media SSRC
constexpr size_t kFirEntryLength = 8;         // SSRC, sequence number, reserved

uint32_t ReadUint32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void AppendUint32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

}  // namespace

bool IsRtcpPacket(const uint8_t* packet, size_t length) {
  return length >= kCommonHeaderLength && (packet[0] >> 6) == 2 && packet[1] >= 192 && packet[1] <= 223;
}

std::vector<uint8_t> BuildPictureLossIndication(uint32_t sender_ssrc, uint32_t media_ssrc) {
  // Version 2, FMT 1, payload-specific feedback, length 2 (in 32-bit words minus one).
  std::vector<uint8_t> packet = {0x80 | kFmtPictureLossIndication, kPayloadSpecificFeedback, 0, 2};
  AppendUint32(&packet, sender_ssrc);
  AppendUint32(&packet, media_ssrc);
  return packet;
}

bool RequestsKeyFrame(const uint8_t* packet, size_t length, uint32_t media_ssrc) {
  size_t at = 0;
  while (length - at >= kCommonHeaderLength) {
    const uint8_t* p = packet + at;
    if ((p[0] >> 6) != 2) return false;
    const size_t size = (size_t(p[2]) << 8 | p[3]) * 4 + 4;
    if (size > length - at) return false;
    if (p[1] == kPayloadSpecificFeedback && size >= kFeedbackHeaderLength) {
      const uint8_t fmt = p[0] & 0x1f;
      // A picture loss indication names the stream in its header; a full intra
      // request names each stream in an entry of its own.
      if (fmt == kFmtPictureLossIndication && ReadUint32(p + 8) == media_ssrc) return true;
      if (fmt == kFmtFullIntraRequest)
        for (size_t entry = kFeedbackHeaderLength; entry + kFirEntryLength <= size; entry += kFirEntryLength)
          if (ReadUint32(p + entry) == media_ssrc) return true;
    }
    at += size;
  }
  return false;
}

}  // namespace webrtc
