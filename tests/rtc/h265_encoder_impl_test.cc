// The H.265 encoder wrapper: settings checks, the frame it hands on (NAL
// units back to back, one fragmentation entry each), sizes and logging.
#include "rtc/h265_encoder_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "rtc/codec_database.h"
#include "rtc/h265_decoder_impl.h"
#include "rtc/kit/logging.h"

namespace webrtc {
namespace {

// Encodes synthetic frames with the H.265 encoder wrapper and checks what it hands on: the NAL
// unit layout, the frame type, times and sizes, with some results sent on through the decoder
// wrapper. Encode delivers its output through the callback, which copies each image into a record,
// so tests can inspect frames after the call and replay them. An encoder needs both a callback and
// InitEncode before Encode, in either order. H265Settings and FillFrame supply the settings and
// the pictures for all tests.
struct EncodedFrameRecord {
  std::vector<uint8_t> data;
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // offset, length
  FrameType type;
  uint32_t width, height, timestamp;
  int64_t capture_time_ms;
  VideoCodecType codec_type;
};

struct RecordingEncodedCallback : EncodedImageCallback {
  int32_t Encoded(EncodedImage& image, const CodecSpecificInfo* info,
                  const RTPFragmentationHeader* fragmentation) override {
    // The bytes are copied because the image only points to a buffer, which the next frame may use
    // again.
    EncodedFrameRecord r{std::vector<uint8_t>(image.buffer, image.buffer + image.length),
                         {},
                         image.frame_type,
                         image.encoded_width,
                         image.encoded_height,
                         image.timestamp,
                         image.capture_time_ms,
                         info ? info->codec_type : kVideoCodecUnknown};
    // The entries are read without a null check, so the encoder has to pass a fragmentation header
    // with every frame, whereas the codec info may be missing.
    for (int i = 0; i < fragmentation->fragmentation_vector_size; i++)
      r.entries.push_back({fragmentation->fragmentation_offset[i], fragmentation->fragmentation_length[i]});
    frames.push_back(std::move(r));
    return 0;
  }
  std::vector<EncodedFrameRecord> frames;
};

// Takes the database entry for H.265 and replaces only the size, so bit rates and frame rate are
// the defaults that a call would start with. Sizes must fit into 16 bits.
VideoCodec H265Settings(int width, int height) {
  VideoCodec codec;
  CodecDatabase::CodecByType(VideoCodecTypeH265, &codec);
  codec.width = uint16_t(width);
  codec.height = uint16_t(height);
  return codec;
}

// A frame with a gradient and a moving square, so that pictures differ.
void FillFrame(I420VideoFrame* frame, int width, int height, int n) {
  // I420 chroma has half the width, rounded up so that an odd last column keeps its sample: 66
  // gives 33, and 67 would give 34.
  const int half_width = (width + 1) / 2;
  // The strides equal the plane widths, so there is no padding, and the index y * width + x below
  // is valid. On failure the ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(frame->CreateEmptyFrame(width, height, width, half_width, half_width), 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // The square is 16 pixels on each side and moves 4 pixels to the right per frame; for n = 2
      // it covers columns 8 to 23. In a frame too narrow for it, it is cut off at the edge.
      const bool square = x >= 4 * n && x < 4 * n + 16 && y >= 8 && y < 24;
      frame->buffer(kYPlane)[y * width + x] = uint8_t(square ? 235 : (x + 2 * y) & 0xff);
    }
  // Both chroma planes are flat, with 128 in U and 160 in V, so all movement is in the luma plane.
  for (int p = 1; p < 3; p++)
    for (int i = 0; i < frame->allocated_size(PlaneType(p)); i++) frame->buffer(PlaneType(p))[i] = uint8_t(96 + 32 * p);
  // The two clocks advance separately: 3000 ticks and 33 ms per frame. The render time starts at
  // 1000, so a capture time that was never copied cannot pass for the right one.
  frame->set_timestamp(uint32_t(3000 * n));
  frame->set_render_time_ms(1000 + 33 * n);
}

class H265EncoderImplTest : public testing::Test {
 protected:
  // Registered once per test. The callback stays in place when a test calls InitEncode a second
  // time.
  void SetUp() override { encoder_.RegisterEncodeCompleteCallback(&callback_); }
  RecordingEncodedCallback callback_;
  H265EncoderImpl encoder_;
};

TEST_F(H265EncoderImplTest, FirstFrameLeadsWithParameterSets) {
  VideoCodec codec = H265Settings(64, 48);
  ASSERT_EQ(encoder_.InitEncode(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_OK);
  for (int n = 0; n < 2; n++) {
    I420VideoFrame frame;
    FillFrame(&frame, 64, 48, n);
    ASSERT_EQ(encoder_.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_OK);
  }
  ASSERT_EQ(callback_.frames.size(), 2u);
  const EncodedFrameRecord& first = callback_.frames[0];
  // The four units are VPS, SPS, PPS and one slice.
  ASSERT_EQ(first.entries.size(), 4u);
  uint32_t offset = 0;
  const int types[] = {32, 33, 34};
  for (size_t i = 0; i < first.entries.size(); i++) {
    // Each entry must start where the one before it ended, so there is no gap and no overlap.
    EXPECT_EQ(first.entries[i].first, offset);
    if (i < 3) {
      // The NAL unit type is in the six bits below the top bit of the first byte: 0x40 shifted
      // right by one is 32, a VPS. Reading it right at the offset also shows that entries start
      // with the NAL header and not with a start code.
      EXPECT_EQ((first.data[offset] >> 1) & 0x3f, types[i]);
    }
    offset += first.entries[i].second;
  }
  // The lengths add up to the whole frame, so no bytes follow the last unit.
  EXPECT_EQ(offset, first.data.size());
  EXPECT_EQ(first.type, kKeyFrame);
  EXPECT_EQ(first.codec_type, VideoCodecTypeH265);
  EXPECT_EQ(first.timestamp, 0u);
  EXPECT_EQ(first.capture_time_ms, 1000);

  const EncodedFrameRecord& second = callback_.frames[1];
  ASSERT_EQ(second.entries.size(), 1u);
  // A single entry from 0 to the end: a delta frame brings its slice and no parameter sets.
  EXPECT_EQ(second.entries[0], std::make_pair(0u, uint32_t(second.data.size())));
  EXPECT_EQ(second.type, kDeltaFrame) << "a P picture needs the one before it";
  EXPECT_EQ(second.timestamp, 3000u);

  // A new InitEncode builds a new encoder: parameter sets lead again.
  ASSERT_EQ(encoder_.InitEncode(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_OK);
  I420VideoFrame frame;
  FillFrame(&frame, 64, 48, 2);
  ASSERT_EQ(encoder_.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(callback_.frames.back().entries.size(), 4u);
}

struct CountingRenderer : DecodedImageCallback {
  int32_t Decoded(I420VideoFrame& frame) override {
    sizes.push_back({frame.width(), frame.height()});
    return 0;
  }
  std::vector<std::pair<int, int>> sizes;
};

// Plays a recorded frame into a decoder with the entries and the frame type that the encoder gave,
// and returns the decoder's result code.
int32_t DecodeRecord(H265DecoderImpl* decoder, const EncodedFrameRecord& record) {
  RTPFragmentationHeader fragmentation;
  // Must come first, because it makes room for the arrays that the loop fills by index.
  fragmentation.VerifyAndAllocateFragmentationHeader(uint16_t(record.entries.size()));
  for (size_t i = 0; i < record.entries.size(); i++) {
    fragmentation.fragmentation_offset[i] = record.entries[i].first;
    fragmentation.fragmentation_length[i] = record.entries[i].second;
  }
  EncodedImage image;
  // EncodedImage has only a non-const buffer pointer, while the record is passed as const.
  image.buffer = const_cast<uint8_t*>(record.data.data());
  image.length = record.data.size();
  image.frame_type = record.type;
  image.complete_frame = true;
  return decoder->Decode(image, false, &fragmentation, nullptr, 0);
}

// The whole picture is coded, and a new size mid-call gets a new encoder
// whose first frame is an IDR picture behind parameter sets: the decoder shows
// every size as it went in.
TEST_F(H265EncoderImplTest, EveryFrameIsCodedAtItsOwnSize) {
  // Repeated sizes must give delta frames and changed sizes key frames. The list goes up, down and
  // up again, so shrinking is covered as well as growing.
  const std::pair<int, int> sizes[] = {{64, 48}, {64, 48}, {136, 90}, {136, 90}, {66, 50}, {200, 120}};
  VideoCodec codec = H265Settings(64, 48);
  // Called once with 64x48. The later sizes reach the encoder only through the frames themselves.
  ASSERT_EQ(encoder_.InitEncode(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_OK);
  H265DecoderImpl decoder;
  CountingRenderer renderer;
  decoder.RegisterDecodeCompleteCallback(&renderer);
  ASSERT_EQ(decoder.InitDecode(&codec, 1), WEBRTC_VIDEO_CODEC_OK);
  int n = 0;
  for (const auto& size : sizes) {
    I420VideoFrame frame;
    FillFrame(&frame, size.first, size.second, n++);
    ASSERT_EQ(encoder_.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_OK);
    const EncodedFrameRecord& record = callback_.frames.back();
    EXPECT_EQ(std::make_pair(int(record.width), int(record.height)), size);
    // n was already raised in the FillFrame call, so the current size is sizes[n - 1] and the
    // previous one sizes[n - 2]. In the third round n is 3, and 136x90 is compared with 64x48. The
    // test for n == 1 comes first and keeps the index from becoming -1.
    const bool new_size = n == 1 || size != sizes[n - 2];
    EXPECT_EQ(record.entries.size(), new_size ? 4u : 1u) << n;
    EXPECT_EQ(record.type, new_size ? kKeyFrame : kDeltaFrame) << n;
    EXPECT_EQ(DecodeRecord(&decoder, record), WEBRTC_VIDEO_CODEC_OK) << n;
  }
  EXPECT_EQ(renderer.sizes, (std::vector<std::pair<int, int>>(std::begin(sizes), std::end(sizes))));
}

// A frame that holds more than the I420 size of the settings grows the buffer.
TEST_F(H265EncoderImplTest, FrameLargerThanTheSettingsFits) {
  // An I420 picture of 16x16 takes 16 * 16 * 3 / 2 = 384 bytes, the size that the encoded frame
  // has to exceed.
  VideoCodec codec = H265Settings(16, 16);
  ASSERT_EQ(encoder_.InitEncode(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_OK);
  I420VideoFrame frame;
  FillFrame(&frame, 128, 64, 1);
  // Noise does not compress: the frame needs more than the 384 bytes of the settings.
  uint32_t state = 1;
  // A linear congruential generator with a fixed seed gives the same noise in every run. The
  // product wraps modulo 2^32, which is well defined for unsigned values, and the top byte is used
  // because the low bits of such a generator repeat quickly.
  for (int i = 0; i < frame.allocated_size(kYPlane); i++) {
    state = state * 1664525u + 1013904223u;
    frame.buffer(kYPlane)[i] = uint8_t(state >> 24);
  }
  ASSERT_EQ(encoder_.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_OK);
  ASSERT_EQ(callback_.frames.size(), 1u);
  EXPECT_GT(callback_.frames[0].data.size(), 16u * 16u * 3 / 2);
}

// A requested key frame is the next frame, an IDR picture with its parameter
// sets; the request is logged, nothing warns.
TEST_F(H265EncoderImplTest, RequestedKeyFrameIsAnIdrPicture) {
  std::vector<std::pair<LoggingSeverity, std::string>> logged;
  // Set before InitEncode and without a filter, so any other message from setting up or encoding
  // would break the comparison below.
  LogMessage::SetSink([&](LoggingSeverity severity, const std::string& text) { logged.push_back({severity, text}); });
  VideoCodec codec = H265Settings(64, 48);
  ASSERT_EQ(encoder_.InitEncode(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_OK);
  const std::vector<FrameType> key = {kKeyFrame};
  const std::vector<FrameType> delta = {kDeltaFrame};
  const std::vector<FrameType> none;
  // A null pointer, an empty list and a list with only a delta frame all mean that no key frame is
  // wanted. Frames 4 and 5 ask for one twice in a row.
  const std::vector<FrameType>* requests[] = {nullptr, &delta, &key, &none, &key, &key, nullptr};
  for (int n = 0; n < 7; n++) {
    I420VideoFrame frame;
    FillFrame(&frame, 64, 48, n);
    EXPECT_EQ(encoder_.Encode(frame, nullptr, requests[n]), WEBRTC_VIDEO_CODEC_OK);
  }
  LogMessage::SetSink(nullptr);
  // Requests come with frames 2, 4 and 5, hence three equal messages. Frame 0 is a key frame
  // without a request and logs nothing.
  EXPECT_EQ(logged, (std::vector<std::pair<LoggingSeverity, std::string>>(
                        3, {LS_INFO, "webrtc::H265EncoderImpl::Encode: Key frame requested"})));
  ASSERT_EQ(callback_.frames.size(), 7u);
  const FrameType types[] = {kKeyFrame, kDeltaFrame, kKeyFrame, kDeltaFrame, kKeyFrame, kKeyFrame, kDeltaFrame};
  for (int n = 0; n < 7; n++) {
    EXPECT_EQ(callback_.frames[n].type, types[n]) << n;
    // Each key frame repeats the parameter sets, so a receiver can start from any of them.
    EXPECT_EQ(callback_.frames[n].entries.size(), types[n] == kKeyFrame ? 4u : 1u) << n;
  }
}

// The encoders of two channels run at the same time on their own capture
// threads (ThreadSanitizer watches the shared block pools).
TEST(H265EncoderImpl, TwoEncodersRunAtOnce) {
  // Encodes six frames with an encoder and a callback of its own, so two runs share nothing that
  // this test creates. The seed shifts the frame numbers: seed 3 encodes the pictures 3 to 8.
  auto run = [](int seed, std::vector<std::vector<uint8_t>>* out) {
    H265EncoderImpl encoder;
    RecordingEncodedCallback callback;
    encoder.RegisterEncodeCompleteCallback(&callback);
    VideoCodec codec = H265Settings(64, 48);
    ASSERT_EQ(encoder.InitEncode(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_OK);
    for (int n = 0; n < 6; n++) {
      I420VideoFrame frame;
      FillFrame(&frame, 64, 48, n + seed);
      ASSERT_EQ(encoder.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_OK);
    }
    for (const EncodedFrameRecord& r : callback.frames) out->push_back(r.data);
  };
  std::vector<std::vector<uint8_t>> alone, first, second;
  // The reference is made before any thread starts, with the same seed as the first thread, so
  // both must give identical bytes.
  run(0, &alone);
  std::thread a([&] { run(0, &first); });
  std::thread b([&] { run(3, &second); });
  // Both threads write to vectors of this function, which may be read only after the joins.
  a.join();
  b.join();
  EXPECT_EQ(first, alone) << "what one encoder writes does not depend on the other";
  // The second run has other pictures and no reference, so only the number of its frames is
  // checked.
  EXPECT_EQ(second.size(), 6u);
}

TEST(H265EncoderImpl, ResultCodes) {
  H265EncoderImpl encoder;
  I420VideoFrame frame;
  FillFrame(&frame, 64, 48, 0);
  EXPECT_EQ(encoder.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
  EXPECT_EQ(encoder.SetRates(100, 30), WEBRTC_VIDEO_CODEC_UNINITIALIZED);

  VideoCodec codec = H265Settings(64, 48);
  ASSERT_EQ(encoder.InitEncode(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_OK);
  // InitEncode alone is not enough: without a callback there is nowhere to deliver the frame.
  EXPECT_EQ(encoder.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);  // no callback
  RecordingEncodedCallback callback;
  encoder.RegisterEncodeCompleteCallback(&callback);
  I420VideoFrame empty;
  // A frame that was never allocated is refused before encoding, and the callback does not see it.
  EXPECT_EQ(encoder.Encode(empty, nullptr, nullptr), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  EXPECT_TRUE(callback.frames.empty());

  // A frame rate of 0 is refused, while a bit rate of 0 is accepted.
  EXPECT_EQ(encoder.SetRates(100, 0), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
  EXPECT_EQ(encoder.SetRates(0, 30), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(encoder.SetChannelParameters(0, 0), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(encoder.SetPeriodicKeyFrames(true), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_EQ(encoder.CodecConfigParameters(nullptr, 0), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_EQ(encoder.Release(), WEBRTC_VIDEO_CODEC_OK);
  // The callback is still registered, so it is Release that brings back the state before
  // InitEncode.
  EXPECT_EQ(encoder.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED);
}

TEST(H265EncoderImpl, InitEncodeChecks) {
  struct Case {
    const char* name;
    void (*change)(VideoCodec*);
    int cores;
    int32_t result;
  };
  // A maximum bit rate of 0 means no limit, so a start of 5000 passes there, while 500 fails
  // against a maximum of 300. The other rows each set one value to 0 that has to be positive.
  const Case cases[] = {
      {"defaults", [](VideoCodec*) {}, 1, WEBRTC_VIDEO_CODEC_OK},
      {"no maximum bit rate", [](VideoCodec* c) { c->max_bitrate = 0, c->start_bitrate = 5000; }, 1,
       WEBRTC_VIDEO_CODEC_OK},
      {"start above maximum", [](VideoCodec* c) { c->max_bitrate = 300, c->start_bitrate = 500; }, 1,
       WEBRTC_VIDEO_CODEC_ERR_PARAMETER},
      {"frame rate 0", [](VideoCodec* c) { c->max_framerate = 0; }, 1, WEBRTC_VIDEO_CODEC_ERR_PARAMETER},
      {"width 0", [](VideoCodec* c) { c->width = 0; }, 1, WEBRTC_VIDEO_CODEC_ERR_PARAMETER},
      {"height 0", [](VideoCodec* c) { c->height = 0; }, 1, WEBRTC_VIDEO_CODEC_ERR_PARAMETER},
      {"no cores", [](VideoCodec*) {}, 0, WEBRTC_VIDEO_CODEC_ERR_PARAMETER},
  };
  for (const Case& c : cases) {
    // A new encoder for each row, so a row cannot succeed on what an earlier InitEncode left
    // behind.
    H265EncoderImpl encoder;
    VideoCodec codec = H265Settings(352, 288);
    c.change(&codec);
    EXPECT_EQ(encoder.InitEncode(&codec, c.cores, 1200), c.result) << c.name;
  }
  H265EncoderImpl encoder;
  EXPECT_EQ(encoder.InitEncode(nullptr, 1, 1200), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
}

// Widths that the encoder pads to its block size come out of the decoder
// wrapper at the size that went in.
TEST(H265EncoderImpl, DecoderShowsTheSizeThatWasEncoded) {
  // The three widths fill blocks to different degrees: 136 is a multiple of 8 but not of 16, 100
  // of 4 but not of 8, and 130 only of 2. The height stays at 48, so a difference in size comes
  // from the width.
  for (int width : {100, 136, 130}) {
    H265EncoderImpl encoder;
    RecordingEncodedCallback encoded;
    encoder.RegisterEncodeCompleteCallback(&encoded);
    VideoCodec codec = H265Settings(width, 48);
    ASSERT_EQ(encoder.InitEncode(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_OK);
    H265DecoderImpl decoder;
    CountingRenderer renderer;
    decoder.RegisterDecodeCompleteCallback(&renderer);
    ASSERT_EQ(decoder.InitDecode(&codec, 1), WEBRTC_VIDEO_CODEC_OK);
    for (int n = 0; n < 2; n++) {
      I420VideoFrame frame;
      FillFrame(&frame, width, 48, n);
      ASSERT_EQ(encoder.Encode(frame, nullptr, nullptr), WEBRTC_VIDEO_CODEC_OK);
      EncodedFrameRecord& record = encoded.frames.back();
      RTPFragmentationHeader fragmentation;
      fragmentation.VerifyAndAllocateFragmentationHeader(uint16_t(record.entries.size()));
      for (size_t i = 0; i < record.entries.size(); i++) {
        fragmentation.fragmentation_offset[i] = record.entries[i].first;
        fragmentation.fragmentation_length[i] = record.entries[i].second;
      }
      EncodedImage image;
      image.buffer = record.data.data();
      image.length = record.data.size();
      // Both frames are labelled as key frames, although the second is a P picture; the decoder
      // takes it because the first one came just before.
      image.frame_type = kKeyFrame;
      image.complete_frame = true;
      EXPECT_EQ(decoder.Decode(image, false, &fragmentation, nullptr, 0), WEBRTC_VIDEO_CODEC_OK) << width;
    }
    // Two equal sizes are expected, one for each frame. A picture shown with its padding would
    // have a larger width.
    EXPECT_EQ(renderer.sizes, (std::vector<std::pair<int, int>>(2, {width, 48}))) << width;
  }
}

}  // namespace
}  // namespace webrtc
