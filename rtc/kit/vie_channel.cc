/*
 * Joins the sending and receiving halves of a video call. Encoder output comes back through a
 * callback and goes straight to the RTP sender; incoming packets pass through the receiver into
 * the jitter buffer, from which the decoding thread pulls complete frames. RTCP links the two
 * ends: a failed decode asks the far end for a key frame, and a request from the far end sets a
 * flag that the next choice of frame type consumes.
 */
#include "rtc/kit/vie_channel.h"

#include "rtc/kit/rtcp_feedback.h"
#include "rtc/rtp_video_header_h265.h"

namespace webrtc {

// sender_video_ is given a pointer to rtp_sender_, which must stay declared before it. receiver_
// gets this while jitter_buffer_ is not yet built, so nothing may be delivered through it during
// construction.
ViEChannel::ViEChannel(uint32_t ssrc, Transport* transport, int number_of_cores, DecodedImageCallback* renderer)
    : ssrc_(ssrc),
      transport_(transport),
      number_of_cores_(number_of_cores),
      renderer_(renderer),
      rtp_sender_(ssrc, transport),
      sender_video_(&rtp_sender_),
      receiver_(this) {}

int32_t ViEChannel::RegisterSendPayload(const VideoCodec& codec) {
  return sender_video_.RegisterPayloadType(codec.pl_name, int8_t(codec.pl_type), codec.max_bitrate, &send_payload_);
}

int32_t ViEChannel::SetSendCodec(const VideoCodec& send_codec) {
  std::lock_guard<std::mutex> lock(send_crit_);
  // Registration comes first, so if it fails the codec database keeps its current send codec.
  if (RegisterSendPayload(send_codec) != 0) return -1;
  return codec_database_.SetSendCodec(send_codec, number_of_cores_, uint32_t(rtp_sender_.MaxPayloadLength()), this);
}

void ViEChannel::SetStartSequenceNumber(uint16_t sequence_number) {
  std::lock_guard<std::mutex> lock(send_crit_);
  rtp_sender_.SetSequenceNumber(sequence_number);
}

int32_t ViEChannel::Encoded(EncodedImage& encoded_image, const CodecSpecificInfo* codec_specific_info,
                            const RTPFragmentationHeader* fragmentation) {
  // Called from inside Encode, which holds the send lock.
  RTPVideoHeader video_header;
  RTPVideoHeader* rtp_video_header = &video_header;
  // The call receives the pointer's address and so can clear it; a null afterwards sends the frame
  // as generic, without a codec header.
  CopyCodecInfoToRtpHeader(codec_specific_info, &rtp_video_header);
  const RtpVideoCodecTypes video_type = rtp_video_header ? rtp_video_header->codec : kRtpVideoGeneric;
  return sender_video_.SendEncodedFrame(video_type, encoded_image.frame_type,
                                        int8_t(codec_database_.send_codec().pl_type), encoded_image.timestamp,
                                        encoded_image.capture_time_ms, encoded_image.buffer, encoded_image.length,
                                        fragmentation, rtp_video_header ? &rtp_video_header->codec_header : nullptr);
}

int32_t ViEChannel::ReceivedRTPPacket(const uint8_t* packet, size_t length) {
  return receiver_.ReceivePacket(packet, length);
}

int32_t ViEChannel::ReceivedRTCPPacket(const uint8_t* packet, size_t length) {
  if (RequestsKeyFrame(packet, length, ssrc_)) key_frame_requested_ = true;
  return 0;
}

int32_t ViEChannel::OnReceivedPayloadData(const uint8_t* payload_data, uint16_t payload_size,
                                          const WebRtcRTPHeader* rtp_header) {
  // Kept so that RequestKeyFrame can name the stream it asks about; atomic because the worker
  // thread writes it and the decoding thread reads it.
  remote_ssrc_ = rtp_header->header.ssrc;
  jitter_buffer_.InsertPacket(MediaPacket(payload_data, payload_size, *rtp_header));
  return 0;
}

std::vector<FrameType> ViEChannel::NextFrameTypes() {
  // exchange reads and clears in one step. With a separate load and store, a request arriving
  // between them would be lost.
  return {key_frame_requested_.exchange(false) ? kKeyFrame : kDeltaFrame};
}

void ViEChannel::RequestKeyFrame() {
  const std::vector<uint8_t> request = BuildPictureLossIndication(ssrc_, remote_ssrc_);
  if (transport_) transport_->SendRtcp(request.data(), request.size());
}

int32_t ViEChannel::Decode(int max_wait_ms) {
  // The wait comes before the lock, so receive_crit_ is not held while no frame is ready.
  std::unique_ptr<EncodedFrame> frame = jitter_buffer_.NextCompleteFrame(max_wait_ms);
  if (!frame) return WEBRTC_VIDEO_CODEC_NO_OUTPUT;
  std::lock_guard<std::mutex> lock(receive_crit_);
  VideoDecoder* decoder = receive_codecs_.DecoderForPayloadType(frame->payload_type, renderer_);
  if (!decoder) return WEBRTC_VIDEO_CODEC_ERROR;
  const int32_t result = decoder->Decode(frame->image, frame->missing_frames, nullptr,
                                        frame->codec_info_set ? &frame->codec_specific_info : nullptr,
                                        frame->render_time_ms);
  if (result < 0) RequestKeyFrame();
  return result;
}

}  // namespace webrtc
