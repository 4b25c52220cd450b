// Timings of the real-time H.265 path, one stage at a time: the encoder
// wrapper, packetizing and parsing, and the decoder wrapper, at the channel's
// start size (352 × 288) and at 640 × 480.
#include <chrono>
#include <cstdio>
#include <vector>

#include "rtc/codec_database.h"
#include "rtc/h265_decoder_impl.h"
#include "rtc/h265_encoder_impl.h"
#include "rtc/rtp_format_h265.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sends synthetic frames through encoder, packetizer, parser and decoder, where each stage
// consumes what the previous one stored. A stage handles all frames before the next begins, so
// each gets its own time. The encoder delivers through Collector, the parsed payloads are joined
// again per frame, and the decoder reports pictures to Counter. The encode time includes drawing
// the frames and copying the output.
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Frame {
  std::vector<uint8_t> data;
  webrtc::RTPFragmentationHeader fragmentation;
};

// The bytes are copied into a vector, so they stay valid for the later stages whatever the encoder
// does with its buffer.
struct Collector : webrtc::EncodedImageCallback {
  int32_t Encoded(webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo*,
                  const webrtc::RTPFragmentationHeader* fragmentation) override {
    frames.push_back({std::vector<uint8_t>(image.buffer, image.buffer + image.length), *fragmentation});
    return 0;
  }
  std::vector<Frame> frames;
};

struct Counter : webrtc::DecodedImageCallback {
  // The comma expression counts the picture, then returns 0.
  int32_t Decoded(webrtc::I420VideoFrame&) override { return ++count, 0; }
  int count = 0;
};

void Run(int width, int height, int frames) {
  webrtc::VideoCodec codec;
  // The database fills in the codec settings first; the size is overridden afterwards and before
  // InitEncode reads it.
  webrtc::CodecDatabase::CodecByType(webrtc::VideoCodecTypeH265, &codec);
  codec.width = uint16_t(width);
  codec.height = uint16_t(height);
  webrtc::H265EncoderImpl encoder;
  Collector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  encoder.InitEncode(&codec, 1, 1188);

  // Chroma width rounds up, so an odd luma width keeps its last column: 353 gives 177.
  const int half = (width + 1) / 2;
  Clock::time_point start = Clock::now();
  for (int n = 0; n < frames; n++) {
    webrtc::I420VideoFrame frame;
    frame.CreateEmptyFrame(width, height, width, half, half);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) frame.buffer(webrtc::kYPlane)[y * width + x] = uint8_t(x + y + 4 * n);
    // At the 90 kHz RTP video clock, 3000 ticks are 1/30 s, so the frames are stamped as 30 per
    // second.
    frame.set_timestamp(uint32_t(3000 * n));
    encoder.Encode(frame, nullptr, nullptr);
  }
  const double encode = Seconds(start);

  size_t bytes = 0, packets = 0;
  // The buffer has the payload limit given to InitEncode, and its size is also the packetizer's
  // limit, so the two values must change together.
  std::vector<uint8_t> buffer(1188);
  std::vector<std::vector<uint8_t>> received(collector.frames.size());
  webrtc::ParsedH265Payload parsed;
  start = Clock::now();
  for (size_t f = 0; f < collector.frames.size(); f++) {
    const Frame& frame = collector.frames[f];
    webrtc::H265Packetizer packetizer(frame.data.data(), frame.data.size(), buffer.size(), frame.fragmentation);
    size_t length = 0;
    bool last = false;
    // The loop ends at the packet flagged as last or when the packetizer returns a negative value.
    while (!last && packetizer.TakeNextPacket(buffer.data(), &length, &last) >= 0) {
      webrtc::ParseH265Payload(buffer.data(), uint16_t(length), &parsed);
      received[f].insert(received[f].end(), parsed.data, parsed.data + parsed.length);
      packets++;
    }
    // Encoded bytes are counted, not packet bytes, so the MB/s figure leaves out what packetizing
    // adds.
    bytes += frame.data.size();
  }
  const double rtp = Seconds(start);

  webrtc::H265DecoderImpl decoder;
  Counter counter;
  decoder.RegisterDecodeCompleteCallback(&counter);
  decoder.InitDecode(&codec, 1);
  start = Clock::now();
  for (size_t f = 0; f < received.size(); f++) {
    webrtc::EncodedImage image;
    image.buffer = received[f].data();
    image.length = received[f].size();
    // Every frame is presented as a complete key frame, whatever type the encoder gave it.
    image.frame_type = webrtc::kKeyFrame;
    image.complete_frame = true;
    decoder.Decode(image, false, nullptr, nullptr, 0);
  }
  const double decode = Seconds(start);

  // The decode rate divides the frames submitted, while the last number counts the pictures
  // delivered, so a difference shows frames that gave no picture.
  std::printf("%4dx%-4d encode %7.1f fps | %6.1f kB/frame, %zu packets, packetize+parse %7.1f MB/s | decode %7.1f fps (%d shown)\n",
              width, height, frames / encode, bytes / 1000.0 / frames, packets, bytes / 1e6 / rtp,
              frames / decode, counter.count);
}

}  // namespace

int main() {
  // The larger size has about three times the samples per frame and runs half as many frames.
  Run(352, 288, 60);
  Run(640, 480, 30);
  return 0;
}
