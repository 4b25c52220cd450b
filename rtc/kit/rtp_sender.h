// The kit's RTP sender, as far as the video senders use it: header writing,
// sequence numbers and handing finished packets to the transport.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

class Transport {
 public:
  virtual ~Transport() = default;
  // False when the packet could not be sent.
  virtual bool SendRtp(const uint8_t* packet, size_t length) = 0;
  // RTCP on the same path; a transport without one sends nothing.
  virtual bool SendRtcp(const uint8_t* packet, size_t length) { return false; }
};

enum StorageType { kDontStore, kAllowRetransmission };

class RTPSender {
 public:
  static constexpr size_t kRtpHeaderLength = 12;
  static constexpr size_t kDefaultMaxPacketLength = 1200;

  RTPSender(uint32_t ssrc, Transport* transport) : ssrc_(ssrc), transport_(transport) {}

  size_t RTPHeaderLength() const { return kRtpHeaderLength; }
  // What fits into a packet after the header (no FEC in the stand-in).
  size_t MaxPayloadLength() const { return max_packet_length_ - kRtpHeaderLength; }
  void SetMaxPacketLength(size_t length) { max_packet_length_ = length; }
  uint16_t SequenceNumber() const { return sequence_number_; }
  void SetSequenceNumber(uint16_t sequence_number) { sequence_number_ = sequence_number; }

  // Writes the fixed 12-byte header and takes the next sequence number.
  int BuildRTPheader(uint8_t* buffer, int8_t payload_type, bool marker_bit, uint32_t capture_timestamp,
                     int64_t capture_time_ms);

  // 0, or -1 when the transport refused the packet.
  int32_t SendToNetwork(uint8_t* buffer, size_t payload_length, size_t rtp_header_length,
                        int64_t capture_time_ms, StorageType storage, bool protect);

 private:
  uint32_t ssrc_;
  Transport* transport_;
  size_t max_packet_length_ = kDefaultMaxPacketLength;
  uint16_t sequence_number_ = 0;
};

}  // namespace webrtc
