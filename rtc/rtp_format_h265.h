// The H.265 RTP payload format spoken by both ends of a call: single NAL unit
// packets, aggregation packets (type 48) and fragmentation units (type 49).
//
// Fragmentation units carry the NAL unit from its first byte: the first
// fragment begins with the unit's own two-byte header, so the receiver rebuilds
// the unit by joining the fragments. This differs from RFC 7798, which drops
// that header; our receiver expects it, and both ends are ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

#include "rtc/h265_rtp_header.h"
#include "rtc/kit/common_types.h"
#include "rtc/kit/encoded_image.h"

namespace webrtc {

constexpr uint8_t H265AggregationType = 48;
constexpr uint8_t H265FragmentationType = 49;
constexpr uint8_t kH265PacsiType = 50;
constexpr int kH265NalHeaderSize = 2;
constexpr int kH265FuHeaderSize = 1;

// One planned payload. A single NAL unit or a fragment addresses its bytes by
// offset and length; an aggregation packet addresses its member units
// [first_nal, last_nal] through the fragmentation header. Fragments keep their
// unit in first_nal, whose header gives the FU header's type.
struct H265PacketEntry {
  int offset = 0;
  int length = 0;
  H265PacketKind kind = kH265SingleNalu;
  bool start = false;
  bool end = false;
  int index = 0;
  int first_nal = 0;
  int last_nal = 0;
};

// Cuts one encoded frame (NAL units without start codes, back to back) into
// payloads of at most max_payload_length bytes. Lives for one frame.
class H265Packetizer {
 public:
  // The whole frame as one NAL unit.
  H265Packetizer(const uint8_t* data, size_t size, size_t max_payload_length);
  // One NAL unit per fragmentation entry.
  H265Packetizer(const uint8_t* data, size_t size, size_t max_payload_length,
                 const RTPFragmentationHeader& fragmentation);

  // Writes the next payload into buffer, which must hold max_payload_length
  // bytes. Returns the payload's index in the plan, or -1 when the frame cannot
  // be packetized or no payload is left.
  int TakeNextPacket(uint8_t* buffer, size_t* payload_length, bool* last_packet);

 private:
  struct NalUnit {
    size_t offset;
    size_t length;
  };

  int BuildPacketList();
  bool FragmentUnit(int unit);
  void AddEntry(H265PacketEntry entry);
  void CloseGroup(int first, int count);
  int WriteEntry(const H265PacketEntry& entry, uint8_t* buffer) const;

  const uint8_t* data_;
  size_t size_;
  std::vector<NalUnit> units_;
  const int nal_header_size_ = kH265NalHeaderSize;
  size_t max_payload_length_;
  std::queue<H265PacketEntry> packets_;
  int next_index_ = 0;
  bool built_ = false;
  bool refused_ = false;
};

// The parsed form of one received payload: Annex B bytes (a start code before
// every NAL unit start) in the record's own buffer, or, for a fragment that
// continues a unit, a pointer into the payload.
struct ParsedH265Payload {
  static constexpr size_t kOutputBufferSize = 1510;

  FrameType frame_type = kDeltaFrame;
  int32_t kind = -1;
  bool start = false;
  bool end = false;
  const uint8_t* data = nullptr;
  uint16_t length = 0;
  uint8_t output_buffer[kOutputBufferSize];
};

constexpr uint8_t kH265StartCode[3] = {0, 0, 1};

// False for a malformed payload, and for one whose Annex B form would not fit
// the record's buffer.
bool ParseH265Payload(const uint8_t* payload, uint16_t length, ParsedH265Payload* parsed);

}  // namespace webrtc
