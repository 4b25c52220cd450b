// Default-codec negotiation: the media constraint puts H.265 at the head of
// the codec list that a session offers and answers with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtc/kit/logging.h"
#include "rtc/peer_connection_session.h"

namespace webrtc {
namespace {

// Checks which video codecs a session offers and answers with, in what order and with what
// feedback, depending on one media constraint. A test builds an engine, puts a session on top of
// it and calls Initialize before it asks the description factory for an offer or answer.
// Initialize also changes the engine's own list, so the later tests can read the outcome from the
// engine directly. Names turns each codec into its id and name, so one vector comparison covers
// payload types, names and order.
std::vector<std::string> Names(const std::vector<cricket::VideoCodec>& codecs) {
  std::vector<std::string> names;
  for (const auto& codec : codecs) names.push_back(std::to_string(codec.id) + " " + codec.name);
  return names;
}

// The two lists differ only in the leading H.265 entry; the other codecs keep their order and
// payload types.
const std::vector<std::string> kWithH265 = {"125 H265", "100 VP8", "116 red", "117 ulpfec", "96 rtx"};
const std::vector<std::string> kWithoutH265 = {"100 VP8", "116 red", "117 ulpfec", "96 rtx"};

// The first brace group of the constraints holds the mandatory ones and the second the optional
// ones. The name becomes part of the test name.
struct ConstraintCase {
  const char* name;
  MediaConstraints constraints;
  std::vector<std::string> offer;
};

class NegotiationTest : public testing::TestWithParam<ConstraintCase> {};

TEST_P(NegotiationTest, OfferedCodecs) {
  // The session keeps using the engine through the pointer it gets, so the engine is declared
  // first and destroyed last.
  cricket::WebRtcVideoEngine engine;
  PeerConnectionSession session(&engine);
  ASSERT_TRUE(session.Initialize(&GetParam().constraints));
  EXPECT_EQ(Names(session.session_desc_factory()->CreateOffer().codecs), GetParam().offer);
}

// The rows show that the constraint counts when its value reads as a boolean: true and false both
// give the list with H.265, while 1 and yes count as not set. A mandatory entry is looked at first
// and hides an optional one of the same name, even when its own value is not usable. The lambda at
// the end supplies the test names, for which googletest accepts only letters, digits and
// underscores, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Constraints, NegotiationTest,
    testing::Values(ConstraintCase{"OptionalTrue", {{}, {{"vorlanEnableH265Codec", "true"}}}, kWithH265},
                    ConstraintCase{"OptionalFalse", {{}, {{"vorlanEnableH265Codec", "false"}}}, kWithH265},
                    ConstraintCase{"MandatoryTrue", {{{"vorlanEnableH265Codec", "true"}}, {}}, kWithH265},
                    ConstraintCase{"ValueOne", {{}, {{"vorlanEnableH265Codec", "1"}}}, kWithoutH265},
                    ConstraintCase{"ValueYes", {{}, {{"vorlanEnableH265Codec", "yes"}}}, kWithoutH265},
                    ConstraintCase{"None", {}, kWithoutH265},
                    ConstraintCase{"OtherName", {{}, {{"googHighBitrate", "true"}}}, kWithoutH265},
                    ConstraintCase{"MandatoryYesHidesOptionalTrue",
                                   {{{"vorlanEnableH265Codec", "yes"}}, {{"vorlanEnableH265Codec", "true"}}},
                                   kWithoutH265}),
    [](const testing::TestParamInfo<ConstraintCase>& param) { return std::string(param.param.name); });

TEST(Negotiation, OfferLinesWithH265) {
  cricket::WebRtcVideoEngine engine;
  PeerConnectionSession session(&engine);
  MediaConstraints constraints{{}, {{"vorlanEnableH265Codec", "true"}}};
  ASSERT_TRUE(session.Initialize(&constraints));
  const std::string sdp = session.session_desc_factory()->CreateOffer().ToSdp();
  // The payload types on the m= line follow the codec order, which tells the other side what is
  // preferred. H.265 carries two feedback lines against four for VP8, with neither plain nack nor
  // goog-remb. The apt=100 line ties rtx to VP8, so retransmission does not cover H.265.
  EXPECT_EQ(sdp,
            "m=video 1 RTP/SAVPF 125 100 116 117 96\r\n"
            "a=rtpmap:125 H265/90000\r\n"
            "a=rtcp-fb:125 ccm fir\r\n"
            "a=rtcp-fb:125 nack pli\r\n"
            "a=rtpmap:100 VP8/90000\r\n"
            "a=rtcp-fb:100 ccm fir\r\n"
            "a=rtcp-fb:100 nack\r\n"
            "a=rtcp-fb:100 nack pli\r\n"
            "a=rtcp-fb:100 goog-remb\r\n"
            "a=rtpmap:116 red/90000\r\n"
            "a=rtpmap:117 ulpfec/90000\r\n"
            "a=rtpmap:96 rtx/90000\r\n"
            "a=fmtp:96 apt=100\r\n");
  const auto codecs = session.session_desc_factory()->CreateOffer().codecs;
  // Preferences count down from the length of the list: five codecs give 5 for H.265 at the head
  // and 1 for rtx at the end.
  const std::vector<int> preferences = {codecs[0].preference, codecs[1].preference, codecs[2].preference,
                                        codecs[3].preference, codecs[4].preference};
  EXPECT_EQ(preferences, (std::vector<int>{5, 4, 3, 2, 1}));
  // The default that the constraint selects allows pictures up to 3840x2160, unlike the 640x400 of
  // an engine without a session.
  EXPECT_EQ(codecs[0].width, 3840);
  EXPECT_EQ(codecs[0].height, 2160);
}

TEST(Negotiation, AnswerKeepsH265OnlyWithTheConstraint) {
  // The remote side prefers H.265, with 5 against 4 for VP8, so leaving it out of an answer can
  // only be the local side's choice.
  const cricket::VideoContentDescription remote_offer{{cricket::VideoCodec(125, "H265", 640, 480, 30, 5),
                                                       cricket::VideoCodec(100, "VP8", 640, 480, 30, 4)}};
  // An answer holds the codecs that both sides know. Without the constraint the local list has no
  // H.265, and only VP8 is left of the remote offer.
  struct {
    MediaConstraints constraints;
    std::vector<std::string> answer;
  } cases[] = {
      {{{}, {{"vorlanEnableH265Codec", "true"}}}, {"125 H265", "100 VP8"}},
      {{}, {"100 VP8"}},
  };
  for (const auto& c : cases) {
    cricket::WebRtcVideoEngine engine;
    PeerConnectionSession session(&engine);
    ASSERT_TRUE(session.Initialize(&c.constraints));
    const cricket::VideoContentDescription answer = session.session_desc_factory()->CreateAnswer(remote_offer);
    EXPECT_EQ(Names(answer.codecs), c.answer);
    // The answer lets the receiver ask for key frames in H.265 too.
    if (answer.codecs.size() == 2) {
      // The remote entries above are built without feedback settings, so these two come from the
      // local codec.
      EXPECT_EQ(answer.codecs[0].feedback_params,
                (std::vector<cricket::FeedbackParam>{{"ccm", "fir"}, {"nack", "pli"}}));
    }
  }
}

TEST(Negotiation, EngineStartsWithH265) {
  cricket::WebRtcVideoEngine engine;
  // No session exists here, so this is the list from the engine's constructor. It contains H.265,
  // and a session initialized without the constraint is what takes it out.
  EXPECT_EQ(Names(engine.codecs()), kWithH265);
  EXPECT_EQ(engine.codecs()[0].width, 640);
  EXPECT_EQ(engine.codecs()[0].height, 400);
  EXPECT_EQ(engine.codecs()[0].framerate, 30);
  const cricket::VideoEncoderConfig settings = engine.DefaultEncoderSettings();
  EXPECT_EQ(settings.max_codec.id, 125);
  EXPECT_EQ(settings.max_codec.name, "H265");
  EXPECT_EQ(settings.max_codec.clockrate, 90000);
  // The default codec in the encoder settings carries no ranking, unlike the listed codecs, whose
  // preference follows from their place.
  EXPECT_EQ(settings.max_codec.preference, 0);
}

// H.265 stays a known receive codec whatever the session's default.
TEST(Negotiation, H265IsAlwaysASupportedCodec) {
  cricket::WebRtcVideoEngine engine;
  PeerConnectionSession session(&engine);
  ASSERT_TRUE(session.Initialize(nullptr));
  EXPECT_EQ(Names(engine.codecs()), kWithoutH265);
  // The match looks at the name without regard to case and ignores the payload type: h265 at 125
  // and H265 at 110 are both found. The zero sizes do no harm either. This works although the list
  // checked above has no H.265.
  EXPECT_TRUE(engine.FindSupportedCodec(cricket::VideoCodec(125, "h265", 0, 0, 0, 0)));
  EXPECT_TRUE(engine.FindSupportedCodec(cricket::VideoCodec(110, "H265", 0, 0, 0, 0)));
  EXPECT_FALSE(engine.FindSupportedCodec(cricket::VideoCodec(110, "H263", 0, 0, 0, 0)));
  // An unsupported default leaves the list as it was.
  EXPECT_FALSE(engine.RebuildCodecList(cricket::VideoCodec(110, "H263", 0, 0, 0, 0)));
  EXPECT_EQ(Names(engine.codecs()), kWithoutH265);
}

TEST(Negotiation, ExternalEncoderCodecsFollowTheTable) {
  cricket::WebRtcVideoEngine engine({{"VP8", 1280, 720, 30}, {"X-EXT", 1920, 1080, 60}});
  // External VP8 adds no second VP8 entry, because the table already has one. X-EXT is new and
  // goes to the end with a payload type of its own.
  EXPECT_EQ(Names(engine.codecs()), (std::vector<std::string>{"125 H265", "100 VP8", "116 red", "117 ulpfec",
                                                               "96 rtx", "121 X-EXT"}));
  EXPECT_EQ(engine.codecs().back().preference, -1);
  // The external codec gets as many feedback entries as VP8 has feedback lines in the offer test
  // above.
  EXPECT_EQ(engine.codecs().back().feedback_params.size(), 4u);
}

// A default named in another letter case than its row is supported but
// matches no row: the name is logged and the list stays as it was.
TEST(Negotiation, DefaultInAnotherCaseKeepsTheList) {
  std::vector<std::string> warnings;
  // The sink is set before the engine is built, so a warning from the constructor would fail the
  // comparison as well. Messages of other severities are dropped.
  LogMessage::SetSink([&](LoggingSeverity severity, const std::string& text) {
    if (severity == LS_WARNING) warnings.push_back(text);
  });
  cricket::WebRtcVideoEngine engine;
  // The size and frame rate differ from those in the list on purpose: had the rejected default
  // been applied in part, the width check at the end would read 320 and not 640.
  for (const char* name : {"h265", "vp8"})
    EXPECT_FALSE(engine.RebuildCodecList(cricket::VideoCodec(125, name, 320, 240, 15, 0))) << name;
  // The sink refers to the local vector, so it has to go before the vector does.
  LogMessage::SetSink(nullptr);
  EXPECT_EQ(warnings, (std::vector<std::string>{"No video codec is named h265; the codec list is kept",
                                                "No video codec is named vp8; the codec list is kept"}));
  EXPECT_EQ(Names(engine.codecs()), kWithH265);
  EXPECT_EQ(engine.codecs()[0].width, 640);
}

}  // namespace
}  // namespace webrtc
