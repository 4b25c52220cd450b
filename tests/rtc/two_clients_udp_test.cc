// Two clients in one process call each other with H.265 video, each with its
// own UDP socket on 127.0.0.1 and its own capture, network and decoding
// threads: captured frame → encoder wrapper → packetizer → UDP → payload
// parser → jitter buffer → decoder wrapper → I420. Every RTP packet a client
// sends is also kept; ffmpeg's decoding of those packets is what the sender's
// encoder reconstructed, and what the other side shows must equal it byte for
// byte, also after packets were lost on the way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rtc/kit/rtcp_feedback.h"
#include "rtc/kit/vie_channel.h"
#include "rtc/rtp_format_h265.h"
#include "tests/hevc/x265_stream.h"

namespace webrtc {
namespace {

constexpr uint32_t kFrameTicks = 3000;  // 90 kHz at 30 frames per second
constexpr int kFrameIntervalMs = 33;

// 64-bit FNV-1a: frames are compared by digest so that long calls need not
// keep every picture.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h ^ bytes.size();
}

struct Segment {
  int width, height, frames;
};

// What a call captures: sizes in order, frames at each.
struct CallShape {
  std::vector<Segment> segments;
  int frames() const {
    int n = 0;
    for (const Segment& s : segments) n += s.frames;
    return n;
  }
  Segment at(int frame) const {
    for (const Segment& s : segments) {
      if (frame < s.frames) return s;
      frame -= s.frames;
    }
    return segments.back();
  }
};

// A scene that moves: a gradient that scrolls, a square that travels, and
// texture, so that predicted frames carry residuals over several packets.
void CaptureFrame(I420VideoFrame* frame, int width, int height, int n, int seed) {
  const int half_width = (width + 1) / 2;
  const int half_height = (height + 1) / 2;
  frame->CreateEmptyFrame(width, height, width, half_width, half_width);
  const int square_x = (5 * n + seed) % std::max(width - 24, 1);
  const int band_y = (2 * n) % std::max(height - 16, 1);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const bool square = x >= square_x && x < square_x + 24 && y >= 16 && y < 40;
      const bool band = y >= band_y && y < band_y + 16;
      const int texture = ((x * 7 + y * 13) ^ (x >> 2)) & 15;
      frame->buffer(kYPlane)[y * width + x] =
          uint8_t(square ? 230 : band ? (x * 3 + n) & 0xff : (x + y + seed + texture) & 0xff);
    }
  for (int y = 0; y < half_height; y++)
    for (int x = 0; x < half_width; x++) {
      frame->buffer(kUPlane)[y * half_width + x] = uint8_t(128 + ((x + n) & 31));
      frame->buffer(kVPlane)[y * half_width + x] = uint8_t(96 + ((y + seed) & 63));
    }
}

// What happens to the packets of one direction: lost as given, or (kDamaged)
// every second one after the first with bytes turned on the way.
enum class Loss { kNone, kFirstPacket, kRandomSingle, kBurst, kDamaged };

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
    const int buffer = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  ~UdpSocket() { close(fd); }
  int fd;
  uint16_t port;
};

// Sends over UDP, keeps a copy of every RTP packet, and loses some on the way.
struct UdpTransport : Transport {
  UdpTransport(int socket_fd, uint16_t peer, Loss loss_pattern, uint32_t timestamp_base, int frames)
      : fd(socket_fd),
        loss(loss_pattern),
        base(timestamp_base),
        burst_at_frame(frames / 3),
        random_loss_until_frame(frames * 2 / 3) {
    peer_address.sin_family = AF_INET;
    peer_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer_address.sin_port = htons(peer);
  }
  static constexpr int kBurstLength = 20;

  bool Lose(int frame) {
    switch (loss) {
      case Loss::kNone:
      case Loss::kDamaged:
        return false;
      case Loss::kFirstPacket:
        return sent.size() == 1;
      case Loss::kRandomSingle: {
        // Each packet is lost with a chance of 5%, never two in a row; a short
        // call that has lost none by a third of its frames loses one there.
        // The last third goes through, so that every loss can heal before the
        // call ends.
        if (frame >= random_loss_until_frame) return false;
        const bool previous_lost = last_lost + 1 == sent.size() && !lost_frames.empty();
        const bool drawn = std::uniform_real_distribution<double>(0, 1)(random) < kRandomLossRate;
        return !previous_lost && (drawn || (lost_frames.empty() && frame >= burst_at_frame));
      }
      case Loss::kBurst:
        // From the first packet of the chosen frame on.
        if (burst_left == 0 && !burst_done && frame >= burst_at_frame) {
          burst_left = kBurstLength;
          burst_done = true;
        }
        if (burst_left > 0) {
          burst_left--;
          return true;
        }
        return false;
    }
    return false;
  }

