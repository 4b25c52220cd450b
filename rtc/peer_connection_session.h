// Session set-up of a peer connection, as far as the video codec list goes:
// the media constraint "vorlanEnableH265Codec" makes H.265 the default video
// codec, which then heads the list that offers and answers are made from.
#pragma once

#include <memory>

#include "rtc/kit/media_constraints.h"
#include "rtc/kit/media_session.h"
#include "rtc/webrtc_video_engine.h"

namespace webrtc {

constexpr char kVorlanEnableH265Codec[] = "vorlanEnableH265Codec";

// The session's default video codec: H.265 when the constraint was found with
// a boolean value (whichever), else VP8; 3840 × 2160 at 30 frames per second.
cricket::VideoCodec DefaultVideoCodecFromConstraints(const MediaConstraints* constraints);

class PeerConnectionSession {
 public:
  explicit PeerConnectionSession(cricket::WebRtcVideoEngine* video_engine) : video_engine_(video_engine) {}

  bool Initialize(const MediaConstraints* constraints);

  const cricket::MediaSessionDescriptionFactory* session_desc_factory() const { return factory_.get(); }

 private:
  cricket::WebRtcVideoEngine* video_engine_;
  std::unique_ptr<cricket::MediaSessionDescriptionFactory> factory_;
};

}  // namespace webrtc
