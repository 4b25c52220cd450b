/*
 * Turns an encoded H.265 frame into RTP payloads, and a received payload back into Annex B bytes.
 * The sending side plans the whole frame when the first packet is asked for, packing small units
 * together and cutting oversized ones, then writes one queued entry per call. The plan holds
 * offsets, not bytes, so the frame data must stay valid and unchanged until the last packet is
 * taken. The parser handles one payload at a time and keeps no state between calls; fragments are
 * joined after it.
 */
#include "rtc/rtp_format_h265.h"

#include <algorithm>
#include <cstring>

#include "rtc/kit/logging.h"

namespace webrtc {

namespace {

// Payload headers of the two packet types we make: LayerId 0, TID 1.
constexpr uint8_t kAggregationHeader[2] = {H265AggregationType << 1, 0x01};
constexpr uint8_t kFragmentationHeader[2] = {H265FragmentationType << 1, 0x01};
constexpr uint8_t kFuStartBit = 0x80;
constexpr uint8_t kFuEndBit = 0x40;
constexpr uint8_t kFuTypeMask = 0x3f;
constexpr size_t kAggregationSizeField = 2;
// An aggregation member's size field has 16 bits.
constexpr size_t kMaxAggregatedUnit = 0xffff;

// The type sits in bits 1 to 6 of the first header byte: 0x26 shifted right by one is 0x13, type
// 19.
uint8_t NalUnitType(uint8_t first_header_byte) { return (first_header_byte >> 1) & 0x3f; }

// Only an IDR picture decodes without the pictures before it.
bool IsIdr(int nal_unit_type) { return nal_unit_type == 19 || nal_unit_type == 20; }

}  // namespace

H265Packetizer::H265Packetizer(const uint8_t* data, size_t size, size_t max_payload_length)
    : data_(data), size_(size), units_{{0, size}}, max_payload_length_(max_payload_length) {}

H265Packetizer::H265Packetizer(const uint8_t* data, size_t size, size_t max_payload_length,
                               const RTPFragmentationHeader& fragmentation)
    : data_(data), size_(size), max_payload_length_(max_payload_length) {
  units_.reserve(fragmentation.fragmentation_vector_size);
  // An empty entry is no NAL unit: sent, it would be an empty packet that the
  // receiver refuses, marker and all, so that the frame never completed.
  for (int i = 0; i < fragmentation.fragmentation_vector_size; i++)
    if (fragmentation.fragmentation_length[i] > 0)
      units_.push_back({fragmentation.fragmentation_offset[i], fragmentation.fragmentation_length[i]});
}

int H265Packetizer::TakeNextPacket(uint8_t* buffer, size_t* payload_length, bool* last_packet) {
  if (!built_) {
    built_ = true;
    // Planning can fail after some entries are queued; refused_ keeps those from going out as part
    // of a frame.
    if (BuildPacketList() < 0) refused_ = true;
  }
  if (refused_ || packets_.empty()) return -1;
  const H265PacketEntry entry = packets_.front();
  packets_.pop();
  const int length = WriteEntry(entry, buffer);
  if (length < 0) return -1;
  *payload_length = size_t(length);
  *last_packet = packets_.empty();
  return entry.index;
}

void H265Packetizer::AddEntry(H265PacketEntry entry) {
  entry.index = next_index_++;
  packets_.push(entry);
}

// A group of one goes out as a plain NAL unit, which saves the two-byte payload header and the
// two-byte size field. An empty group adds nothing, so callers need not check for one.
void H265Packetizer::CloseGroup(int first, int count) {
  if (count == 0) return;
  H265PacketEntry entry;
  if (count == 1) {
    entry.offset = int(units_[first].offset);
    entry.length = int(units_[first].length);
    entry.kind = kH265SingleNalu;
  } else {
    entry.kind = kH265Aggregation;
    entry.first_nal = first;
    entry.last_nal = first + count - 1;
    for (int u = first; u < first + count; u++) entry.length += int(kAggregationSizeField + units_[u].length);
  }
  AddEntry(entry);
}

bool H265Packetizer::FragmentUnit(int unit) {
  // BuildPacketList has already refused limits below 3, so this cannot wrap. A limit of exactly 3
  // gives 0, with which the loop below would never advance.
  const size_t piece_max = max_payload_length_ - (kH265NalHeaderSize + kH265FuHeaderSize);
  // With no room for fragment data the unit cannot be sent.
  if (piece_max == 0) return false;
  const NalUnit& u = units_[unit];
  // With a limit of 1200, piece_max is 1197 and a 3000-byte unit becomes pieces of 1197, 1197 and
  // 606 bytes. Only units longer than the limit come here, so no fragment is both start and end.
  for (size_t done = 0; done < u.length; done += piece_max) {
    H265PacketEntry entry;
    entry.kind = kH265Fragmentation;
    entry.offset = int(u.offset + done);
    entry.length = int(std::min(piece_max, u.length - done));
    entry.start = done == 0;
    entry.end = done + piece_max >= u.length;
    entry.first_nal = entry.last_nal = unit;
    AddEntry(entry);
  }
  return true;
}

int H265Packetizer::BuildPacketList() {
  const size_t max = max_payload_length_;
  if (max < kH265NalHeaderSize + kH265FuHeaderSize || units_.empty()) return -1;
  // Entries must lie inside the frame: the plan is read straight from it.
  for (const NalUnit& u : units_)
    if (u.offset > size_ || u.length > size_ - u.offset) return -1;

  if (units_.size() == 1) {
    if (units_[0].length > max) return FragmentUnit(0) ? 0 : -1;
    CloseGroup(0, 1);
    return 0;
  }
  int group_first = 0;
  int group_count = 0;
  size_t group_bytes = 0;
  for (int u = 0; u < int(units_.size()); u++) {
    const size_t length = units_[u].length;
    // The size of the aggregation packet if this unit joined the group. With a limit of 1200 and
    // units of 24, 40 and 10 bytes grouped, a unit of 1150 gives 2 + 6 + 74 + 2 + 1150 = 1234, so
    // the three are closed and it opens a new group.
    const size_t with_unit = nal_header_size_ + kAggregationSizeField * group_count + group_bytes +
                             kAggregationSizeField + length;
    if (with_unit > max) {
      CloseGroup(group_first, group_count);
      group_count = 0;
      group_bytes = 0;
    }
    // A unit longer than max has also failed the test above, so the open group is already queued
    // and the units keep their order.
    if (length > max) {
      if (!FragmentUnit(u)) return -1;
      continue;
    }
    // Reached only when max itself exceeds 65535; such a unit fits a packet of its own but not the
    // 16-bit size field.
    if (length > kMaxAggregatedUnit) {
      CloseGroup(group_first, group_count);
      group_count = 0;
      group_bytes = 0;
      CloseGroup(u, 1);
      continue;
    }
    if (group_count == 0) group_first = u;
    group_count++;
    group_bytes += length;
  }
  CloseGroup(group_first, group_count);
  return 0;
}

int H265Packetizer::WriteEntry(const H265PacketEntry& entry, uint8_t* buffer) const {
  switch (entry.kind) {
    case kH265SingleNalu:
      std::memcpy(buffer, data_ + entry.offset, size_t(entry.length));
      return entry.length;
    case kH265Aggregation: {
      std::memcpy(buffer, kAggregationHeader, sizeof kAggregationHeader);
      size_t at = sizeof kAggregationHeader;
      for (int u = entry.first_nal; u <= entry.last_nal; u++) {
        const NalUnit& unit = units_[u];
        // The size goes out high byte first: 300 becomes 0x01, 0x2C.
        buffer[at] = uint8_t(unit.length >> 8);
        buffer[at + 1] = uint8_t(unit.length);
        std::memcpy(buffer + at + kAggregationSizeField, data_ + unit.offset, unit.length);
        at += kAggregationSizeField + unit.length;
      }
      return int(at);
    }
    case kH265Fragmentation: {
      const NalUnit& unit = units_[entry.first_nal];
      const uint8_t type = unit.length > 0 ? NalUnitType(data_[unit.offset]) : 0;
      std::memcpy(buffer, kFragmentationHeader, sizeof kFragmentationHeader);
      // The payload header says type 49, so the unit's real type travels here. For type 19 the
      // byte is 0x93 in the first fragment, 0x13 in a middle one and 0x53 in the last.
      buffer[2] = uint8_t((entry.start ? kFuStartBit : 0) | (entry.end ? kFuEndBit : 0) | (type & kFuTypeMask));
      std::memcpy(buffer + 3, data_ + entry.offset, size_t(entry.length));
      return 3 + entry.length;
    }
  }
  return -1;
}

// On failure the record may be partly written. start and end are set only for fragments, so a
// reused record must have them cleared beforehand.
bool ParseH265Payload(const uint8_t* payload, uint16_t length, ParsedH265Payload* parsed) {
  if (length < kH265NalHeaderSize) return false;
  // Bytes 0x26, 0x01 read as 0x2601: type 19, layer 0, temporal id 1.
  const uint16_t header = uint16_t(payload[0] << 8 | payload[1]);
  const bool forbidden = header & 0x8000;
  const int type = (header >> 9) & 0x3f;
  const int layer_id = (header >> 3) & 0x3f;
  const int tid = header & 0x7;
  if (forbidden || layer_id != 0 || tid == 0) return false;

  bool idr = false;
  uint8_t* out = parsed->output_buffer;
  constexpr size_t capacity = ParsedH265Payload::kOutputBufferSize;
  const auto append_unit = [&](size_t* at, const uint8_t* bytes, size_t count) {
    // Comparing against the space left avoids a sum that could wrap; the second subtraction relies
    // on the first test having passed.
    if (count > capacity - *at || sizeof kH265StartCode > capacity - *at - count) return false;
    std::memcpy(out + *at, kH265StartCode, sizeof kH265StartCode);
    std::memcpy(out + *at + sizeof kH265StartCode, bytes, count);
    *at += sizeof kH265StartCode + count;
    return true;
  };

  if (type == H265AggregationType) {
    size_t at = 0;
    size_t pos = kH265NalHeaderSize;
    size_t remaining = length - kH265NalHeaderSize;
    while (remaining > 0) {
      if (remaining < kAggregationSizeField) return false;
      const size_t unit_size = size_t(payload[pos] << 8 | payload[pos + 1]);
      if (unit_size > remaining - kAggregationSizeField) return false;
      // Each two-byte size becomes a three-byte start code, so the output can outgrow the payload:
      // 1000 bytes holding 10 units give 998 + 10 = 1008.
      if (!append_unit(&at, payload + pos + kAggregationSizeField, unit_size)) return false;
      // An empty member has no header byte to read.
      if (unit_size > 0) idr |= IsIdr(NalUnitType(payload[pos + kAggregationSizeField]));
      pos += kAggregationSizeField + unit_size;
      remaining -= kAggregationSizeField + unit_size;
    }
    parsed->kind = kH265Aggregation;
    parsed->data = out;
    parsed->length = uint16_t(at);
  } else if (type == H265FragmentationType) {
    if (length < kH265NalHeaderSize + kH265FuHeaderSize) return false;
    const uint8_t fu_header = payload[2];
    parsed->kind = kH265Fragmentation;
    parsed->start = fu_header & kFuStartBit;
    parsed->end = fu_header & kFuEndBit;
    const uint8_t* piece = payload + kH265NalHeaderSize + kH265FuHeaderSize;
    const size_t piece_length = length - kH265NalHeaderSize - kH265FuHeaderSize;
    if (parsed->start) {
      size_t at = 0;
      if (!append_unit(&at, piece, piece_length)) return false;
      // The type comes from the FU header because the payload header holds 49. Later fragments
      // leave idr false and report a delta frame.
      idr = IsIdr(fu_header & kFuTypeMask);
      parsed->data = out;
      parsed->length = uint16_t(at);
    } else {
      // No start code is added, since one in the middle of a unit would make a decoder see a new
      // unit there.
      parsed->data = piece;
      parsed->length = uint16_t(piece_length);
    }
  } else if (type == kH265PacsiType) {
    LOG(LS_ERROR) << "Error parsing H265 payload; unsupported nal_unit_type";
    return false;
  } else {
    size_t at = 0;
    if (!append_unit(&at, payload, length)) return false;
    parsed->kind = kH265SingleNalu;
    parsed->data = out;
    parsed->length = uint16_t(at);
    idr = IsIdr(type);
  }
  // The payload that starts an IDR picture makes its frame a key frame.
  parsed->frame_type = idr ? kKeyFrame : kDeltaFrame;
  return true;
}

}  // namespace webrtc
