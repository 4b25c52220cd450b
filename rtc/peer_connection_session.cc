#include "rtc/peer_connection_session.h"

namespace webrtc {

namespace {

constexpr int kDefaultVideoWidth = 3840;
constexpr int kDefaultVideoHeight = 2160;
constexpr int kDefaultVideoFramerate = 30;
constexpr int kDefaultVideoPreference = 1;

}  // namespace

cricket::VideoCodec DefaultVideoCodecFromConstraints(const MediaConstraints* constraints) {
  // As with the neighbouring bit-rate constraints, finding a boolean value is
  // what counts, not the value itself.
  bool value = false;
  const bool h265 = FindConstraint(constraints, kVorlanEnableH265Codec, &value);
  return cricket::VideoCodec(h265 ? 125 : 100, h265 ? "H265" : "VP8", kDefaultVideoWidth, kDefaultVideoHeight,
                             kDefaultVideoFramerate, kDefaultVideoPreference);
}

bool PeerConnectionSession::Initialize(const MediaConstraints* constraints) {
  cricket::VideoEncoderConfig config;
  config.max_codec = DefaultVideoCodecFromConstraints(constraints);
  // The channel manager hands the configuration to the engine on its worker
  // thread; the stand-in session calls the engine directly.
  video_engine_->SetDefaultEncoderConfig(config);
  factory_ = std::make_unique<cricket::MediaSessionDescriptionFactory>(video_engine_->codecs());
  return true;
}

}  // namespace webrtc
