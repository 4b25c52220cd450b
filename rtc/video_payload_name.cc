/*
 * Turns a payload name into a codec type and builds the payload record. The record takes its type
 * from the caller, so name and type must be matched before the call.
 */
#include "rtc/video_payload_name.h"

#include <strings.h>

#include <cstring>

namespace webrtc {

RtpVideoCodecTypes VideoTypeOfPayloadName(const char* payload_name) {
  // Only the prefix counts, so "vp8x" is VP8 too.
  if (strncasecmp(payload_name, "VP8", 3) == 0) return kRtpVideoVp8;
  if (strncasecmp(payload_name, "H264", 4) == 0) return kRtpVideoH264;
  if (strncasecmp(payload_name, "H265", 4) == 0) return RtpVideoTypeH265;
  return kRtpVideoGeneric;
}

std::unique_ptr<RtpPayloadRecord> VideoPayloadRecord(const char* payload_name, RtpVideoCodecTypes video_type,
                                                     uint32_t max_rate) {
  auto record = std::make_unique<RtpPayloadRecord>();
  std::strncpy(record->name, payload_name, kPayloadNameSize - 1);
  record->audio = false;
  record->video_codec_type = video_type;
  record->max_rate = max_rate;
  return record;
}

}  // namespace webrtc
