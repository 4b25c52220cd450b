// Real x265 streams with slice segments dropped, bytes flipped or cut off:
// decoding goes on, ends, and never shows memory the stream did not write.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/nal_parser.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

struct decoded_picture {
  std::vector<uint8_t> planes[3];
  int width[3], height[3];
};

// Decodes whole NAL units (start codes removed) and copies every picture out.
std::vector<decoded_picture> decode_units(const std::vector<std::vector<uint8_t>>& units, int threads = 0) {
  decoder_context* decoder = hevc_dec_new();
  if (threads > 0) hevc_dec_start_threads(decoder, threads);
  std::vector<decoded_picture> pictures;
  auto take = [&] {
    while (const picture* pic = hevc_dec_next_picture(decoder)) {
      decoded_picture out;
      for (int c = 0; c < 3; c++) {
        int stride = 0;
        const uint8_t* row = hevc_picture_plane(pic, c, &stride);
        out.width[c] = hevc_picture_width(pic, c);
        out.height[c] = hevc_picture_height(pic, c);
        for (int y = 0; y < out.height[c]; y++, row += stride)
          out.planes[c].insert(out.planes[c].end(), row, row + out.width[c]);
      }
      pictures.push_back(std::move(out));
    }
  };
  auto run = [&] {
    for (int steps = 0; steps < 100000; steps++) {
      int more = 0;
      const int status = hevc_dec_decode(decoder, &more);
      take();
      if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA || !more) return;
    }
    ADD_FAILURE() << "decoding does not end";
  };
  for (const std::vector<uint8_t>& unit : units) {
    hevc_dec_push_nal(decoder, unit.data(), int(unit.size()), 0, nullptr);
    run();
  }
  hevc_dec_push_end_of_stream(decoder);
  run();
  hevc_dec_free(decoder);
  return pictures;
}

std::vector<std::vector<uint8_t>> split_units(const std::vector<uint8_t>& stream) {
  nal_parser parser;
  parser.push_data(stream.data(), int(stream.size()), 0, nullptr);
  parser.flush_data();
  std::vector<std::vector<uint8_t>> units;
  while (std::unique_ptr<nal_unit> unit = parser.pop()) {
    // Back to the escaped form that a byte stream carries.
    std::vector<uint8_t> escaped;
    int zeros = 0;
    for (int i = 0; i < unit->size; i++) {
      const uint8_t b = unit->data[i];
      if (zeros >= 2 && b <= 3) {
        escaped.push_back(3);
        zeros = 0;
      }
      zeros = b == 0 ? zeros + 1 : 0;
      escaped.push_back(b);
    }
    units.push_back(std::move(escaped));
  }
  return units;
}

bool is_slice(const std::vector<uint8_t>& unit) { return (unit[0] >> 1 & 63) < 32; }

class slice_data_damage_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x265_stream::tools_available()) GTEST_SKIP() << "x265 or ffmpeg missing";
    x265_stream::options o;
    o.width = 128;
    o.height = 96;
    o.frames = 3;
    o.x265 = "--keyint 1 --slices 3 --wpp --ctu 16 --no-deblock --no-sao";
    stream_ = std::make_unique<x265_stream::stream>(o);
    ASSERT_TRUE(stream_->ok()) << stream_->log();
    units_ = split_units(stream_->bytes());
    reference_ = decode_units(units_);
    ASSERT_EQ(reference_.size(), 3u);
  }

  std::unique_ptr<x265_stream::stream> stream_;
  std::vector<std::vector<uint8_t>> units_;
  std::vector<decoded_picture> reference_;
};

TEST_F(slice_data_damage_test, a_lost_slice_leaves_mid_grey_and_the_other_slices_intact) {
  // Drop the second slice of the first picture: intra slices predict from
  // nothing outside themselves, so the first and third stay exact.
  std::vector<std::vector<uint8_t>> damaged;
  int slices = 0;
  for (const std::vector<uint8_t>& unit : units_) {
    if (is_slice(unit) && slices++ == 1) continue;
    damaged.push_back(unit);
  }
  const std::vector<decoded_picture> pictures = decode_units(damaged);
  ASSERT_EQ(pictures.size(), 3u);

  const decoded_picture& got = pictures[0];
  const decoded_picture& want = reference_[0];
  int grey_rows = 0;
  for (int y = 0; y < got.height[0]; y++) {
    const uint8_t* g = &got.planes[0][size_t(y) * got.width[0]];
    const uint8_t* w = &want.planes[0][size_t(y) * want.width[0]];
    if (std::memcmp(g, w, size_t(got.width[0])) == 0) continue;
    for (int x = 0; x < got.width[0]; x++) ASSERT_EQ(g[x], 128) << "row " << y << " column " << x;
    grey_rows++;
  }
  EXPECT_GT(grey_rows, 0);
  for (int i = 1; i < 3; i++) EXPECT_EQ(pictures[i].planes[0], reference_[i].planes[0]);
}

