/*
 * Keeps the list of video codecs as a tail of the fixed preference table followed by external
 * encoder codecs whose names are not yet in it. The constructor, the reset and the setting of a
 * new default all go through RebuildCodecList, which first asks FindSupportedCodec and then looks
 * for the exact table row. A refused codec leaves the previous list in place. Nothing here takes a
 * lock, so changes to the list and reads through codecs() must be kept apart by the callers.
 */
#include "rtc/webrtc_video_engine.h"

#include <strings.h>

#include <algorithm>

#include "rtc/kit/logging.h"

namespace cricket {

// Row order decides what a default keeps: the list runs from its row to the end, so VP8 as default
// drops H265. The 100 in the rtx row is VP8's payload type, and the two must change together.
const VideoCodecPref VideoCodecPreferenceTable[5] = {
    {"H265", 125, -1, 0}, {"VP8", 100, -1, 1}, {"red", 116, -1, 2}, {"ulpfec", 117, -1, 3}, {"rtx", 96, 100, 4},
};

namespace {

constexpr int kNumPrefs = int(sizeof VideoCodecPreferenceTable / sizeof VideoCodecPreferenceTable[0]);
constexpr int kDefaultVideoMaxWidth = 640;
constexpr int kDefaultVideoMaxHeight = 400;
constexpr int kDefaultVideoMaxFramerate = 30;
constexpr int kMaxStaticPayloadType = 95;

// What lets a receiver of H.265 ask for a key frame after a loss.
void AddKeyFrameRequestFeedbackParams(VideoCodec* codec) {
  codec->feedback_params.push_back({"ccm", "fir"});
  codec->feedback_params.push_back({"nack", "pli"});
}

void AddDefaultFeedbackParams(VideoCodec* codec) {
  codec->feedback_params.push_back({"ccm", "fir"});
  codec->feedback_params.push_back({"nack", ""});
  codec->feedback_params.push_back({"nack", "pli"});
  codec->feedback_params.push_back({"goog-remb", ""});
}

}  // namespace

WebRtcVideoEngine::WebRtcVideoEngine(std::vector<ExternalEncoderCodec> external_encoder_codecs)
    : external_encoder_codecs_(std::move(external_encoder_codecs)) {
  // Row 0 as the default puts the whole table in the first list, at 640 x 400 and 30 frames per
  // second.
  const VideoCodec default_codec(VideoCodecPreferenceTable[0].payload_type, VideoCodecPreferenceTable[0].name,
                                 kDefaultVideoMaxWidth, kDefaultVideoMaxHeight, kDefaultVideoMaxFramerate, 0);
  if (!RebuildCodecList(default_codec)) LOG(LS_ERROR) << "Failed to initialize list of supported codec types";
}

bool WebRtcVideoEngine::FindSupportedCodec(const VideoCodec& codec) const {
  const auto matches = [&](int payload_type, const std::string& name) {
    // Above 95 the number is ignored and the name decides, without regard to case: id 125 named
    // "vp8" matches the VP8 row. Up to 95 only the number counts.
    if (codec.id > kMaxStaticPayloadType) return strcasecmp(name.c_str(), codec.name.c_str()) == 0;
    return payload_type == codec.id;
  };
  for (size_t i = 0; i < external_encoder_codecs_.size(); i++)
    if (matches(kExternalVideoPayloadTypeBase + int(i), external_encoder_codecs_[i].name)) return true;
  for (const VideoCodecPref& pref : VideoCodecPreferenceTable)
    if (matches(pref.payload_type, pref.name)) return true;
  return false;
}

bool WebRtcVideoEngine::RebuildCodecList(const VideoCodec& in_codec) {
  if (!FindSupportedCodec(in_codec)) return false;
  // The list starts at the row that carries the default's name as written; a
  // name in another letter case would leave a list without any of them.
  int first = 0;
  while (first < kNumPrefs && in_codec.name != VideoCodecPreferenceTable[first].name) first++;
  // An external codec's name can pass the support check and still end here, since only table rows
  // can head the list.
  if (first == kNumPrefs) {
    LOG(LS_WARNING) << "No video codec is named " << in_codec.name << "; the codec list is kept";
    return false;
  }
  // Clearing waits until both checks have passed. in_codec is still read below, so it must not
  // refer to an entry of video_codecs_.
  video_codecs_.clear();
  for (int i = first; i < kNumPrefs; i++) {
    // Preferences fall towards the end of the table: H265 gets 5 and rtx 1, whichever row the list
    // starts at.
    const VideoCodecPref& pref = VideoCodecPreferenceTable[i];
    VideoCodec codec(pref.payload_type, pref.name, in_codec.width, in_codec.height, in_codec.framerate,
                     kNumPrefs - i);
    if (strcasecmp(pref.name, "VP8") == 0) AddDefaultFeedbackParams(&codec);
    if (strcasecmp(pref.name, "H265") == 0) AddKeyFrameRequestFeedbackParams(&codec);
    if (pref.associated_payload_type != -1)
      codec.params["apt"] = std::to_string(pref.associated_payload_type);
    video_codecs_.push_back(codec);
  }
  // The index counts skipped codecs too, so payload types stay tied to the position, as
  // FindSupportedCodec expects: the second external codec gets 121 even if the first is already
  // listed. Preferences 0, -1 and so on rank below the table rows.
  for (size_t i = 0; i < external_encoder_codecs_.size(); i++) {
    const ExternalEncoderCodec& external = external_encoder_codecs_[i];
    const bool listed = std::any_of(video_codecs_.begin(), video_codecs_.end(),
                                    [&](const VideoCodec& c) { return c.name == external.name; });
    if (listed) continue;
    VideoCodec codec(kExternalVideoPayloadTypeBase + int(i), external.name, external.max_width,
                     external.max_height, external.max_fps, -int(i));
    AddDefaultFeedbackParams(&codec);
    video_codecs_.push_back(codec);
  }
  return true;
}

VideoCodec WebRtcVideoEngine::FirstRowAtListSize() const {
  // A default named in another letter case than its row leaves the list empty.
  const VideoCodec fallback(0, "", kDefaultVideoMaxWidth, kDefaultVideoMaxHeight, kDefaultVideoMaxFramerate, 0);
  const VideoCodec& first = video_codecs_.empty() ? fallback : video_codecs_.front();
  // The result is a copy, so RebuildCodecList can clear the list while reading it.
  return VideoCodec(VideoCodecPreferenceTable[0].payload_type, VideoCodecPreferenceTable[0].name, first.width,
                    first.height, first.framerate, 0);
}

VideoEncoderConfig WebRtcVideoEngine::DefaultEncoderSettings() const {
  VideoEncoderConfig config;
  config.max_codec = FirstRowAtListSize();
  return config;
}

void WebRtcVideoEngine::ResetDefaultCodec() {
  // Row 0 heads the list again, but the size and frame rate of the present first entry are kept.
  if (!RebuildCodecList(FirstRowAtListSize()))
    LOG(LS_ERROR) << "Failed to initialize list of supported codec types";
}

bool WebRtcVideoEngine::SetDefaultEncoderConfig(const VideoEncoderConfig& config) {
  if (!RebuildCodecList(config.max_codec)) {
    LOG(LS_ERROR) << "Failed to RebuildCodecList";
    return false;
  }
  return true;
}

}  // namespace cricket
