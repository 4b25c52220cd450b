// The H.265 entries of the codec database and the video engine: the built-in
// list, codec creation, the encoder-reset comparison, the settings check and
// the RTP video header copy.
#include "rtc/codec_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtc/kit/logging.h"
#include "rtc/rtp_video_header_h265.h"
#include "rtc/vie_codec_impl.h"

namespace webrtc {
namespace {

// Exercises the codec table, encoder creation and reset, the settings check and the RTP header
// copy, mainly from the H.265 side. The table-driven tests start from the entry that CodecByType
// fills in, change it through one small function per row and compare the verdict, so a failing row
// points to the field it touched. LogCapture routes log text into a vector while it lives, which
// lets a test compare the exact messages. Its sink is a single shared slot that holds the object's
// address, so only one capture may be active at a time and the object must stay where it was
// built.
struct LogCapture {
  LogCapture() {
    LogMessage::SetSink([this](LoggingSeverity, const std::string& text) { messages.push_back(text); });
  }
  // Runs before messages is destroyed, so no later log call can reach the vector through the
  // captured pointer.
  ~LogCapture() { LogMessage::SetSink(nullptr); }
  std::vector<std::string> messages;
};

TEST(CodecDatabase, BuiltInList) {
  const struct {
    const char* name;
    VideoCodecType type;
    int payload_type;
  } expected[] = {{"VP8", kVideoCodecVP8, 100},
                  {"H264", kVideoCodecH264, 127},
                  {"I420", kVideoCodecI420, 124},
                  {"H265", VideoCodecTypeH265, 125}};
  // The index order is checked along with the contents: index 3 must give H265 with payload type
  // 125. The bound must grow together with the table above.
  for (int i = 0; i < 4; i++) {
    VideoCodec codec;
    ASSERT_TRUE(CodecDatabase::CodecByIndex(i, &codec));
    EXPECT_STREQ(codec.pl_name, expected[i].name);
    EXPECT_EQ(codec.codec_type, expected[i].type);
    EXPECT_EQ(codec.pl_type, expected[i].payload_type);
  }
  VideoCodec codec;
  // Index 4 is one past the last entry and -1 is one before the first. The third call shows that a
  // null output pointer is refused even when the index is valid.
  EXPECT_FALSE(CodecDatabase::CodecByIndex(4, &codec));
  EXPECT_FALSE(CodecDatabase::CodecByIndex(-1, &codec));
  EXPECT_FALSE(CodecDatabase::CodecByIndex(0, nullptr));
  // RED is a known codec type without an entry of its own in the built-in list, so the lookup by
  // type fails.
  EXPECT_FALSE(CodecDatabase::CodecByType(kVideoCodecRED, &codec));
}

TEST(CodecDatabase, H265Entry) {
  VideoCodec codec;
  ASSERT_TRUE(CodecDatabase::CodecByType(VideoCodecTypeH265, &codec));
  EXPECT_EQ(codec.pl_type, H265PayloadType);
  EXPECT_EQ(codec.width, 352);
  EXPECT_EQ(codec.height, 288);
  EXPECT_EQ(codec.start_bitrate, 100u);
  EXPECT_EQ(codec.max_bitrate, 0u);
  EXPECT_EQ(codec.min_bitrate, 30u);
  EXPECT_EQ(codec.max_framerate, 30);
  EXPECT_EQ(codec.qp_max, 0u);
  EXPECT_EQ(codec.number_of_simulcast_streams, 0);
  EXPECT_EQ(codec.codec_specific.H265.reserved, 0);
}

TEST(CodecDatabase, CodecCreationByType) {
  EXPECT_NE(CodecDatabase::CreateDecoderForType(VideoCodecTypeH265), nullptr);
  EXPECT_NE(CodecDatabase::CreateEncoderForType(VideoCodecTypeH265), nullptr);
  // The capture starts after the H.265 calls, so the two expected messages can come only from the
  // H.264 calls below. H.264 has a list entry but no internal encoder or decoder, so being listed
  // does not mean that a codec can be created.
  LogCapture log;
  EXPECT_EQ(CodecDatabase::CreateDecoderForType(kVideoCodecH264), nullptr);
  EXPECT_EQ(CodecDatabase::CreateEncoderForType(kVideoCodecH264), nullptr);
  EXPECT_EQ(log.messages, (std::vector<std::string>{"No internal decoder of this type exists.",
                                                    "No internal encoder of this type exists."}));
}

// SetSendCodec is handed a callback, but this test encodes nothing, so the body only has to
// satisfy the interface.
struct EncoderSink : EncodedImageCallback {
  int32_t Encoded(EncodedImage&, const CodecSpecificInfo*, const RTPFragmentationHeader*) override { return 0; }
};

TEST(CodecDatabase, EncoderResetOnlyForSettingsTheEncoderIsBuiltFor) {
  CodecDatabase database;
  VideoCodec current;
  CodecDatabase::CodecByType(VideoCodecTypeH265, &current);
  EXPECT_TRUE(database.NeedsEncoderReset(current));  // no encoder yet
  EncoderSink sink;
  // From here on the database owns settings to compare with: every row below is measured against
  // the values in current.
  ASSERT_EQ(database.SetSendCodec(current, 1, 1188, &sink), 0);
  VideoEncoder* encoder = database.encoder();
  ASSERT_NE(encoder, nullptr);

  // The lambdas capture nothing, which is what lets them convert to plain function pointers. The
  // rows with false are the settings that a running encoder can take over; the rows with true need
  // a new one.
  const struct {
    const char* name;
    void (*change)(VideoCodec*);
    bool reset;
  } cases[] = {
      {"same", [](VideoCodec*) {}, false},
      {"start bit rate", [](VideoCodec* c) { c->start_bitrate = 500; }, false},
      {"frame rate", [](VideoCodec* c) { c->max_framerate = 15; }, false},
      {"height", [](VideoCodec* c) { c->height = 240; }, true},
      {"width", [](VideoCodec* c) { c->width = 320; }, true},
      {"payload type", [](VideoCodec* c) { c->pl_type = 126; }, true},
      {"name", [](VideoCodec* c) { std::strcpy(c->pl_name, "H265X"); }, true},
      {"maximum bit rate", [](VideoCodec* c) { c->max_bitrate = 1000; }, true},
      {"minimum bit rate", [](VideoCodec* c) { c->min_bitrate = 50; }, true},
      {"maximum QP", [](VideoCodec* c) { c->qp_max = 40; }, true},
      {"mode", [](VideoCodec* c) { c->mode = kScreensharing; }, true},
      {"H.265 settings byte", [](VideoCodec* c) { c->codec_specific.H265.reserved = 1; }, true},
      {"unknown codec type", [](VideoCodec* c) { c->codec_type = kVideoCodecUnknown; }, true},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh copy, so changes do not add up. Only the question is asked
    // here; SetSendCodec is not called, so the stored settings stay the same for the next row.
    VideoCodec next = current;
    c.change(&next);
    EXPECT_EQ(database.NeedsEncoderReset(next), c.reset) << c.name;
  }
  // A new start bit rate keeps the encoder.
  VideoCodec faster = current;
  faster.start_bitrate = 800;
  ASSERT_EQ(database.SetSendCodec(faster, 1, 1188, &sink), 0);
  // The same pointer as before shows that the encoder was kept and not replaced by an equal one.
  EXPECT_EQ(database.encoder(), encoder);
}

// One changed setting with the verdict and the log text it must cause; a null message means that
// nothing may be logged.
struct ValidityCase {
  const char* name;
  void (*change)(VideoCodec*);
  bool valid;
  const char* message;
};

TEST(ViECodecImpl, CodecValid) {
  // The rows sit close to the limits: width 3840 passes and 4100 fails at the same height, payload
  // types 0 and 128 both fail, and a bit rate of 29 fails where the entry's minimum of 30 passes.
  // The name check is case-sensitive, as h265 shows. The bad RED and ULPFEC rows change only the
  // type, so the name is still H265; the good RED row also sets the name to red.
  const ValidityCase cases[] = {
      {"H265 entry", [](VideoCodec*) {}, true, nullptr},
      {"4K", [](VideoCodec* c) { c->width = 3840, c->height = 2160; }, true, nullptr},
      {"too wide", [](VideoCodec* c) { c->width = 4100, c->height = 2160; }, false,
       "Invalid codec resolution 4100 x 2160"},
      {"name VP8", [](VideoCodec* c) { std::strcpy(c->pl_name, "VP8"); }, false, "Codec type and name mismatch."},
      {"name h265", [](VideoCodec* c) { std::strcpy(c->pl_name, "h265"); }, false, "Codec type and name mismatch."},
      {"payload type 0", [](VideoCodec* c) { c->pl_type = 0; }, false, "Invalif payload type: 0"},
      {"payload type 128", [](VideoCodec* c) { c->pl_type = 128; }, false, "Invalif payload type: 128"},
      {"start bit rate", [](VideoCodec* c) { c->start_bitrate = 29; }, false, "Invalid start bitrate."},
      {"minimum bit rate", [](VideoCodec* c) { c->min_bitrate = 29; }, false, "Invalid min bitrate."},
      {"RED", [](VideoCodec* c) { c->codec_type = kVideoCodecRED, std::strcpy(c->pl_name, "red"); }, true, nullptr},
      {"bad RED", [](VideoCodec* c) { c->codec_type = kVideoCodecRED; }, false, "Invalid RED configuration."},
      {"bad ULPFEC", [](VideoCodec* c) { c->codec_type = kVideoCodecULPFEC; }, false,
       "Invalid ULPFEC configuration."},
  };
  for (const ValidityCase& c : cases) {
    VideoCodec codec;
    CodecDatabase::CodecByType(VideoCodecTypeH265, &codec);
    c.change(&codec);
    // Created after the settings are prepared and anew for each row, so it holds only what
    // CodecValid logs for this one.
    LogCapture log;
    EXPECT_EQ(ViECodecImpl::CodecValid(codec), c.valid) << c.name;
    EXPECT_EQ(log.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.name;
  }
}

TEST(CopyCodecInfoToRtpHeader, H265AndMissingInfo) {
  RTPVideoHeader header;
  // The header starts with values that all differ from those in info, so a field that was not
  // copied would show up: kind must go from 2 to -1, and both flags from true to false.
  header.codec_header.H265 = H265RtpHeader{2, true, true};
  // The function takes the address of this pointer because it may change the pointer itself, as
  // the null case at the end shows.
  RTPVideoHeader* rtp = &header;
  CodecSpecificInfo info{};
  info.codec_type = VideoCodecTypeH265;
  info.codec_specific.H265 = H265CodecSpecificInfo{-1, false, false, 0};
  CopyCodecInfoToRtpHeader(&info, &rtp);
  ASSERT_EQ(rtp, &header);
  EXPECT_EQ(header.codec, RtpVideoTypeH265);
  EXPECT_EQ(header.codec_header.H265.kind, -1);
  EXPECT_FALSE(header.codec_header.H265.start);
  EXPECT_FALSE(header.codec_header.H265.end);
  EXPECT_EQ(header.simulcast_idx, 0);
  // Without codec info the caller's pointer is set to null, which tells the caller that there is
  // no video header to send. The header object itself is still alive on the stack.
  CopyCodecInfoToRtpHeader(nullptr, &rtp);
  EXPECT_EQ(rtp, nullptr);
}

}  // namespace
}  // namespace webrtc
