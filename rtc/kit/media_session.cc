#include "rtc/kit/media_session.h"

#include <strings.h>

#include <sstream>

namespace cricket {

namespace {

// Dynamic payload types name their codec; static ones are the number.
constexpr int kMaxStaticPayloadType = 95;

}  // namespace

bool VideoCodec::Matches(const VideoCodec& other) const {
  if (id > kMaxStaticPayloadType || other.id > kMaxStaticPayloadType)
    return strcasecmp(name.c_str(), other.name.c_str()) == 0;
  return id == other.id;
}

std::string VideoContentDescription::ToSdp() const {
  std::ostringstream sdp;
  sdp << "m=video 1 RTP/SAVPF";
  for (const VideoCodec& codec : codecs) sdp << ' ' << codec.id;
  sdp << "\r\n";
  for (const VideoCodec& codec : codecs) {
    sdp << "a=rtpmap:" << codec.id << ' ' << codec.name << '/' << codec.clockrate << "\r\n";
    for (const FeedbackParam& feedback : codec.feedback_params) {
      sdp << "a=rtcp-fb:" << codec.id << ' ' << feedback.id;
      if (!feedback.param.empty()) sdp << ' ' << feedback.param;
      sdp << "\r\n";
    }
    for (const auto& param : codec.params) sdp << "a=fmtp:" << codec.id << ' ' << param.first << '=' << param.second << "\r\n";
  }
  return sdp.str();
}

VideoContentDescription MediaSessionDescriptionFactory::CreateOffer() const {
  return VideoContentDescription{video_codecs_};
}

VideoContentDescription MediaSessionDescriptionFactory::CreateAnswer(const VideoContentDescription& offer) const {
  VideoContentDescription answer;
  for (const VideoCodec& offered : offer.codecs) {
    for (const VideoCodec& local : video_codecs_) {
      if (!local.Matches(offered)) continue;
      VideoCodec negotiated = local;
      negotiated.id = offered.id;
      answer.codecs.push_back(negotiated);
      break;
    }
  }
  return answer;
}

}  // namespace cricket
