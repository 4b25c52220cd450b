// The coding module's jitter buffer, as far as frame assembly goes: packets of
// one RTP timestamp are joined in sequence-number order into a frame once the
// frame's first packet, its marker packet and every packet between have come.
// A frame that is overtaken by a later complete one is dropped, and the next
// frame handed out says that frames are missing; so does a frame whose first
// packet does not follow the last one handed out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rtc/kit/media_packet.h"

namespace webrtc {

class FrameAssembler {
 public:
  void InsertPacket(const MediaPacket& packet);

  // The oldest complete frame, waiting up to max_wait_ms for one; null when
  // none is complete in time.
  std::unique_ptr<EncodedFrame> NextCompleteFrame(int max_wait_ms);

 private:
  struct PendingFrame {
    uint32_t timestamp;
    std::vector<MediaPacket> packets;  // in sequence-number order
  };
  bool IsComplete(const PendingFrame& frame) const;
  std::unique_ptr<EncodedFrame> Assemble(PendingFrame& frame);

  // Frames waiting for packets, at most this many; older ones are given up.
  static constexpr size_t kMaxPendingFrames = 16;
  // A frame that grows beyond this many packets without completing is given up.
  static constexpr size_t kMaxPacketsPerFrame = 4096;

  std::mutex mutex_;
  std::condition_variable frame_ready_;
  std::vector<PendingFrame> pending_;  // oldest first
  bool have_last_decodable_ = false;
  uint32_t last_decodable_timestamp_ = 0;
  uint16_t last_sequence_number_ = 0;  // of the last packet handed out
  bool frames_dropped_ = false;
};

}  // namespace webrtc