TEST(slice_data_damage, a_cut_off_slice_leaves_whole_grey_ctbs_with_the_filters_on) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265 or ffmpeg missing";
  x265_stream::options o;
  o.width = 128;
  o.height = 96;
  o.frames = 1;
  o.x265 = "--keyint 1 --slices 3 --wpp --ctu 16";  // deblocking and SAO on
  const x265_stream::stream stream(o);
  ASSERT_TRUE(stream.ok()) << stream.log();
  std::vector<std::vector<uint8_t>> units = split_units(stream.bytes());
  int slices = 0;
  for (std::vector<uint8_t>& unit : units) {
    if (is_slice(unit) && slices++ == 1) unit.resize(unit.size() / 2);
  }
  const std::vector<decoded_picture> pictures = decode_units(units);
  ASSERT_EQ(pictures.size(), 1u);

  // A concealed CTB is grey throughout: neither deblocking nor SAO may touch
  // it, nor use it as a neighbour.
  const decoded_picture& got = pictures[0];
  int grey_ctbs = 0;
  for (int cy = 0; cy < got.height[0]; cy += 16) {
    for (int cx = 0; cx < got.width[0]; cx += 16) {
      int grey = 0;
      for (int y = cy; y < cy + 16; y++)
        for (int x = cx; x < cx + 16; x++) grey += got.planes[0][size_t(y) * got.width[0] + x] == 128;
      if (grey < 16 * 16 * 9 / 10) continue;
      EXPECT_EQ(grey, 16 * 16) << "CTB at " << cx << "," << cy;
      grey_ctbs++;
    }
  }
  EXPECT_GT(grey_ctbs, 0);
}

// A damaged intra picture depends on nothing decoded before it: decoded after
// other pictures, in a picture slot whose block records they filled, it must
// come out as from a fresh decoder. Lost, cut-off and corrupted segments leave
// CTBs that no segment decodes, which the filters and later segments still
// read around.
TEST(slice_data_damage, a_damaged_picture_reads_no_records_of_the_pictures_before_it) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265 or ffmpeg missing";
  enum damage { lose, cut, flip };
  const struct {
    const char* x265;
    damage kind;
  } cases[] = {
      {"--keyint 1 --slices 3 --wpp --ctu 16", lose},
      {"--keyint 1 --slices 3 --wpp --ctu 16", cut},
      {"--keyint 1 --slices 3 --wpp --ctu 16", flip},
      {"--keyint 1 --slices 2 --wpp --ctu 32", lose},
      {"--keyint 1 --slices 2 --wpp --ctu 32", cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.x265) + " damage " + std::to_string(int(c.kind)));
    // Pictures of other content first, then the damaged one, all with
    // deblocking and SAO on.
    x265_stream::options o;
    o.width = 128;
    o.height = 96;
    o.frames = 4;
    o.x265 = c.x265;
    const x265_stream::stream before(o);
    ASSERT_TRUE(before.ok()) << before.log();
    o.frames = 1;
    o.source = "mandelbrot";
    const x265_stream::stream last(o);
    ASSERT_TRUE(last.ok()) << last.log();
    std::vector<std::vector<uint8_t>> alone = split_units(last.bytes());
    // Its second segment is damaged.
    size_t second = 0;
    for (size_t slices = 0; second < alone.size(); second++)
      if (is_slice(alone[second]) && slices++ == 1) break;
    ASSERT_LT(second, alone.size());
    std::vector<uint8_t>& unit = alone[second];
    std::mt19937 rng(11);
    if (c.kind == lose) alone.erase(alone.begin() + std::ptrdiff_t(second));
    if (c.kind == cut) unit.resize(unit.size() / 2);
    if (c.kind == flip)
      for (int i = 0; i < 4; i++) unit[4 + rng() % (unit.size() - 4)] ^= uint8_t(1 << (rng() % 8));
    std::vector<std::vector<uint8_t>> units = split_units(before.bytes());
    units.insert(units.end(), alone.begin(), alone.end());
    for (const int threads : {0, 3}) {
      SCOPED_TRACE(threads);
      const std::vector<decoded_picture> after_others = decode_units(units, threads);
      const std::vector<decoded_picture> fresh = decode_units(alone, threads);
      ASSERT_EQ(after_others.size(), 5u);
      ASSERT_EQ(fresh.size(), 1u);
      for (int p = 0; p < 3; p++) EXPECT_EQ(after_others.back().planes[p], fresh[0].planes[p]) << "plane " << p;
    }
  }
}

TEST_F(slice_data_damage_test, flipped_and_truncated_slice_data_decode_to_the_end) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    std::vector<std::vector<uint8_t>> damaged = units_;
    for (std::vector<uint8_t>& unit : damaged) {
      if (!is_slice(unit) || unit.size() < 8) continue;
      if (round % 4 == 3) {
        unit.resize(4 + rng() % (unit.size() - 4));
      } else {
        for (int flips = 0; flips < 1 + round % 3; flips++)
          unit[4 + rng() % (unit.size() - 4)] ^= uint8_t(1 << (rng() % 8));
      }
    }
    const std::vector<decoded_picture> pictures = decode_units(damaged);
    EXPECT_LE(pictures.size(), 3u);
  }
}

}  // namespace
