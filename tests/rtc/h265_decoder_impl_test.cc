// The H.265 decoder wrapper: key-frame gating, loss counting, fragmentation
// entries, frame delivery and the I420 allocation hook.
#include "rtc/h265_decoder_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hevc/picture.h"
#include "tests/rtc/h265_test_frames.h"

using namespace vorlan::hevc;

namespace webrtc {
namespace {

// Feeds a real x265 stream to the decoder wrapper and compares the result codes with the pictures
// that reach the callback. The fixture encodes the stream once and splits it into access units,
// and DecodeFrame can play any of them: a loss is simply a number left out, and going back to
// frame 0 supplies a new key frame. The decoder keeps its state between calls, so the order of
// calls within a test is what is being tested. The tests outside the fixture need no external
// tools.
struct RecordingCallback : DecodedImageCallback {
  int32_t Decoded(I420VideoFrame& frame) override {
    sizes.push_back({frame.width(), frame.height()});
    timestamps.push_back(frame.timestamp());
    return 0;
  }
  std::vector<std::pair<int, int>> sizes;
  std::vector<uint32_t> timestamps;
};

class H265DecoderImplTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaving early keeps frames_ null, which SetUp takes as the sign to skip. The same holds when
    // encoding fails further down.
    if (!x265_stream::tools_available()) return;
    x265_stream::options o;
    o.width = 64;
    o.height = 48;
    o.frames = 80;
    // Without B pictures the decoding order is also the display order, so every frame can be shown
    // as soon as it arrives. The key frame interval of 100 is longer than the 80 frames, so it
    // brings no second key frame. Repeated headers put the parameter sets into the stream itself,
    // in front of the key frame.
    o.x265 = "--bframes 0 --keyint 100 --repeat-headers";
    x265_stream::stream s(o);
    if (s.ok()) frames_ = new std::vector<test::NalUnits>(test::SplitAccessUnits(s.bytes()));
  }
  static void TearDownTestSuite() {
    delete frames_;
    // The suite can be set up again in the same process, for instance when tests are repeated, and
    // SetUp must then not find a dangling pointer.
    frames_ = nullptr;
  }

  void SetUp() override {
    // The skip returns from SetUp and keeps the test body from running, so the bodies can use
    // frames_ without a check.
    if (!frames_) GTEST_SKIP() << "x265 or ffmpeg missing";
    codec_.codec_type = VideoCodecTypeH265;
    decoder_.RegisterDecodeCompleteCallback(&callback_);
    ASSERT_EQ(decoder_.InitDecode(&codec_, 1), WEBRTC_VIDEO_CODEC_OK);
  }

  // Frame n of the stream in its receiver form; only the first carries parameter sets.
  int32_t DecodeFrame(size_t n, FrameType type = kKeyFrame, bool complete = true, bool missing = false) {
    test::NalUnits units;
    // In H.265, NAL types below 32 carry slices, and the others parameter sets, SEI and the like.
    // Dropping them after frame 0 means that later frames depend on the parameter sets the decoder
    // has kept.
    for (const auto& unit : (*frames_)[n].units)
      if (n == 0 || test::NalType(unit) < 32) units.units.push_back(unit);
    std::vector<uint8_t> bytes = test::ToAnnexB(units);
    EncodedImage image;
    // The image only points to the bytes, so the vector must live until Decode returns.
    image.buffer = bytes.data();
    image.length = image.size = bytes.size();
    // The type is a label from the caller and is not read from the stream. With the default, even
    // a P picture such as frame 1 is passed as a key frame.
    image.frame_type = type;
    image.complete_frame = complete;
    // 3000 ticks are one frame at 30 frames per second on the 90 kHz RTP clock, so a timestamp in
    // the results shows which frame was played.
    image.timestamp = uint32_t(3000 * n);
    return decoder_.Decode(image, missing, nullptr, nullptr, 0);
  }

