/*
 * Checks a codec's settings one by one, logs the first that fails and returns false. RED and
 * ULPFEC leave early on their names; other types go on to the payload type, resolution and bitrate
 * checks.
 */
#include "rtc/vie_codec_impl.h"

#include <cstring>

#include "rtc/kit/logging.h"

namespace webrtc {

namespace {

constexpr unsigned int kMaxCodecWidth = 4096;
constexpr unsigned int kMaxCodecHeight = 3072;
constexpr unsigned int kMinBitrateKbps = 30;

// A case-sensitive prefix match: for "VP8", the name "VP8X" passes and "vp8" does not.
bool NameIs(const VideoCodec& codec, const char* name) {
  return std::strncmp(codec.pl_name, name, std::strlen(name)) == 0;
}

}  // namespace

bool ViECodecImpl::CodecValid(const VideoCodec& video_codec) {
  // RED and ULPFEC are judged by their names alone.
  if (video_codec.codec_type == kVideoCodecRED) {
    // Only the all-lower and all-upper spellings pass, so "Red" is refused.
    if (std::strncmp(video_codec.pl_name, "red", 3) == 0 || std::strncmp(video_codec.pl_name, "RED", 3) == 0)
      return true;
    LOG(LS_ERROR) << "Invalid RED configuration.";
    return false;
  }
  if (video_codec.codec_type == kVideoCodecULPFEC) {
    if (std::strncmp(video_codec.pl_name, "ULPFEC", 6) == 0 || std::strncmp(video_codec.pl_name, "ulpfec", 6) == 0)
      return true;
    LOG(LS_ERROR) << "Invalid ULPFEC configuration.";
    return false;
  }
  const bool name_matches = (video_codec.codec_type == kVideoCodecVP8 && NameIs(video_codec, "VP8")) ||
                            (video_codec.codec_type == kVideoCodecI420 && NameIs(video_codec, "I420")) ||
                            (video_codec.codec_type == kVideoCodecH264 && NameIs(video_codec, "H264")) ||
                            (video_codec.codec_type == VideoCodecTypeH265 && NameIs(video_codec, "H265"));
  // The type is tested again so that a type outside these four, for which name_matches is false as
  // well, is not reported as a mismatch but goes on to the numeric checks.
  if (!name_matches &&
      (video_codec.codec_type == kVideoCodecVP8 || video_codec.codec_type == kVideoCodecI420 ||
       video_codec.codec_type == kVideoCodecH264 || video_codec.codec_type == VideoCodecTypeH265)) {
    LOG(LS_ERROR) << "Codec type and name mismatch.";
    return false;
  }
  // RTP carries the payload type in seven bits, hence the upper bound of 127.
  if (video_codec.pl_type == 0 || video_codec.pl_type > 127) {
    LOG(LS_ERROR) << "Invalif payload type: " << int(video_codec.pl_type);
    return false;
  }
  // Each side has its own inclusive limit: 4096 x 3072 passes, while 3072 x 4096 fails on its
  // height.
  if (video_codec.width > kMaxCodecWidth || video_codec.height > kMaxCodecHeight) {
    LOG(LS_ERROR) << "Invalid codec resolution " << video_codec.width << " x " << video_codec.height;
    return false;
  }
  // The floor is inclusive: 30 passes and 29 fails.
  if (video_codec.start_bitrate < kMinBitrateKbps) {
    LOG(LS_ERROR) << "Invalid start bitrate.";
    return false;
  }
  if (video_codec.min_bitrate < kMinBitrateKbps) {
    LOG(LS_ERROR) << "Invalid min bitrate.";
    return false;
  }
  return true;
}

}  // namespace webrtc