  bool SendRtp(const uint8_t* packet, size_t length) override {
    sent.emplace_back(packet, packet + length);
    const uint32_t timestamp = uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7];
    const int frame = int(uint32_t(timestamp - base) / kFrameTicks);
    const bool lose = Lose(frame);
    if (lose) {
      lost_frames.insert(frame);
      last_lost = sent.size();
      return true;
    }
    if (loss == Loss::kDamaged && sent.size() > 1 && sent.size() % 2 == 0) {
      std::vector<uint8_t> damaged(packet, packet + length);
      for (size_t i = 12 + sent.size() % 7; i < length; i += 29) damaged[i] ^= uint8_t(0x5a + sent.size());
      return Send(damaged.data(), length);
    }
    return Send(packet, length);
  }
  // Key-frame requests go back over the same socket, never lost.
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    rtcp_sent++;
    return Send(packet, length);
  }
  bool Send(const uint8_t* packet, size_t length) {
    return sendto(fd, packet, length, 0, reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address) ==
           ssize_t(length);
  }

  int fd;
  Loss loss;
  uint32_t base;
  int burst_at_frame;
  int random_loss_until_frame;
  int burst_left = 0;
  bool burst_done = false;
  static constexpr double kRandomLossRate = 0.05;
  std::mt19937 random{20261231};
  size_t last_lost = 0;  // position in sent, counted from 1
  sockaddr_in peer_address{};
  std::atomic<int> rtcp_sent{0};
  std::vector<std::vector<uint8_t>> sent;  // capture thread only, read after the call
  std::set<int> lost_frames;
};

// What a client shows: size, timestamp and digest of the visible planes of
// every decoded frame.
struct Renderer : DecodedImageCallback {
  struct Shown {
    uint32_t timestamp;
    int width, height;
    uint64_t digest;
  };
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
    shown.push_back({frame.timestamp(), frame.width(), frame.height(), Digest(bytes)});
    shown_one.notify_all();
    return 0;
  }
  std::vector<Shown> Frames() {
    std::lock_guard<std::mutex> lock(mutex);
    return shown;
  }
  // The limit only guards against a hang.
  void WaitForTimestamp(uint32_t timestamp, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    shown_one.wait_for(lock, limit, [&] { return !shown.empty() && shown.back().timestamp == timestamp; });
  }
  std::mutex mutex;
  std::condition_variable shown_one;
  std::vector<Shown> shown;
};

struct CallSide {
  CallShape shape;
  Loss loss = Loss::kNone;       // on the packets this side sends
  uint16_t first_sequence_number = 0;
  uint32_t first_timestamp = kFrameTicks;
  int seed = 0;
};

class Client {
 public:
  Client(uint32_t ssrc, CallSide side) : ssrc_(ssrc), side_(std::move(side)) {}

  void Connect(uint16_t peer_port) {
    transport_ = std::make_unique<UdpTransport>(socket_.fd, peer_port, side_.loss, side_.first_timestamp,
                                                side_.shape.frames());
    channel_ = std::make_unique<ViEChannel>(ssrc_, transport_.get(), 1, &renderer_);
    ASSERT_EQ(channel_->InitDefaults(), 0);
    VideoCodec codec = channel_->send_codec();
    codec.width = uint16_t(side_.shape.segments[0].width);
    codec.height = uint16_t(side_.shape.segments[0].height);
    ASSERT_EQ(channel_->SetSendCodec(codec), 0);
    channel_->SetStartSequenceNumber(side_.first_sequence_number);
  }

