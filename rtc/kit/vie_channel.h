// A video channel of the kit's video engine, cut down to what one H.265 call
// needs: the coding module's send side (codec database, encoder, RTP sender)
// and receive side (RTP receiver, jitter buffer, decoder), each under its own
// lock. The H.265 set-up and frame delivery are the system's
// (rtc/vie_channel_h265.cc).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rtc/codec_database.h"
#include "rtc/kit/frame_assembler.h"
#include "rtc/kit/rtp_receiver_video.h"
#include "rtc/kit/rtp_sender_video.h"
#include "rtc/kit/video_codec_interface.h"

namespace webrtc {

class ViEChannel : public EncodedImageCallback, public RtpData {
 public:
  // Decoded frames go to the renderer on the decoding thread.
  ViEChannel(uint32_t ssrc, Transport* transport, int number_of_cores, DecodedImageCallback* renderer);

  int InitDefaults();

  // The negotiated send codec; the encoder is rebuilt only when it must be.
  int32_t SetSendCodec(const VideoCodec& send_codec);
  const VideoCodec& send_codec() const { return codec_database_.send_codec(); }

  // Before the first frame: where the RTP sequence numbers start.
  void SetStartSequenceNumber(uint16_t sequence_number);

  // Capture thread: encodes, packetizes and sends one frame.
  void OnCapturedFrame(const I420VideoFrame& video_frame);

  // Worker thread: one RTP packet from the network.
  int32_t ReceivedRTPPacket(const uint8_t* packet, size_t length);
  // Worker thread: one RTCP packet from the network; a key-frame request for
  // this channel's stream makes the next frame a key frame.
  int32_t ReceivedRTCPPacket(const uint8_t* packet, size_t length);

  // Decoding thread: waits up to max_wait_ms for a complete frame and decodes
  // it. The decoder's result, or 1 when no frame came. A negative result asks
  // the sender for a key frame.
  int32_t Decode(int max_wait_ms);

  // EncodedImageCallback: the encoder's output, on the capture thread.
  int32_t Encoded(EncodedImage& encoded_image, const CodecSpecificInfo* codec_specific_info,
                  const RTPFragmentationHeader* fragmentation) override;
  // RtpData: parsed payloads, on the worker thread.
  int32_t OnReceivedPayloadData(const uint8_t* payload_data, uint16_t payload_size,
                                const WebRtcRTPHeader* rtp_header) override;

 private:
  int32_t RegisterSendPayload(const VideoCodec& codec);
  // The coding module's frame types for the next frame: key when asked for.
  std::vector<FrameType> NextFrameTypes();
  void RequestKeyFrame();

  const uint32_t ssrc_;
  Transport* transport_;
  const int number_of_cores_;
  DecodedImageCallback* renderer_;
  std::atomic<bool> key_frame_requested_{false};
  std::atomic<uint32_t> remote_ssrc_{0};

  std::mutex send_crit_;
  RTPSender rtp_sender_;
  RTPSenderVideo sender_video_;
  std::unique_ptr<RtpPayloadRecord> send_payload_;
  CodecDatabase codec_database_;

  RTPReceiverVideo receiver_;
  FrameAssembler jitter_buffer_;
  std::mutex receive_crit_;
  CodecDatabase receive_codecs_;
};

}  // namespace webrtc
