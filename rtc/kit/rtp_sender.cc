#include "rtc/kit/rtp_sender.h"

namespace webrtc {

int RTPSender::BuildRTPheader(uint8_t* buffer, int8_t payload_type, bool marker_bit,
                              uint32_t capture_timestamp, int64_t capture_time_ms) {
  buffer[0] = 0x80;  // version 2, no padding, extension or CSRCs
  buffer[1] = uint8_t((marker_bit ? 0x80 : 0) | (payload_type & 0x7f));
  buffer[2] = uint8_t(sequence_number_ >> 8);
  buffer[3] = uint8_t(sequence_number_);
  for (int i = 0; i < 4; i++) {
    buffer[4 + i] = uint8_t(capture_timestamp >> (24 - 8 * i));
    buffer[8 + i] = uint8_t(ssrc_ >> (24 - 8 * i));
  }
  sequence_number_++;
  return int(kRtpHeaderLength);
}

int32_t RTPSender::SendToNetwork(uint8_t* buffer, size_t payload_length, size_t rtp_header_length,
                                 int64_t capture_time_ms, StorageType storage, bool protect) {
  return transport_ && transport_->SendRtp(buffer, rtp_header_length + payload_length) ? 0 : -1;
}

}  // namespace webrtc
