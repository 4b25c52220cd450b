// Key-frame requests on the call's own path: the picture loss indication a
// receiver sends, and which RTCP packets a sender takes as a request.
#include "rtc/kit/rtcp_feedback.h"

#include <gtest/gtest.h>

#include <vector>

namespace webrtc {
namespace {

TEST(RtcpFeedback, PictureLossIndicationBytes) {
  EXPECT_EQ(BuildPictureLossIndication(0x0A0B0C0D, 0x01020304),
            (std::vector<uint8_t>{0x81, 206, 0, 2, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03, 0x04}));
}

TEST(RtcpFeedback, WhichPacketsAskForAKeyFrame) {
  const std::vector<uint8_t> pli = BuildPictureLossIndication(0xB, 0xA);
  std::vector<uint8_t> compound = {0x80, 200, 0, 1, 0, 0, 0, 0xB};  // a short sender report first
  compound.insert(compound.end(), pli.begin(), pli.end());
  const struct {
    const char* name;
    std::vector<uint8_t> packet;
    bool rtcp, request;
  } cases[] = {
      {"PictureLoss", pli, true, true},
      {"PictureLossForAnotherStream", BuildPictureLossIndication(0xB, 0xC), true, false},
      {"BehindAnotherReport", compound, true, true},
      {"FullIntraRequest", {0x84, 206, 0, 4, 0, 0, 0, 0xB, 0, 0, 0, 0, 0, 0, 0, 0xA, 7, 0, 0, 0}, true, true},
      {"FullIntraRequestForAnotherStream",
       {0x84, 206, 0, 4, 0, 0, 0, 0xB, 0, 0, 0, 0, 0, 0, 0, 0xC, 7, 0, 0, 0},
       true,
       false},
      {"LengthPastTheEnd", {0x81, 206, 0, 9, 0, 0, 0, 0xB, 0, 0, 0, 0xA}, true, false},
      {"TooShortForFeedback", {0x81, 206, 0, 1, 0, 0, 0, 0xB}, true, false},
      {"Truncated", {0x81, 206}, false, false},
      {"RtpPacket", {0x80, 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA, 0x40, 0x01}, false, false},
      {"RtpWithMarker", {0x80, 0x80 | 125, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA, 0x40, 0x01}, false, false},
  };
  for (const auto& c : cases) {
    // A heap copy of exactly the packet, so that reads past it show under ASan.
    std::vector<uint8_t> packet(c.packet);
    EXPECT_EQ(IsRtcpPacket(packet.data(), packet.size()), c.rtcp) << c.name;
    EXPECT_EQ(RequestsKeyFrame(packet.data(), packet.size(), 0xA), c.request) << c.name;
  }
}

}  // namespace
}  // namespace webrtc
