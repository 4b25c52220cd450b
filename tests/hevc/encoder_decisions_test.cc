// The coding decisions follow their options: what the reconstruction's block
// metadata shows after encoding a textured picture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hevc/encoder/encoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

namespace {

// Encodes one generated 64x64 picture per option set and checks that the block structure of the
// result obeys those options. Each case gets a new encoder, which is configured, started and given
// the picture; the reconstruction that comes with its packets is then flattened into a list of
// coding blocks. The predicate of the case is applied to each block, together with the encoder's
// sequence parameter set, so the encoder has to live until the checks are done.
struct coded_block {
  int x, y, log2_size, pred_mode, part_mode, luma_mode;
};

// Every coding block of the picture, from the metadata of its top-left minimum block.
std::vector<coded_block> coding_blocks(const picture& rec) {
  std::vector<coded_block> blocks;
  const int min_cb = 1 << rec.layout.MinCbLog2SizeY;
  for (int y = 0; y < rec.height; y += min_cb)
    for (int x = 0; x < rec.width; x += min_cb) {
      const cb_info& info = rec.cb_at(x, y);
      // A zero size marks a minimum block that is not the top-left of a coding block: with 8x8
      // minimum blocks, a 16x16 coding block is visited four times but listed once.
      if (info.log2_cb_size() == 0) continue;
      blocks.push_back({x, y, info.log2_cb_size(), info.pred_mode(), info.part_mode(), rec.intra_pred_mode_at(x, y)});
    }
  return blocks;
}

struct decision_case {
  const char* name;
  std::vector<std::pair<const char*, int>> ints;
  std::vector<std::pair<const char*, const char*>> choices;
  std::function<bool(const coded_block&, const seq_parameter_set&)> holds;
};

TEST(encoder_decisions, follow_their_options) {
  const decision_case cases[] = {
      {"fixed NxN only at the minimum size", {}, {{"CB-IntraPartMode", "fixed"}, {"CB-IntraPartMode-Fixed-partMode", "NxN"}},
       [](const coded_block& b, const seq_parameter_set& sps) {
         // NxN is possible only at the minimum coding block size, so with a minimum of 8x8 a 16x16
         // block has to be 2Nx2N although NxN is the fixed choice.
         return b.part_mode == (b.log2_size == sps.MinCbLog2SizeY ? PART_NxN : PART_2Nx2N);
       }},
      {"fixed 2Nx2N", {}, {{"CB-IntraPartMode", "fixed"}},
       [](const coded_block& b, const seq_parameter_set&) { return b.part_mode == PART_2Nx2N; }},
      {"brute force on HV+", {}, {{"TB-IntraPredMode", "brute-force"}, {"TB-IntraPredMode-subset", "HV+"}},
       [](const coded_block& b, const seq_parameter_set&) {
         // In HEVC's numbering of intra modes 0 is planar, 1 is DC, 10 is horizontal and 26 is
         // vertical.
         return b.luma_mode == 0 || b.luma_mode == 1 || b.luma_mode == 10 || b.luma_mode == 26;
       }},
      {"brute force on DC", {}, {{"TB-IntraPredMode", "brute-force"}, {"TB-IntraPredMode-subset", "DC"}},
       [](const coded_block& b, const seq_parameter_set&) { return b.luma_mode == 1; }},
      {"brute force on planar", {}, {{"TB-IntraPredMode", "brute-force"}, {"TB-IntraPredMode-subset", "planar"}},
       [](const coded_block& b, const seq_parameter_set&) { return b.luma_mode == 0; }},
      {"max-cb-size 8", {{"max-cb-size", 8}}, {},
       [](const coded_block& b, const seq_parameter_set&) { return b.log2_size == 3; }},
      {"min-cb-size 16", {{"min-cb-size", 16}}, {},
       [](const coded_block& b, const seq_parameter_set&) { return b.log2_size >= 4; }},
      {"NxN needs transform blocks below the coding block", {{"min-tb-size", 8}}, {},
       [](const coded_block& b, const seq_parameter_set&) { return b.part_mode == PART_2Nx2N; }},
      {"every block of an I slice is intra", {}, {},
       [](const coded_block& b, const seq_parameter_set&) { return b.pred_mode == MODE_INTRA; }},
  };
  std::vector<uint8_t> samples(64 * 64);
  // The sum is cut to eight bits, which breaks the gradients with sharp edges: x = 63, y = 0 gives
  // 567 + 0 + 189 = 756, stored as 244.
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) samples[size_t(y) * 64 + x] = uint8_t((x * x / 7 + y * 5 + (x ^ y) * 3) & 0xFF);

  for (const decision_case& c : cases) {
    encoder_context* enc = hevc_enc_new();
    for (const auto& s : c.ints) ASSERT_EQ(hevc_enc_set_param_int(enc, s.first, s.second), HEVC_OK);
    for (const auto& s : c.choices) ASSERT_EQ(hevc_enc_set_param_choice(enc, s.first, s.second), HEVC_OK);
    hevc_enc_start(enc);
    picture* pic = hevc_enc_alloc_picture(enc, 64, 64, 0, 0, nullptr);
    for (int p = 0; p < 3; p++) {
      int stride = 0;
      uint8_t* plane = hevc_picture_plane(pic, p, &stride);
      // The smaller chroma planes take the top-left part of the same pattern, still 64 samples per
      // source row.
      for (int y = 0; y < hevc_picture_height(pic, p); y++)
        for (int x = 0; x < hevc_picture_width(pic, p); x++) plane[y * stride + x] = samples[size_t(y) * 64 + x];
    }
    hevc_enc_push_picture(enc, pic);
    hevc_enc_encode(enc);
    std::vector<coded_block> blocks;
    while (encoded_packet* p = hevc_enc_get_packet(enc)) {
      // The metadata is copied out here because the reconstruction is reached through the packet,
      // which is freed next.
      if (p->reconstruction) blocks = coding_blocks(*p->reconstruction);
      hevc_enc_free_packet(enc, p);
    }
    ASSERT_FALSE(blocks.empty()) << c.name;
    bool minimum_size_reached = false;
    // If no block had the minimum size, the fixed NxN case would pass on 2Nx2N blocks alone and
    // show nothing about NxN.
    for (const coded_block& b : blocks) minimum_size_reached |= b.log2_size == enc->sps.MinCbLog2SizeY;
    EXPECT_TRUE(minimum_size_reached) << c.name << ": the picture should need small blocks somewhere";
    for (const coded_block& b : blocks) {
      EXPECT_TRUE(c.holds(b, enc->sps)) << c.name << ": block at " << b.x << "," << b.y << " size "
                                        << (1 << b.log2_size) << " part " << b.part_mode << " mode " << b.luma_mode;
    }
    hevc_enc_free(enc);
  }
}

}  // namespace
