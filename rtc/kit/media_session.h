// The kit's media-engine codec record and the video part of its offer/answer:
// a description lists codecs; an answer keeps the offered codecs that the
// answerer supports, in the offer's order and with the offer's payload types.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cricket {

struct FeedbackParam {
  std::string id;
  std::string param;
  bool operator==(const FeedbackParam& other) const { return id == other.id && param == other.param; }
};

struct VideoCodec {
  VideoCodec() = default;
  VideoCodec(int payload_type, const std::string& codec_name, int max_width, int max_height, int max_framerate,
             int codec_preference)
      : id(payload_type),
        name(codec_name),
        width(max_width),
        height(max_height),
        framerate(max_framerate),
        preference(codec_preference) {}

  static constexpr int kVideoCodecClockrate = 90000;

  int id = 0;
  std::string name;
  int clockrate = kVideoCodecClockrate;
  int width = 0;
  int height = 0;
  int framerate = 0;
  int preference = 0;
  std::vector<FeedbackParam> feedback_params;
  std::map<std::string, std::string> params;

  bool Matches(const VideoCodec& other) const;
};

// An encoder configuration handed to the engine as its default.
struct VideoEncoderConfig {
  VideoCodec max_codec;
  int num_threads = -1;
  int cpu_profile = -1;
};

// The video section of a session description.
struct VideoContentDescription {
  std::vector<VideoCodec> codecs;
  // SDP lines of the section: m=, a=rtpmap, a=rtcp-fb and a=fmtp.
  std::string ToSdp() const;
};

class MediaSessionDescriptionFactory {
 public:
  explicit MediaSessionDescriptionFactory(std::vector<VideoCodec> video_codecs)
      : video_codecs_(std::move(video_codecs)) {}

  VideoContentDescription CreateOffer() const;
  VideoContentDescription CreateAnswer(const VideoContentDescription& offer) const;

 private:
  std::vector<VideoCodec> video_codecs_;
};

}  // namespace cricket
