// The kit's video encoder and decoder interfaces, their callbacks and the
// codec-specific info that travels with each encoded frame.
#pragma once

#include <cstdint>
#include <vector>

#include "rtc/kit/common_types.h"
#include "rtc/kit/encoded_image.h"
#include "rtc/kit/i420_frame.h"

namespace webrtc {

struct CodecSpecificInfoVP8 {
  bool has_received_sli;
  uint8_t picture_id_sli;
  bool has_received_rpsi;
  uint64_t picture_id_rpsi;
  int16_t picture_id;
  bool non_reference;
  uint8_t simulcast_idx;
  uint8_t temporal_idx;
  bool layer_sync;
  int tl0_pic_idx;
  int8_t key_idx;
};

// On the receive side EncodedFrame fills picture_id, non_reference and layer_sync from the packet
// header's kind, start and end, so there they do not hold what their names say.
struct H265CodecSpecificInfo {
  int32_t picture_id;  // -1: not used
  bool non_reference;
  bool layer_sync;
  uint8_t simulcast_idx;
};

// The members share storage, and nothing in the union itself records which one was written last.
union CodecSpecificInfoUnion {
  CodecSpecificInfoVP8 VP8;
  H265CodecSpecificInfo H265;
};

// codec_type tells which union member is valid, so set the two together and check it before
// reading codec_specific.
struct CodecSpecificInfo {
  VideoCodecType codec_type;
  CodecSpecificInfoUnion codec_specific;
};

class EncodedImageCallback {
 public:
  virtual ~EncodedImageCallback() = default;
  // ViEChannel's implementation runs inside Encode with the send lock held. It must not lock that
  // mutex again, because std::mutex is not recursive.
  virtual int32_t Encoded(EncodedImage& encoded_image, const CodecSpecificInfo* codec_specific_info,
                          const RTPFragmentationHeader* fragmentation) = 0;
};

class DecodedImageCallback {
 public:
  virtual ~DecodedImageCallback() = default;
  // A call made from inside Decode runs with ViEChannel's receive lock held, so a slow renderer
  // also holds up the next decode.
  virtual int32_t Decoded(I420VideoFrame& decoded_image) = 0;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  virtual int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                             uint32_t max_payload_size) = 0;
  virtual int32_t Encode(const I420VideoFrame& input_image, const CodecSpecificInfo* codec_specific_info,
                         const std::vector<FrameType>* frame_types) = 0;
  virtual int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t SetChannelParameters(uint32_t packet_loss, int rtt) = 0;
  virtual int32_t SetRates(uint32_t new_bitrate_kbit, uint32_t frame_rate) = 0;
  virtual int32_t SetPeriodicKeyFrames(bool enable) = 0;
  virtual int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) = 0;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  virtual int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) = 0;
  // ViEChannel passes a null fragmentation, and a null codec_specific_info when the frame carries
  // none, so an implementation must accept both. A negative result makes the channel ask the far
  // end for a key frame.
  virtual int32_t Decode(const EncodedImage& input_image, bool missing_frames,
                         const RTPFragmentationHeader* fragmentation,
                         const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) = 0;
  virtual int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t Reset() = 0;
  virtual int32_t SetCodecConfigParameters(const uint8_t* buffer, int32_t size) = 0;
  virtual VideoDecoder* Copy() = 0;
};

}  // namespace webrtc
