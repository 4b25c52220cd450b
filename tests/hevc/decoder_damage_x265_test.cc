// Damaged real streams: units dropped, bytes flipped, the stream cut short.
// Only what must hold is asserted: decoding ends, asks for input, and goes
// on producing pictures.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hevc/hevc.h"
#include "x265_stream.h"

namespace {

using bytes = std::vector<uint8_t>;

// Decodes the whole stream; -1 when the decoder never asked for input again.
int pictures_of(const bytes& stream) {
  decoder_context* decoder = hevc_dec_new();
  if (!decoder) return -1;
  int pictures = 0;
  auto drain = [&] {
    // The step cap turns a decoder that never asks for input into a failed drain instead of a hung
    // test. Every other status, errors included, just leads to the next step.
    for (int step = 0; step < 100000; ++step) {
      int more = 0;
      const int status = hevc_dec_decode(decoder, &more);
      while (hevc_dec_next_picture(decoder)) ++pictures;
      if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return true;
    }
    return false;
  };
  bool ended = true;
  // Chunks of 1000 bytes ignore unit boundaries, so a unit can arrive in several pushes. The loop
  // stops at the first drain that runs out of steps.
  for (size_t offset = 0; offset < stream.size() && ended; offset += 1000) {
    const size_t n = std::min<size_t>(1000, stream.size() - offset);
    hevc_dec_push_data(decoder, stream.data() + offset, static_cast<int>(n), 0, nullptr);
    ended = drain();
  }
  if (ended) {
    // Pictures the decoder releases only once it knows the stream is over are counted by this
    // second drain.
    hevc_dec_push_end_of_stream(decoder);
    ended = drain();
  }
  hevc_dec_free(decoder);
  return ended ? pictures : -1;
}

std::vector<size_t> nal_starts(const bytes& stream) {
  std::vector<size_t> starts;
  // Records the index of each 00 00 01. In 00 00 00 01 at index 0 the match is at 1, so the extra
  // leading zero counts as the tail of the unit before. Writing the bound as i + 2 keeps streams
  // shorter than three bytes from underflowing.
  for (size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i);
  }
  return starts;
}

class DamagedX265Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not on PATH";
    x265_stream::options o;
    o.frames = 12;
    o.x265 = "--bframes 3 --b-pyramid --ref 3 --keyint 6 --open-gop --slices 2 --wpp --hash 1";
    o.width = 64;
    o.height = 128;
    x265_stream::stream s(o);
    ASSERT_TRUE(s.ok()) << s.log();
    stream_ = s.bytes();
    // The undamaged stream has to give all 12 frames first, otherwise the results for damaged
    // copies would mean nothing.
    ASSERT_EQ(pictures_of(stream_), 12);
  }
  bytes stream_;
};

TEST_F(DamagedX265Stream, EachUnitDroppedInTurn) {
  const std::vector<size_t> starts = nal_starts(stream_);
  for (size_t k = 0; k < starts.size(); ++k) {
    // The last unit has no successor, so it runs to the end of the stream.
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream_.size();
    bytes damaged(stream_.begin(), stream_.begin() + starts[k]);
    damaged.insert(damaged.end(), stream_.begin() + end, stream_.end());
    const int pictures = pictures_of(damaged);
    EXPECT_GE(pictures, 0) << "unit " << k << " dropped: decoding did not end";
    if (k > 3) {  // past the parameter sets
      EXPECT_GT(pictures, 0) << "unit " << k << " dropped";
    }
  }
}

TEST_F(DamagedX265Stream, FlippedBytes) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; ++round) {
    bytes damaged = stream_;
    // Rounds flip 1 to 8 bytes: round 7 makes 8 flips, round 8 starts again at 1. The XOR value is
    // 1 to 255, so no single flip leaves its byte unchanged, and the fixed seed makes a failing
    // round repeatable.
    for (int flips = 0; flips < 1 + round % 8; ++flips) {
      damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    EXPECT_GE(pictures_of(damaged), 0) << "round " << round;
  }
}

TEST_F(DamagedX265Stream, CutShort) {
  // Lengths run 1, 98, 195 and so on, always below the full size, so the cuts land at varying
  // places inside units.
  for (size_t length = 1; length < stream_.size(); length += 97) {
    EXPECT_GE(pictures_of(bytes(stream_.begin(), stream_.begin() + length)), 0) << "length " << length;
  }
}

}  // namespace
