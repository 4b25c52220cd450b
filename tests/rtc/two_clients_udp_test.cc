// Two clients in one process, each with its own UDP socket on 127.0.0.1 and
// its own capture, network and decoding threads, send each other H.265 video:
// captured frame → encoder wrapper → packetizer → UDP → payload parser →
// jitter buffer → decoder wrapper → I420. What each side shows must equal,
// byte for byte, ffmpeg's decoding of what the other side's encoder wrote.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/h265_encoder_impl.h"
#include "rtc/kit/vie_channel.h"
#include "tests/hevc/x265_stream.h"

namespace webrtc {
namespace {

constexpr int kFrames = 16;

// A picture that moves, with structure in both chroma planes.
void CaptureFrame(I420VideoFrame* frame, int width, int height, int n, int seed) {
  const int half_width = (width + 1) / 2;
  const int half_height = (height + 1) / 2;
  frame->CreateEmptyFrame(width, height, width, half_width, half_width);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const bool square = x >= (3 * n + seed) % width && x < (3 * n + seed) % width + 24 && y >= 16 && y < 40;
      frame->buffer(kYPlane)[y * width + x] = uint8_t(square ? 230 : (x * 2 + y + seed + n) & 0xff);
    }
  for (int y = 0; y < half_height; y++)
    for (int x = 0; x < half_width; x++) {
      frame->buffer(kUPlane)[y * half_width + x] = uint8_t(128 + ((x + n) & 31));
      frame->buffer(kVPlane)[y * half_width + x] = uint8_t(96 + ((y + seed) & 63));
    }
  frame->set_timestamp(uint32_t(3000 * (n + 1)));
  frame->set_render_time_ms(33 * n);
}

struct UdpSocket {
  UdpSocket() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    const int buffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  ~UdpSocket() { close(fd); }
  int fd;
  uint16_t port;
};

struct UdpTransport : Transport {
  // drop_every: 0 sends every packet; n leaves out every n-th one.
  // flip_every: n turns bytes of the payload of every n-th packet after the first.
  UdpTransport(int socket_fd, uint16_t peer, int drop_every, int flip_every)
      : fd(socket_fd), drop(drop_every), flip(flip_every) {
    peer_address.sin_family = AF_INET;
    peer_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer_address.sin_port = htons(peer);
  }
  bool SendRtp(const uint8_t* packet, size_t length) override {
    ++sent;
    if (drop > 0 && sent % drop == 0) return true;
    std::vector<uint8_t> damaged(packet, packet + length);
    if (flip > 0 && sent > 1 && sent % flip == 0)
      for (size_t i = 12 + sent % 7; i < length; i += 29) damaged[i] ^= uint8_t(0x5a + sent);
    return sendto(fd, damaged.data(), length, 0, reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address) ==
           ssize_t(length);
  }
  int fd;
  int drop;
  int flip;
  int sent = 0;
  sockaddr_in peer_address{};
};

// What a client shows: the visible planes of every decoded frame.
struct Renderer : DecodedImageCallback {
  int32_t Decoded(I420VideoFrame& frame) override {
    std::vector<uint8_t> bytes;
    const int widths[] = {frame.width(), (frame.width() + 1) / 2, (frame.width() + 1) / 2};
    const int heights[] = {frame.height(), (frame.height() + 1) / 2, (frame.height() + 1) / 2};
    for (int p = 0; p < kNumOfPlanes; p++)
      for (int y = 0; y < heights[p]; y++) {
        const uint8_t* row = frame.buffer(PlaneType(p)) + y * frame.stride(PlaneType(p));
        bytes.insert(bytes.end(), row, row + widths[p]);
      }
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(std::move(bytes));
    timestamps.push_back(frame.timestamp());
    sizes.push_back({frame.width(), frame.height()});
    strides.push_back({frame.stride(kYPlane), frame.stride(kUPlane)});
    shown.notify_all();
    return 0;
  }
  bool WaitForFrames(size_t count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return shown.wait_for(lock, limit, [&] { return frames.size() >= count; });
  }
  std::mutex mutex;
  std::condition_variable shown;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint32_t> timestamps;
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::pair<int, int>> strides;
};

class Client {
 public:
  Client(uint32_t ssrc, int width, int height, int seed) : width_(width), height_(height), seed_(seed) {
    ssrc_ = ssrc;
  }

