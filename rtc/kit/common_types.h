// Result codes, codec types and the codec settings record of the real-time kit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

enum VideoCodecResult {
  WEBRTC_VIDEO_CODEC_OK = 0,
  WEBRTC_VIDEO_CODEC_NO_OUTPUT = 1,
  WEBRTC_VIDEO_CODEC_ERROR = -1,
  WEBRTC_VIDEO_CODEC_MEMORY = -3,
  WEBRTC_VIDEO_CODEC_ERR_PARAMETER = -4,
  WEBRTC_VIDEO_CODEC_UNINITIALIZED = -7,
};

enum VideoCodecType {
  kVideoCodecVP8 = 0,
  kVideoCodecH264 = 1,
  kVideoCodecI420 = 2,
  kVideoCodecRED = 3,
  kVideoCodecULPFEC = 4,
  kVideoCodecGeneric = 5,
  VideoCodecTypeH265 = 6,
  kVideoCodecUnknown = 7,
};

enum RtpVideoCodecTypes {
  kRtpVideoNone = 0,
  kRtpVideoGeneric = 1,
  kRtpVideoVp8 = 2,
  kRtpVideoH264 = 3,
  RtpVideoTypeH265 = 4,
};

enum FrameType { kKeyFrame = 3, kDeltaFrame = 4 };

enum VideoCodecMode { kRealtimeVideo = 0, kScreensharing = 1 };

constexpr int kPayloadNameSize = 32;  // 31 characters and the terminator
constexpr int kMaxSimulcastStreams = 4;

struct VideoCodecVP8 {
  bool picture_loss_indication_on;
  bool feedback_mode_on;
  int complexity;
  bool denoising_on;
  bool error_concealment_on;
  bool automatic_resize_on;
  bool frame_dropping_on;
  int key_frame_interval;
};

struct VideoCodecH264 {
  int profile;
  bool frame_dropping_on;
  int key_frame_interval;
};

// The H.265 encoder takes no settings; the record keeps one byte for them.
struct VideoCodecH265 {
  uint8_t reserved;
};

union VideoCodecUnion {
  VideoCodecVP8 VP8;
  VideoCodecH264 H264;
  VideoCodecH265 H265;
};

struct SimulcastStream {
  uint16_t width;
  uint16_t height;
  uint8_t number_of_temporal_layers;
  unsigned int max_bitrate;
  unsigned int target_bitrate;
  unsigned int min_bitrate;
  unsigned int qp_max;
};

// Kit-specific tuning that travels with a send codec; compared by identity.
struct CodecExtraOptions;

struct VideoCodec {
  VideoCodecType codec_type;
  char pl_name[kPayloadNameSize];
  unsigned char pl_type;
  unsigned short width;
  unsigned short height;
  unsigned int start_bitrate;  // kbit/s
  unsigned int max_bitrate;
  unsigned int min_bitrate;
  unsigned int target_bitrate;
  unsigned char max_framerate;
  VideoCodecUnion codec_specific;
  unsigned int qp_max;
  unsigned char number_of_simulcast_streams;
  SimulcastStream simulcast_stream[kMaxSimulcastStreams];
  VideoCodecMode mode;
  const CodecExtraOptions* extra_options;
};

}  // namespace webrtc
