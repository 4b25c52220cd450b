// The video engine's list of supported codecs, rebuilt from the preference
// table starting at the default codec's row, so that the default codec heads
// every offer and answer made from it.
#pragma once

#include <string>
#include <vector>

#include "rtc/kit/media_session.h"

namespace cricket {

struct VideoCodecPref {
  const char* name;
  int payload_type;
  int associated_payload_type;  // -1: none
  int pref;
};

extern const VideoCodecPref VideoCodecPreferenceTable[5];

// What an external encoder factory offers for one codec.
struct ExternalEncoderCodec {
  std::string name;
  int max_width;
  int max_height;
  int max_fps;
};

class WebRtcVideoEngine {
 public:
  // External encoder codecs take payload types from this one on.
  static constexpr int kExternalVideoPayloadTypeBase = 120;

  explicit WebRtcVideoEngine(std::vector<ExternalEncoderCodec> external_encoder_codecs = {});

  bool RebuildCodecList(const VideoCodec& codec);
  bool FindSupportedCodec(const VideoCodec& codec) const;
  VideoEncoderConfig DefaultEncoderSettings() const;
  // The external encoder factory reported a change of its codecs.
  void ResetDefaultCodec();
  // The channel manager's call on the worker thread when a session sets its default.
  bool SetDefaultEncoderConfig(const VideoEncoderConfig& config);

  const std::vector<VideoCodec>& codecs() const { return video_codecs_; }

 private:
  // Row 0 at the width, height and frame rate of the list's first entry.
  VideoCodec FirstRowAtListSize() const;

  std::vector<ExternalEncoderCodec> external_encoder_codecs_;
  std::vector<VideoCodec> video_codecs_;
};

}  // namespace cricket
