#include "rtc/kit/frame_assembler.h"

#include <algorithm>
#include <chrono>

namespace webrtc {

namespace {

// RTP timestamps and sequence numbers wrap; the newer of two is the one less
// than half the range ahead.
bool IsNewerTimestamp(uint32_t a, uint32_t b) { return a != b && uint32_t(a - b) < 0x80000000u; }
bool IsNewerSequenceNumber(uint16_t a, uint16_t b) { return a != b && uint16_t(a - b) < 0x8000u; }

}  // namespace

void FrameAssembler::InsertPacket(const MediaPacket& packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (have_last_decodable_ && !IsNewerTimestamp(packet.timestamp, last_decodable_timestamp_)) return;
  auto frame = std::find_if(pending_.begin(), pending_.end(),
                            [&](const PendingFrame& f) { return f.timestamp == packet.timestamp; });
  if (frame == pending_.end()) {
    auto at = std::find_if(pending_.begin(), pending_.end(),
                           [&](const PendingFrame& f) { return IsNewerTimestamp(f.timestamp, packet.timestamp); });
    frame = pending_.insert(at, PendingFrame{packet.timestamp, {}});
  }
  auto& packets = frame->packets;
  auto at = std::find_if(packets.begin(), packets.end(), [&](const MediaPacket& p) {
    return !IsNewerSequenceNumber(packet.sequence_number, p.sequence_number);
  });
  if (at != packets.end() && at->sequence_number == packet.sequence_number) return;  // duplicate
  packets.insert(at, packet);
  if (packets.size() > kMaxPacketsPerFrame) {
    pending_.erase(frame);
    frames_dropped_ = true;
    return;
  }
  if (pending_.size() > kMaxPendingFrames) {
    pending_.erase(pending_.begin());
    frames_dropped_ = true;
  }
  frame_ready_.notify_one();
}

bool FrameAssembler::IsComplete(const PendingFrame& frame) const {
  const auto& packets = frame.packets;
  if (packets.empty() || !packets.front().is_first_packet || !packets.back().marker_bit) return false;
  for (size_t i = 1; i < packets.size(); i++)
    if (uint16_t(packets[i - 1].sequence_number + 1) != packets[i].sequence_number) return false;
  return true;
}

std::unique_ptr<EncodedFrame> FrameAssembler::Assemble(PendingFrame& pending) {
  auto frame = std::make_unique<EncodedFrame>();
  for (const MediaPacket& packet : pending.packets) {
    frame->data.insert(frame->data.end(), packet.data.begin(), packet.data.end());
    frame->TakeCodecInfoFromRtpHeader(packet);
  }
  const MediaPacket& first = pending.packets.front();
  frame->payload_type = first.payload_type;
  frame->image.timestamp = pending.timestamp;
  // The packet that makes a frame a key frame need not be its first (parameter
  // sets may come ahead of the picture).
  const bool key = std::any_of(pending.packets.begin(), pending.packets.end(),
                               [](const MediaPacket& p) { return p.frame_type == kKeyFrame; });
  frame->image.frame_type = key ? kKeyFrame : first.frame_type;
  frame->image.buffer = frame->data.empty() ? nullptr : frame->data.data();
  frame->image.length = frame->data.size();
  frame->image.size = frame->data.size();
  frame->image.complete_frame = true;
  frame->image.encoded_width = first.video_header.width;
  frame->image.encoded_height = first.video_header.height;
  return frame;
}

std::unique_ptr<EncodedFrame> FrameAssembler::NextCompleteFrame(int max_wait_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto complete = pending_.end();
  frame_ready_.wait_for(lock, std::chrono::milliseconds(max_wait_ms), [&] {
    complete = std::find_if(pending_.begin(), pending_.end(), [&](const PendingFrame& f) { return IsComplete(f); });
    return complete != pending_.end();
  });
  if (complete == pending_.end()) return nullptr;
  if (complete != pending_.begin()) frames_dropped_ = true;
  // A frame lost with all its packets leaves only a gap in the sequence numbers.
  if (have_last_decodable_ && complete->packets.front().sequence_number != uint16_t(last_sequence_number_ + 1))
    frames_dropped_ = true;
  std::unique_ptr<EncodedFrame> frame = Assemble(*complete);
  frame->missing_frames = frames_dropped_;
  frames_dropped_ = false;
  have_last_decodable_ = true;
  last_decodable_timestamp_ = complete->timestamp;
  last_sequence_number_ = complete->packets.back().sequence_number;
  pending_.erase(pending_.begin(), complete + 1);
  return frame;
}

}  // namespace webrtc