  void Start() {
    network_ = std::thread([this] { NetworkLoop(); });
    decoding_ = std::thread([this] {
      while (!stop_) channel_->Decode(50);
    });
    capture_ = std::thread([this] {
      // A camera delivers a frame every 33 ms; an encoder slower than that
      // takes the next frame as soon as it is done.
      auto next = std::chrono::steady_clock::now();
      for (int n = 0; n < side_.shape.frames(); n++) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(kFrameIntervalMs);
        const Segment size = side_.shape.at(n);
        I420VideoFrame frame;
        CaptureFrame(&frame, size.width, size.height, n, side_.seed);
        frame.set_timestamp(side_.first_timestamp + kFrameTicks * uint32_t(n));
        frame.set_render_time_ms(kFrameIntervalMs * n);
        channel_->OnCapturedFrame(frame);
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
  const UdpTransport& transport() const { return *transport_; }
  const CallSide& side() const { return side_; }

 private:
  void NetworkLoop() {
    std::vector<uint8_t> packet(2048);
    while (!stop_) {
      pollfd wait{socket_.fd, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) continue;
      const ssize_t length = recv(socket_.fd, packet.data(), packet.size(), 0);
      if (length <= 0) continue;
      // RTP and RTCP share the socket.
      if (IsRtcpPacket(packet.data(), size_t(length)))
        channel_->ReceivedRTCPPacket(packet.data(), size_t(length));
      else
        channel_->ReceivedRTPPacket(packet.data(), size_t(length));
    }
  }

  uint32_t ssrc_;
  CallSide side_;
  UdpSocket socket_;
  std::unique_ptr<UdpTransport> transport_;
  Renderer renderer_;
  std::unique_ptr<ViEChannel> channel_;
  std::atomic<bool> stop_{false};
  std::thread network_, decoding_, capture_;
};

// The sender's reconstruction: every packet it sent, joined into one Annex B
// frame per RTP timestamp, decoded by ffmpeg. The stream is cut where the
// picture size changes and a new sequence starts, each piece decoded on its own.
struct Reference {
  std::map<int, uint64_t> digests;  // by frame number
  bool ok = false;
};

bool StartsWithVps(const std::vector<uint8_t>& frame) {
  return frame.size() > 3 && ((frame[3] >> 1) & 0x3f) == 32;
}

Reference SenderReconstruction(const UdpTransport& transport, const CallSide& side) {
  Reference reference;
  std::vector<std::pair<int, std::vector<uint8_t>>> frames;
  ParsedH265Payload parsed;
  for (const std::vector<uint8_t>& packet : transport.sent) {
    const uint32_t timestamp = uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7];
    const int n = int(uint32_t(timestamp - side.first_timestamp) / kFrameTicks);
    if (!ParseH265Payload(packet.data() + 12, uint16_t(packet.size() - 12), &parsed)) return reference;
    if (frames.empty() || frames.back().first != n) frames.push_back({n, {}});
    frames.back().second.insert(frames.back().second.end(), parsed.data, parsed.data + parsed.length);
  }
  char dir[] = "/tmp/vorlan-call-XXXXXX";
  if (!mkdtemp(dir)) return reference;
  size_t piece_start = 0;
  bool ok = true;
  for (size_t i = 1; i <= frames.size() && ok; i++) {
    const bool cut = i == frames.size() ||
                     (StartsWithVps(frames[i].second) &&
                      (side.shape.at(frames[i].first).width != side.shape.at(frames[i - 1].first).width ||
                       side.shape.at(frames[i].first).height != side.shape.at(frames[i - 1].first).height));
    if (!cut) continue;
    const std::string stream_path = std::string(dir) + "/sent.h265";
    const std::string yuv_path = std::string(dir) + "/sent.yuv";
    {
      std::ofstream out(stream_path, std::ios::binary);
      for (size_t f = piece_start; f < i; f++)
        out.write(reinterpret_cast<const char*>(frames[f].second.data()), std::streamsize(frames[f].second.size()));
    }
    int status = -1;
    x265_stream::run("timeout 120 ffmpeg -nostdin -v error -i " + stream_path +
                         " -f rawvideo -pix_fmt yuv420p -y " + yuv_path + " 2>&1",
                     &status);
    const std::vector<uint8_t> yuv = x265_stream::read_file(yuv_path);
    const size_t count = i - piece_start;
    ok = status == 0 && count > 0 && yuv.size() % count == 0;
    const size_t frame_size = ok ? yuv.size() / count : 0;
    for (size_t f = 0; ok && f < count; f++)
      reference.digests[frames[piece_start + f].first] = Digest(
          std::vector<uint8_t>(yuv.begin() + long(f * frame_size), yuv.begin() + long((f + 1) * frame_size)));
    piece_start = i;
  }
  std::system((std::string("rm -rf ") + dir).c_str());
  reference.ok = ok && int(frames.size()) == side.shape.frames();
  return reference;
}

// What the receiver made of one direction of the call.
struct Verdict {
  int shown = 0;
  int exact = 0;
  int wrong_size = 0;
  int not_exact = 0;       // shown, but not what the sender reconstructed
  // Per loss (a run of frames that lost packets): frames after its last one
  // until a frame is shown exactly; -1 never.
  std::vector<int> recovery;
  int last_exact = -1;
  int lost_frames = 0;
  int packets = 0, fragments = 0;  // sent, and of them fragmentation units
};

Verdict Judge(const CallSide& sender, const UdpTransport& transport, Renderer& receiver, const Reference& reference) {
  Verdict v;
  std::set<int> exact_frames;
  for (const Renderer::Shown& s : receiver.Frames()) {
    const int n = int(uint32_t(s.timestamp - sender.first_timestamp) / kFrameTicks);
    v.shown++;
    const Segment size = sender.shape.at(n);
    if (s.width != size.width || s.height != size.height) v.wrong_size++;
    const auto ref = reference.digests.find(n);
    if (ref != reference.digests.end() && ref->second == s.digest && s.width == size.width &&
        s.height == size.height) {
      v.exact++;
      exact_frames.insert(n);
      v.last_exact = std::max(v.last_exact, n);
    } else {
      v.not_exact++;
    }
  }
  v.lost_frames = int(transport.lost_frames.size());
  for (const std::vector<uint8_t>& packet : transport.sent) {
    v.packets++;
    if (packet.size() > 12 && (packet[12] >> 1) == H265FragmentationType) v.fragments++;
  }
  for (auto lost = transport.lost_frames.begin(); lost != transport.lost_frames.end(); lost++) {
    if (std::next(lost) != transport.lost_frames.end() && *std::next(lost) == *lost + 1) continue;
    const auto next = exact_frames.upper_bound(*lost);
    v.recovery.push_back(next == exact_frames.end() ? -1 : *next - *lost);
  }
  return v;
}

std::string Describe(const char* name, const Verdict& v, int frames) {
  std::ostringstream text;
  text << name << ": " << v.packets << " packets (" << v.fragments << " fragments), " << v.shown << " of "
       << frames << " frames shown, " << v.exact << " exact, "
       << v.not_exact << " not exact (" << v.wrong_size << " of a wrong size), " << v.lost_frames
       << " frames with a lost packet in " << v.recovery.size() << " losses";
  if (!v.recovery.empty()) {
    int never = 0, worst = 0;
    double sum = 0;
    std::vector<int> known;
    for (int r : v.recovery) {
      if (r < 0) {
        never++;
      } else {
        known.push_back(r);
        sum += r;
        worst = std::max(worst, r);
      }
    }
    std::sort(known.begin(), known.end());
    text << "; frames from the last one lost until one is exact again:";
    if (!known.empty())
      text << " median " << known[known.size() / 2] << ", mean " << sum / double(known.size()) << ", max " << worst;
    if (never) text << ", " << never << " never";
  }
  return text.str();
}

// The size of a call depends on the build: the encoder runs many times slower
// under the sanitizers and unoptimised. VORLAN_CALLS=full asks for full-length
// calls: 640x480 (and 1280x720, 642x482), 300 frames each way.
bool FullCalls() {
  const char* calls = std::getenv("VORLAN_CALLS");
  return calls && std::string(calls) == "full";
}

bool Instrumented() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
  return true;
#else
  return false;
#endif
}

CallShape PlainShape() {
  if (FullCalls()) return {{{640, 480, 300}}};
  if (Instrumented()) return {{{96, 64, 40}}};
  return {{{320, 240, 90}}};
}

CallShape ChangingShape() {
  if (FullCalls()) return {{{640, 480, 100}, {1280, 720, 100}, {642, 482, 100}}};
  if (Instrumented()) return {{{96, 64, 12}, {160, 96, 12}, {98, 66, 12}}};
  return {{{320, 240, 30}, {640, 360, 30}, {322, 242, 30}}};
}

struct Call {
  Verdict to_b, to_a;
  int frames_to_b = 0, frames_to_a = 0;
  bool references_ok = false;
};

// a sends to b as `sender` says; b sends a plain clean picture back.
Call RunCall(const CallSide& sender) {
  CallSide back;
  back.shape = PlainShape();
  back.shape.segments.resize(1);
  back.shape.segments[0].frames = sender.shape.frames();
  back.seed = 57;
  Client a(0xA, sender);
  Client b(0xB, back);
  a.Connect(b.port());
  b.Connect(a.port());
  a.Start();
  b.Start();
  a.FinishCapture();
  b.FinishCapture();
  // The last frames are on their way; each side's last frame goes through,
  // unless it was damaged.
  for (Client* receiver : {&a, &b}) {
    const CallSide& from = receiver == &a ? b.side() : a.side();
    receiver->renderer().WaitForTimestamp(from.first_timestamp + kFrameTicks * uint32_t(from.shape.frames() - 1),
                                          std::chrono::seconds(from.loss == Loss::kDamaged ? 2 : 30));
  }
  a.Stop();
  b.Stop();

  Call call;
  const Reference from_a = SenderReconstruction(a.transport(), a.side());
  const Reference from_b = SenderReconstruction(b.transport(), b.side());
  call.references_ok = from_a.ok && from_b.ok;
  call.to_b = Judge(a.side(), a.transport(), b.renderer(), from_a);
  call.to_a = Judge(b.side(), b.transport(), a.renderer(), from_b);
  call.frames_to_b = a.side().shape.frames();
  call.frames_to_a = b.side().shape.frames();
  return call;
}

struct CallCase {
  const char* name;
  Loss loss;
  bool size_changes;
  uint16_t first_sequence_number;
  uint32_t first_timestamp;
};

void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class TwoClientsCall : public testing::TestWithParam<CallCase> {};

TEST_P(TwoClientsCall, ReceiverShowsTheSendersReconstruction) {
  if (!x265_stream::tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const CallCase& c = GetParam();
  CallSide sender;
  sender.shape = c.size_changes ? ChangingShape() : PlainShape();
  sender.loss = c.loss;
  sender.first_sequence_number = c.first_sequence_number;
  sender.first_timestamp = c.first_timestamp;
  const Call call = RunCall(sender);
  ASSERT_TRUE(call.references_ok);
  const std::string to_b = Describe(c.name, call.to_b, call.frames_to_b);
  const std::string to_a = Describe("return path", call.to_a, call.frames_to_a);
  std::printf("%s\n%s\n", to_b.c_str(), to_a.c_str());
  RecordProperty("to_b", to_b);

  // The clean return path: every frame, each exact.
  EXPECT_EQ(call.to_a.exact, call.frames_to_a) << to_a;
  if (c.loss == Loss::kDamaged) {
    // Turned bytes cannot be told from good ones: frames are refused or
    // decoded from damaged data, and the call goes on at the right size.
    EXPECT_GT(call.to_b.shown, 0) << to_b;
    EXPECT_EQ(call.to_b.wrong_size, 0) << to_b;
    return;
  }
  // Nothing decoded from missing references is ever shown.
  EXPECT_EQ(call.to_b.not_exact, 0) << to_b;
  if (c.loss == Loss::kNone) {
    EXPECT_EQ(call.to_b.exact, call.frames_to_b) << to_b;
    return;
  }
  // Every loss heals, and the end of the call is shown exactly.
  ASSERT_FALSE(call.to_b.recovery.empty()) << to_b;
  for (int r : call.to_b.recovery) EXPECT_GE(r, 0) << to_b;
  EXPECT_EQ(call.to_b.last_exact, call.frames_to_b - 1) << to_b;
}

const CallCase kCalls[] = {
    {"Clean", Loss::kNone, false, 0, kFrameTicks},
    {"FirstPacketLost", Loss::kFirstPacket, false, 0, kFrameTicks},
    {"RandomSinglePacketLoss", Loss::kRandomSingle, false, 0, kFrameTicks},
    {"BurstOf20Lost", Loss::kBurst, false, 0, kFrameTicks},
    // Both counters wrap within the first frames.
    {"WrapAroundWithLoss", Loss::kRandomSingle, false, 65500, 0u - 20 * kFrameTicks},
    {"SizeChanges", Loss::kNone, true, 0, kFrameTicks},
    {"DamagedPackets", Loss::kDamaged, false, 0, kFrameTicks},
};

std::string CallName(const testing::TestParamInfo<CallCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Calls, TwoClientsCall, testing::ValuesIn(kCalls), CallName);

}  // namespace
}  // namespace webrtc