  static std::vector<test::NalUnits>* frames_;
  VideoCodec codec_{};
  // Declared before the decoder, so it is destroyed after the decoder that points to it.
  RecordingCallback callback_;
  H265DecoderImpl decoder_;
};

std::vector<test::NalUnits>* H265DecoderImplTest::frames_ = nullptr;

TEST_F(H265DecoderImplTest, WaitsForACompleteKeyFrame) {
  // These are the bytes of frame 0 each time: first the delta label and then the missing
  // completeness gets them refused. The third call succeeds, so the refused calls left no trace.
  EXPECT_EQ(DecodeFrame(0, kDeltaFrame), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_EQ(DecodeFrame(0, kKeyFrame, false), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_TRUE(callback_.sizes.empty());
  EXPECT_EQ(DecodeFrame(0), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(DecodeFrame(1), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(callback_.sizes, (std::vector<std::pair<int, int>>{{64, 48}, {64, 48}}));
  EXPECT_EQ(callback_.timestamps, (std::vector<uint32_t>{0, 3000}));
}

TEST_F(H265DecoderImplTest, ParameterSetsAloneGiveAnError) {
  test::NalUnits sets;
  // Types 32, 33 and 34 are the VPS, SPS and PPS.
  for (const auto& unit : (*frames_)[0].units)
    if (test::NalType(unit) >= 32 && test::NalType(unit) <= 34) sets.units.push_back(unit);
  std::vector<uint8_t> bytes = test::ToAnnexB(sets);
  EncodedImage image;
  image.buffer = bytes.data();
  image.length = bytes.size();
  image.frame_type = kKeyFrame;
  image.complete_frame = true;
  // The units are well formed and the image counts as a complete key frame, yet no picture comes
  // out, and the wrapper reports that as an error.
  EXPECT_EQ(decoder_.Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_TRUE(callback_.sizes.empty());
}

TEST_F(H265DecoderImplTest, NullBufferWithLengthIsABadParameter) {
  EncodedImage image;
  image.length = 10;
  image.frame_type = kKeyFrame;
  image.complete_frame = true;
  EXPECT_EQ(decoder_.Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  // The key-frame requirement still holds: nothing was taken from that frame.
  EXPECT_EQ(DecodeFrame(1, kDeltaFrame), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_EQ(DecodeFrame(0), WEBRTC_VIDEO_CODEC_OK);
}

// After lost frames, or a frame with lost parts, delta frames refer to
// pictures the decoder never got: none is shown, each result asks for a key
// frame, and a complete key frame starts the pictures again.
TEST_F(H265DecoderImplTest, AfterALossOnlyAKeyFrameIsShown) {
  ASSERT_EQ(DecodeFrame(0), WEBRTC_VIDEO_CODEC_OK);
  ASSERT_EQ(DecodeFrame(1, kDeltaFrame), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(DecodeFrame(3, kDeltaFrame, true, true), WEBRTC_VIDEO_CODEC_ERROR) << "frame 2 is missing";
  // This frame is complete and comes without the missing flag, but it is still refused: the loss
  // is remembered until a complete key frame arrives.
  EXPECT_EQ(DecodeFrame(4, kDeltaFrame), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_EQ(DecodeFrame(5, kKeyFrame, false), WEBRTC_VIDEO_CODEC_ERROR) << "an incomplete key frame";
  EXPECT_EQ(callback_.sizes.size(), 2u);
  EXPECT_EQ(DecodeFrame(0), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(DecodeFrame(1, kDeltaFrame), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(DecodeFrame(2, kDeltaFrame, false), WEBRTC_VIDEO_CODEC_ERROR) << "an incomplete delta frame";
  // Only the first two frames of each run are shown. The refused frames 2 to 5 would have left
  // timestamps from 6000 to 15000 here.
  EXPECT_EQ(callback_.timestamps, (std::vector<uint32_t>{0, 3000, 0, 3000}));
}

// Frames that carry two pictures each show both at once, in order; more of
// them than the decoder's picture buffer has room for never stall it, and the
// frames after them are shown as they arrive.
TEST_F(H265DecoderImplTest, EveryPictureOfAFrameIsShown) {
  // 36 double frames use 72 pictures and the single frames after them 4 more, so 76 of the 80
  // encoded frames are needed.
  constexpr size_t kDoubleFrames = 36;
  ASSERT_GE(frames_->size(), 2 * kDoubleFrames + 4);
  for (size_t f = 0; f < kDoubleFrames; f++) {
    test::NalUnits joined;
    // Double frame f takes the pictures 2f and 2f + 1, for example 6 and 7 for f = 3.
    for (size_t n = 2 * f; n < 2 * f + 2; n++)
      for (const auto& unit : (*frames_)[n].units)
        if (n == 0 || test::NalType(unit) < 32) joined.units.push_back(unit);
    std::vector<uint8_t> bytes = test::ToAnnexB(joined);
    EncodedImage image;
    image.buffer = bytes.data();
    image.length = image.size = bytes.size();
    image.frame_type = kKeyFrame;
    image.complete_frame = true;
    image.timestamp = uint32_t(f);
    ASSERT_EQ(decoder_.Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_OK) << f;
    // Checked after each call and not once at the end, so a picture held back until the next call
    // would fail here. After f = 35 the count is 72.
    ASSERT_EQ(callback_.sizes.size(), 2 * f + 2) << f;
  }
  for (size_t n = 2 * kDoubleFrames; n < 2 * kDoubleFrames + 4; n++) {
    EXPECT_EQ(DecodeFrame(n, kDeltaFrame), WEBRTC_VIDEO_CODEC_OK) << n;
    EXPECT_EQ(callback_.sizes.size(), n + 1) << "frame " << n << " is shown when it arrives";
  }
}

// Entries are pushed as NAL units up to the first that reaches past the frame.
TEST_F(H265DecoderImplTest, FragmentationEntryPastTheFrameEndsThePushing) {
  // Type 39 is a prefix SEI unit. Without it the frame has exactly four units, so entry 2 is known
  // to be the PPS.
  test::NalUnits first;
  for (const auto& unit : (*frames_)[0].units)
    if (test::NalType(unit) != 39) first.units.push_back(unit);
  ASSERT_EQ(first.units.size(), 4u);  // VPS, SPS, PPS, slice
  test::SenderFrame frame = test::ToSenderFrame(first);
  // The PPS does not start at offset 0, so a length equal to the whole frame reaches past its end.
  // The entry and the slice after it are not pushed, which leaves no picture to show.
  frame.fragmentation.fragmentation_length[2] = uint32_t(frame.data.size());
  EncodedImage image;
  image.buffer = frame.data.data();
  image.length = frame.data.size();
  image.frame_type = kKeyFrame;
  image.complete_frame = true;
  EXPECT_EQ(decoder_.Decode(image, false, &frame.fragmentation, nullptr, 0), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_TRUE(callback_.sizes.empty());

  // VPS and SPS arrived: PPS and slice alone now make a picture.
  test::NalUnits rest;
  rest.units = {first.units[2], first.units[3]};
  test::SenderFrame second = test::ToSenderFrame(rest);
  // The frame type and the complete flag stay set from above; the failed frame has not ended the
  // wait for a key frame.
  image.buffer = second.data.data();
  image.length = second.data.size();
  EXPECT_EQ(decoder_.Decode(image, false, &second.fragmentation, nullptr, 0), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(callback_.sizes.size(), 1u);
}

TEST_F(H265DecoderImplTest, ResetWaitsForAKeyFrameAgain) {
  ASSERT_EQ(DecodeFrame(0), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(decoder_.Reset(), WEBRTC_VIDEO_CODEC_OK);
  // Frame 1 directly follows the decoded frame 0 and would be shown without the reset in between.
  EXPECT_EQ(DecodeFrame(1, kDeltaFrame), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_EQ(DecodeFrame(0), WEBRTC_VIDEO_CODEC_OK);
}

TEST(H265DecoderImpl, CallsBeforeInitDecode) {
  H265DecoderImpl decoder;
  RecordingCallback callback;
  // A decoder passes through three stages here: before InitDecode, after a refused InitDecode, and
  // after a good one that still lacks a callback. Decode needs both InitDecode and the callback,
  // and it reports the lack of either with the same code.
  EXPECT_EQ(decoder.Reset(), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  EncodedImage image;
  EXPECT_EQ(decoder.Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  EXPECT_EQ(decoder.InitDecode(nullptr, 1), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  VideoCodec codec{};
  ASSERT_EQ(decoder.InitDecode(&codec, 1), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(decoder.Decode(image, false, nullptr, nullptr, 0), WEBRTC_VIDEO_CODEC_UNINITIALIZED);  // no callback
  EXPECT_EQ(decoder.SetCodecConfigParameters(nullptr, 0), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_EQ(decoder.Copy(), nullptr);
  // Create hands over ownership, so the result goes straight into a smart pointer.
  std::unique_ptr<H265Decoder> made(H265Decoder::Create());
  EXPECT_NE(made, nullptr);
}

// The strides are compared only when the planes are expected to lie in an I420VideoFrame; the
// other rows leave them at 0.
struct AllocationCase {
  int format, width, height, crop_bottom;
  bool in_i420_frame;
  int luma_stride, chroma_stride;
};

TEST(H265DecoderImpl, AllocationHookPlacesPlanesInI420Frames) {
  // Strides are rounded up to a multiple of 16, each plane for itself. Width 1366 gives 1376 for
  // luma, and its half, 683, gives 688 for chroma. Width 72 shows that chroma is not half of the
  // luma stride: luma becomes 80, but 36 becomes 48 and not 40.
  const AllocationCase cases[] = {
      {2, 1920, 1080, 0, true, 1920, 960},
      {2, 1366, 1072, 0, true, 1376, 688},
      {2, 72, 40, 0, true, 80, 48},
      {2, 1920, 1088, 8, false, 0, 0},  // cropped pictures take the copy path
      {3, 64, 64, 0, false, 0, 0},      // 4:2:2 goes to the library's own hook
  };
  H265DecoderImpl decoder;
  for (const AllocationCase& c : cases) {
    // The visible height is the coded height without the cropped rows, so 1088 with 8 rows cropped
    // is 1080.
    picture_spec spec{c.format, c.width, c.height, 16, 0, 0, 0, c.crop_bottom, c.width, c.height - c.crop_bottom};
    picture pic;
    // A result other than 0 means success, also for the rows that do not end up in an
    // I420VideoFrame.
    ASSERT_NE(decoder.AllocateImage(nullptr, &spec, &pic), 0);
    // The user data of a plane tells which kind of memory it has: a pointer to the frame that
    // holds it, or null when the planes lie elsewhere.
    auto* frame = static_cast<I420VideoFrame*>(hevc_picture_plane_user_data(&pic, 0));
    EXPECT_EQ(frame != nullptr, c.in_i420_frame) << c.width;
    if (frame) {
      EXPECT_EQ(frame->width(), c.width);
      EXPECT_EQ(frame->height(), c.height);
      EXPECT_EQ(frame->stride(kYPlane), c.luma_stride);
      EXPECT_EQ(frame->stride(kUPlane), c.chroma_stride);
      EXPECT_EQ(frame->stride(kVPlane), c.chroma_stride);
      // All three planes must name the same frame, since together they are one picture.
      for (int n = 0; n < kNumOfPlanes; n++)
        EXPECT_EQ(hevc_picture_plane_user_data(&pic, n), frame);
    }
    // Pairs with the allocation in each round; the frame pointer must not be used after this.
    decoder.ReleaseImage(nullptr, &pic);
  }
}

}  // namespace
}  // namespace webrtc