  void Connect(uint16_t peer_port, int drop_every = 0, int flip_every = 0) {
    transport_ = std::make_unique<UdpTransport>(socket_.fd, peer_port, drop_every, flip_every);
    channel_ = std::make_unique<ViEChannel>(ssrc_, transport_.get(), 1, &renderer_);
    ASSERT_EQ(channel_->InitDefaults(), 0);
    VideoCodec codec = channel_->send_codec();
    codec.width = uint16_t(width_);
    codec.height = uint16_t(height_);
    ASSERT_EQ(channel_->SetSendCodec(codec), 0);
  }

  void Start() {
    network_ = std::thread([this] { NetworkLoop(); });
    decoding_ = std::thread([this] {
      while (!stop_) channel_->Decode(50);
    });
    capture_ = std::thread([this] {
      for (int n = 0; n < kFrames; n++) {
        I420VideoFrame frame;
        CaptureFrame(&frame, width_, height_, n, seed_);
        channel_->OnCapturedFrame(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  void FinishCapture() {
    if (capture_.joinable()) capture_.join();
  }

  void Stop() {
    FinishCapture();
    stop_ = true;
    if (network_.joinable()) network_.join();
    if (decoding_.joinable()) decoding_.join();
  }

  uint16_t port() const { return socket_.port; }
  Renderer& renderer() { return renderer_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int seed() const { return seed_; }

 private:
  void NetworkLoop() {
    std::vector<uint8_t> packet(2048);
    while (!stop_) {
      pollfd wait{socket_.fd, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) continue;
      const ssize_t length = recv(socket_.fd, packet.data(), packet.size(), 0);
      if (length > 0) channel_->ReceivedRTPPacket(packet.data(), size_t(length));
    }
  }

  uint32_t ssrc_;
  int width_, height_, seed_;
  UdpSocket socket_;
  std::unique_ptr<UdpTransport> transport_;
  Renderer renderer_;
  std::unique_ptr<ViEChannel> channel_;
  std::atomic<bool> stop_{false};
  std::thread network_, decoding_, capture_;
};

// The reference: the same frames through a separate encoder wrapper, its
// output decoded by ffmpeg.
struct AnnexBWriter : EncodedImageCallback {
  int32_t Encoded(EncodedImage& image, const CodecSpecificInfo*, const RTPFragmentationHeader* fragmentation) override {
    for (int i = 0; i < fragmentation->fragmentation_vector_size; i++) {
      stream.insert(stream.end(), {0, 0, 1});
      const uint8_t* unit = image.buffer + fragmentation->fragmentation_offset[i];
      stream.insert(stream.end(), unit, unit + fragmentation->fragmentation_length[i]);
    }
    return 0;
  }
  std::vector<uint8_t> stream;
};

std::vector<std::vector<uint8_t>> ReferenceFrames(int width, int height, int seed) {
  H265EncoderImpl encoder;
  AnnexBWriter writer;
  encoder.RegisterEncodeCompleteCallback(&writer);
  VideoCodec codec;
  CodecDatabase::CodecByType(VideoCodecTypeH265, &codec);
  codec.width = uint16_t(width);
  codec.height = uint16_t(height);
  if (encoder.InitEncode(&codec, 1, 1188) != 0) return {};
  for (int n = 0; n < kFrames; n++) {
    I420VideoFrame frame;
    CaptureFrame(&frame, width, height, n, seed);
    if (encoder.Encode(frame, nullptr, nullptr) != 0) return {};
  }
  char dir[] = "/tmp/vorlan-rtc-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string stream_path = std::string(dir) + "/sent.h265";
  const std::string yuv_path = std::string(dir) + "/sent.yuv";
  std::ofstream(stream_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(writer.stream.data()), std::streamsize(writer.stream.size()));
  int status = -1;
  x265_stream::run("timeout 60 ffmpeg -nostdin -v error -i " + stream_path +
                       " -f rawvideo -pix_fmt yuv420p -y " + yuv_path + " 2>&1",
                   &status);
  const std::vector<uint8_t> yuv = x265_stream::read_file(yuv_path);
  std::system((std::string("rm -rf ") + dir).c_str());
  if (status != 0) return {};
  const size_t frame_size = size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frame_size <= yuv.size(); at += frame_size)
    frames.emplace_back(yuv.begin() + at, yuv.begin() + at + frame_size);
  return frames;
}

TEST(TwoClientsOverUdp, EachShowsWhatTheOtherEncoded) {
  if (!x265_stream::tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  // Pictures are decoded straight into I420 frames: 128 wide with strides
  // equal to the widths, 136 wide with rows rounded up to 16.
  Client a(0xA, 128, 64, 0);
  Client b(0xB, 136, 64, 57);
  a.Connect(b.port());
  b.Connect(a.port());
  a.Start();
  b.Start();
  a.FinishCapture();
  b.FinishCapture();
  // The last frames are on their way; the limit only guards against a hang.
  const bool a_got_all = a.renderer().WaitForFrames(kFrames, std::chrono::seconds(30));
  const bool b_got_all = b.renderer().WaitForFrames(kFrames, std::chrono::seconds(30));
  a.Stop();
  b.Stop();
  EXPECT_TRUE(a_got_all && b_got_all);

  for (Client* receiver : {&a, &b}) {
    Client& sender = receiver == &a ? b : a;
    const std::vector<std::vector<uint8_t>> reference = ReferenceFrames(sender.width(), sender.height(), sender.seed());
    ASSERT_EQ(reference.size(), size_t(kFrames));
    Renderer& shown = receiver->renderer();
    ASSERT_EQ(shown.frames.size(), size_t(kFrames));
    for (int n = 0; n < kFrames; n++) {
      EXPECT_EQ(shown.sizes[n], std::make_pair(sender.width(), sender.height()));
      EXPECT_EQ(shown.timestamps[n], uint32_t(3000 * (n + 1)));
      EXPECT_TRUE(shown.frames[n] == reference[n]) << "frame " << n << " from " << sender.width() << " wide";
    }
    // The allocation hook's I420 frames: strides of width and half width rounded up to 16.
    EXPECT_EQ(shown.strides[0], sender.width() == 136 ? std::make_pair(144, 80) : std::make_pair(128, 64));
  }
}

// A call whose packets from a to b are impaired on the way (every drop_every-th
// lost, every flip_every-th with bytes turned; 0 for none): a shows all of b's
// frames, and b is given a second more for whatever of a's comes through.
void CallWithImpairedPathToB(Client& a, Client& b, int drop_every, int flip_every) {
  a.Connect(b.port(), drop_every, flip_every);
  b.Connect(a.port());
  a.Start();
  b.Start();
  a.FinishCapture();
  b.FinishCapture();
  EXPECT_TRUE(a.renderer().WaitForFrames(kFrames, std::chrono::seconds(30)));
  b.renderer().WaitForFrames(kFrames, std::chrono::seconds(1));
  a.Stop();
  b.Stop();
}

// Packets lost on the way: frames that lose a packet never reach the decoder,
// the others are decoded from damaged references, and the call goes on.
TEST(TwoClientsOverUdp, LostPacketsDoNotStopTheCall) {
  Client a(0xA, 128, 64, 0);
  Client b(0xB, 136, 64, 57);
  // Every third packet is lost, the first one (parameter sets and the first
  // slice) goes through.
  CallWithImpairedPathToB(a, b, 3, 0);
  std::lock_guard<std::mutex> lock(b.renderer().mutex);
  EXPECT_GT(b.renderer().frames.size(), 0u);
  EXPECT_LT(b.renderer().frames.size(), size_t(kFrames));
  for (const auto& size : b.renderer().sizes) EXPECT_EQ(size, std::make_pair(128, 64));
}

// Bytes turned on the way, in payload headers and NAL units alike: packets are
// refused or frames decoded from damaged data, and the call goes on.
TEST(TwoClientsOverUdp, DamagedPacketsDoNotStopTheCall) {
  Client a(0xA, 128, 64, 0);
  Client b(0xB, 136, 64, 57);
  CallWithImpairedPathToB(a, b, 0, 2);
  std::lock_guard<std::mutex> lock(b.renderer().mutex);
  EXPECT_GT(b.renderer().frames.size(), 0u);
  for (const auto& size : b.renderer().sizes) EXPECT_EQ(size, std::make_pair(128, 64));
}

}  // namespace
}  // namespace webrtc
