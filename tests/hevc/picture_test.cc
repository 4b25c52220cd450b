#include "hevc/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "hevc/hevc.h"
#include "hevc/plane_memory.h"
#include "hevc/pps.h"
#include "hevc/sps.h"
#include "hevc/thread_pool.h"

using namespace vorlan::hevc;

namespace {

picture_block_layout layout_for(int width, int height, int log2_min_cb = 3, int log2_ctb = 6,
                                int log2_min_tb = 2) {
  picture_block_layout l;
  l.MinCbLog2SizeY = log2_min_cb;
  l.CtbLog2SizeY = log2_ctb;
  l.Log2MinTrafoSize = log2_min_tb;
  l.PicWidthInMinCbsY = width >> log2_min_cb;
  l.PicHeightInMinCbsY = height >> log2_min_cb;
  l.PicWidthInCtbsY = (width + (1 << log2_ctb) - 1) >> log2_ctb;
  l.PicHeightInCtbsY = (height + (1 << log2_ctb) - 1) >> log2_ctb;
  l.PicWidthInTbsY = l.PicWidthInCtbsY << (log2_ctb - log2_min_tb);
  l.PicHeightInTbsY = l.PicHeightInCtbsY << (log2_ctb - log2_min_tb);
  return l;
}

// Touches every byte the default hook promises, so that the sanitizer build
// catches a plane that is one byte short.
void touch_plane(uint8_t* plane, int stride, int rows) {
  std::memset(plane, 0x5A, size_t(stride) * rows + 8);
}

TEST(DefaultAllocHook, PlaneSizes) {
  struct {
    int width, height, luma_stride, chroma_stride, chroma_rows;
  } const cases[] = {
      {1920, 1080, 1920, 960, 540},  // planes of 2,073,608 and 518,408 bytes
      {352, 288, 352, 176, 144},
      {100, 50, 112, 64, 25},
      {33, 17, 48, 32, 9},  // odd: the chroma row holds 17 samples
      {1, 1, 16, 16, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    picture pic;
    ASSERT_EQ(pic.alloc(c.width, c.height, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
    int stride = 0;
    EXPECT_EQ(hevc_picture_plane(&pic, 0, &stride), pic.planes[0]);
    EXPECT_EQ(stride, c.luma_stride);
    EXPECT_NE(hevc_picture_plane(&pic, 2, &stride), nullptr);
    EXPECT_EQ(stride, c.chroma_stride);
    EXPECT_EQ(pic.chroma_height, c.chroma_rows);
    EXPECT_GE(stride, pic.chroma_width);
    for (int p = 0; p < 3; p++) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pic.planes[p]) % 16, 0u);
      EXPECT_EQ(hevc_picture_plane_user_data(&pic, p), nullptr);
      touch_plane(pic.planes[p], pic.get_stride(p), pic.plane_height(p));
    }
  }
}

// Planes that fill their huge pages almost fully start on a huge-page boundary;
// the others are only 16-byte aligned. Every byte up to the tail is usable.
TEST(PlaneMemory, PlanesThatFillHugePagesStartOnTheirBoundary) {
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  struct {
    int rows, stride;
    bool on_huge_page;
  } const cases[] = {
      {1080, 1920, true},          // 1080p luma, 98.9% of one huge page
      {2160, 3840, true},          // 2160p luma, four huge pages
      {1, (2 << 20) - 8, true},    // exactly one huge page with the tail
      {540, 960, false},           // 1080p chroma, a quarter of one
      {720, 1280, false},          // 720p luma, under half of one
      {1, (2 << 20) + 16, false},  // just over one: the second would stay empty
      {0, 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.stride);
    uint8_t* plane = alloc_plane_memory(c.rows, c.stride);
    ASSERT_NE(plane, nullptr);
    const uintptr_t address = reinterpret_cast<uintptr_t>(plane);
    EXPECT_EQ(address % plane_alignment, 0u);
    if (c.on_huge_page) {
      EXPECT_EQ(address % kHugePage, 0u);
    }
    std::memset(plane, 0x5A, size_t(c.rows) * size_t(c.stride) + plane_tail_bytes);
    free_plane_memory(plane);
  }
}

TEST(DefaultAllocHook, CalledDirectlyForOtherFormats) {
  // 4:2:2: chroma planes are half width, full height.
  picture pic;
  ASSERT_EQ(pic.alloc(64, 32, 2, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  EXPECT_EQ(pic.chroma_width, 32);
  EXPECT_EQ(pic.chroma_height, 32);
  EXPECT_EQ(pic.chroma_stride, 32);
  touch_plane(pic.planes[1], pic.chroma_stride, 32);
  touch_plane(pic.planes[2], pic.chroma_stride, 32);
}

TEST(Picture, CropWindow) {
  picture pic;
  conformance_window crop;
  crop.bottom = 4;  // chroma rows, 8 luma rows
  ASSERT_EQ(pic.alloc(1920, 1088, 1, crop, nullptr, {}, 0, nullptr), HEVC_OK);
  EXPECT_EQ(hevc_picture_width(&pic, 0), 1920);
  EXPECT_EQ(hevc_picture_height(&pic, 0), 1080);
  EXPECT_EQ(hevc_picture_width(&pic, 1), 960);
  EXPECT_EQ(hevc_picture_height(&pic, 2), 540);
  EXPECT_EQ(hevc_picture_width(&pic, 3), 0);
  EXPECT_EQ(hevc_picture_height(&pic, -1), 0);
  for (int p = 0; p < 3; p++) EXPECT_EQ(pic.cropped_planes[p], pic.planes[p]);

  crop = {};
  crop.left = 2;
  crop.top = 1;
  ASSERT_EQ(pic.alloc(64, 64, 1, crop, nullptr, {}, 0, nullptr), HEVC_OK);
  EXPECT_EQ(hevc_picture_width(&pic, 0), 60);
  EXPECT_EQ(hevc_picture_height(&pic, 0), 62);
  EXPECT_EQ(hevc_picture_plane(&pic, 0, nullptr), pic.planes[0] + 2 * pic.luma_stride + 4);
  EXPECT_EQ(hevc_picture_plane(&pic, 1, nullptr), pic.planes[1] + pic.chroma_stride + 2);
  EXPECT_EQ(hevc_picture_plane(&pic, 3, nullptr), nullptr);
}

TEST(Picture, RefusesSizesThatCannotBe) {
  struct {
    int width, height;
    conformance_window crop;
  } const cases[] = {
      {0, 16, {}}, {16, -1, {}}, {16, 16, {4, 4, 0, 0}}, {16, 16, {0, 0, 8, 0}}, {16, 16, {-1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    picture pic;
    EXPECT_EQ(pic.alloc(c.width, c.height, 1, c.crop, nullptr, {}, 0, nullptr),
              HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(pic.planes[0], nullptr);
  }
}

TEST(Picture, ConsecutiveIds) {
  picture a, b;
  ASSERT_EQ(a.alloc(16, 16, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  ASSERT_EQ(b.alloc(16, 16, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  EXPECT_EQ(b.id, a.id + 1);
  EXPECT_EQ(picture().id, -1);
  EXPECT_EQ(picture().integrity, 2);
}

TEST(Picture, FillLeavesNegativePlanes) {
  picture pic;
  ASSERT_EQ(pic.alloc(32, 16, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  pic.fill(1, 2, 3);
  pic.fill(128, -1, 64);
  EXPECT_EQ(pic.planes[0][32 * 16 - 1], 128);
  EXPECT_EQ(pic.planes[1][0], 2);
  EXPECT_EQ(pic.planes[1][16 * 8 - 1], 2);
  EXPECT_EQ(pic.planes[2][16 * 8 - 1], 64);
}

// Hooks that hand out planes of their own, with one user data per plane, and
// count what they are asked to do.
struct hook_state {
  int allocations = 0, releases = 0;
  int stride_padding = 16;  // bytes beyond the plane width
  int misalign = 0;         // added to each plane start
  int format = -1;
  std::vector<std::vector<uint8_t>> buffers;
  int tags[3] = {10, 11, 12};
};

int test_allocate(decoder_context*, const picture_spec* spec, picture* pic, void* user_data) {
  auto* s = static_cast<hook_state*>(user_data);
  s->allocations++;
  s->format = spec->format;
  const int widths[3] = {spec->width, (spec->width + 1) / 2, (spec->width + 1) / 2};
  const int rows[3] = {spec->height, (spec->height + 1) / 2, (spec->height + 1) / 2};
  s->buffers.resize(3);
  for (int p = 0; p < 3; p++) {
    const int stride = (widths[p] + 15) / 16 * 16 + s->stride_padding;
    s->buffers[p].assign(size_t(stride) * rows[p] + 64, 0);
    uint8_t* start = s->buffers[p].data();
    start += (16 - reinterpret_cast<uintptr_t>(start) % 16) % 16 + s->misalign;
    hevc_picture_set_plane(pic, p, start, stride, &s->tags[p]);
  }
  return 1;
}

void test_release(decoder_context*, picture* pic, void* user_data) {
  auto* s = static_cast<hook_state*>(user_data);
  s->releases++;
  EXPECT_EQ(hevc_picture_plane_user_data(pic, 0), &s->tags[0]);
}

TEST(AllocHooks, PlanesAndUserDataOfTheCaller) {
  hook_state state;
  const picture_alloc_hooks hooks = {test_allocate, test_release};
  picture_plane_source source;
  source.hooks = &hooks;
  source.hooks_user_data = &state;
  {
    picture pic;
    ASSERT_EQ(pic.alloc(64, 48, 1, {}, nullptr, source, 7, nullptr), HEVC_OK);
    EXPECT_EQ(state.allocations, 1);
    EXPECT_EQ(state.format, 2);
    EXPECT_EQ(pic.pts, 7);
    for (int p = 0; p < 3; p++) EXPECT_EQ(hevc_picture_plane_user_data(&pic, p), &state.tags[p]);
    int stride = 0;
    EXPECT_EQ(hevc_picture_plane(&pic, 1, &stride),
              state.buffers[1].data() + (16 - reinterpret_cast<uintptr_t>(state.buffers[1].data()) % 16) % 16);
    EXPECT_EQ(stride, 32 + 16);
    EXPECT_EQ(state.releases, 0);
  }
  EXPECT_EQ(state.releases, 1);
}

TEST(AllocHooks, PlanesBreakingKernelRulesAreReplaced) {
  struct {
    const char* name;
    int stride_padding, misalign;
  } const cases[] = {
      {"stride below the plane width", -16, 0},
      {"unaligned plane start", 16, 1},
      {"stride not a multiple of 16", 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hook_state state;
    state.stride_padding = c.stride_padding;
    state.misalign = c.misalign;
    const picture_alloc_hooks hooks = {test_allocate, test_release};
    picture_plane_source source;
    source.hooks = &hooks;
    source.hooks_user_data = &state;
    {
      picture pic;
      ASSERT_EQ(pic.alloc(64, 48, 1, {}, nullptr, source, 0, nullptr), HEVC_OK);
      EXPECT_EQ(state.releases, 1);  // given back at once
      EXPECT_EQ(pic.luma_stride, 64);
      EXPECT_EQ(hevc_picture_plane_user_data(&pic, 0), nullptr);
      EXPECT_EQ(pic.hooks.release, hevc_default_release);
      touch_plane(pic.planes[0], 64, 48);
    }
    EXPECT_EQ(state.releases, 1);  // the library's planes went back to the library
  }
}

int failing_allocate(decoder_context*, const picture_spec*, picture*, void*) { return 0; }

TEST(AllocHooks, FailureIsOutOfMemory) {
  const picture_alloc_hooks hooks = {failing_allocate, hevc_default_release};
  picture_plane_source source;
  source.hooks = &hooks;
  picture pic;
  EXPECT_EQ(pic.alloc(64, 48, 1, {}, nullptr, source, 0, nullptr), HEVC_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(pic.planes[0], nullptr);
}

struct encoder_hook_state {
  int releases = 0;
};

void encoder_release(encoder_context*, picture* pic, void* user_data) {
  static_cast<encoder_hook_state*>(user_data)->releases++;
  for (int p = 0; p < 3; p++) hevc_picture_free_plane(pic, p);
}

TEST(EncoderPictures, CallerSuppliesPlanes) {
  encoder_hook_state state;
  picture_plane_source source;
  source.encoder_release = encoder_release;
  source.encoder_release_user_data = &state;
  std::vector<uint8_t> rows(100 * 20);
  for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i);
  {
    picture pic;
    ASSERT_EQ(pic.alloc(100, 20, 1, {}, nullptr, source, 0, nullptr), HEVC_OK);
    EXPECT_EQ(pic.planes[0], nullptr);
    uint8_t* y = hevc_picture_copy_plane(&pic, 0, rows.data(), 100, &state);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(pic.luma_stride, 112);
    EXPECT_EQ(hevc_picture_plane_user_data(&pic, 0), &state);
    EXPECT_EQ(y[112 * 19 + 99], rows[100 * 19 + 99]);
    ASSERT_NE(hevc_picture_copy_plane(&pic, 1, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(pic.chroma_stride, 64);
    ASSERT_NE(hevc_picture_copy_plane(&pic, 2, nullptr, 0, nullptr), nullptr);
    int stride = 0;
    EXPECT_EQ(hevc_picture_plane(&pic, 0, &stride), y);
  }
  EXPECT_EQ(state.releases, 1);
}

TEST(Picture, CopyLinesClampsToBothPictures) {
  struct {
    int height, first, end;
  } const cases[] = {
      {64, 0, 64}, {64, 16, 32}, {72, 64, 128},  // a CTB row reaching past the bottom
      {17, 0, 17},                               // odd height: last chroma row too
      {17, 16, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    picture src, dst;
    ASSERT_EQ(src.alloc(40, c.height, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
    ASSERT_EQ(dst.alloc(40, c.height, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
    src.fill(1, 2, 3);
    dst.fill(0, 0, 0);
    dst.copy_lines_from(src, c.first, c.end);
    const int end = std::min(c.end, c.height);
    for (int y = 0; y < c.height; y++)
      EXPECT_EQ(dst.planes[0][y * dst.luma_stride + 39], y >= c.first && y < end ? 1 : 0) << y;
    const int chroma_end = c.end >= c.height ? dst.chroma_height : c.end / 2;
    for (int y = 0; y < dst.chroma_height; y++) {
      const int expect = y >= c.first / 2 && y < chroma_end;
      EXPECT_EQ(dst.planes[1][y * dst.chroma_stride + 19], expect ? 2 : 0) << y;
      EXPECT_EQ(dst.planes[2][y * dst.chroma_stride], expect ? 3 : 0) << y;
    }
  }
}

TEST(Picture, SwapPlanes) {
  picture a, b;
  ASSERT_EQ(a.alloc(32, 32, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  ASSERT_EQ(b.alloc(64, 32, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  uint8_t* a_luma = a.planes[0];
  a.swap_planes(b);
  EXPECT_EQ(b.planes[0], a_luma);
  EXPECT_EQ(a.luma_stride, 64);
  EXPECT_EQ(b.cropped_planes[0], a_luma);
}

TEST(Metadata, SizesFollowTheLayout) {
  picture pic;
  const picture_block_layout l = layout_for(1920, 1080);
  ASSERT_EQ(pic.alloc(1920, 1080, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  EXPECT_EQ(pic.ctb.width_in_units(), 30);
  EXPECT_EQ(pic.ctb.height_in_units(), 17);
  EXPECT_EQ(pic.cb.width_in_units(), 240);
  EXPECT_EQ(pic.cb.height_in_units(), 135);
  EXPECT_EQ(pic.motion.width_in_units(), 480);
  EXPECT_EQ(pic.motion.height_in_units(), 270);
  EXPECT_EQ(pic.intra_mode.width_in_units(), 30 * 16);
  EXPECT_EQ(pic.intra_mode.height_in_units(), 17 * 16);
  EXPECT_EQ(pic.tu_info.width_in_units(), 30 * 16);
  EXPECT_EQ(pic.deblock_flags.width_in_units(), 480);
  EXPECT_EQ(pic.deblock_flags.height_in_units(), 270);
  EXPECT_EQ(pic.num_ctbs(), 510);
}

TEST(Metadata, SettersCoverTheirBlock) {
  picture pic;
  const picture_block_layout l = layout_for(64, 64);
  ASSERT_EQ(pic.alloc(64, 64, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  pic.clear_metadata();
  pic.set_pred_mode(16, 16, 4, MODE_SKIP);
  pic.set_qp_y(16, 16, 4, -12);
  pic.set_ct_depth(16, 16, 4, 2);
  pic.set_log2_cb_size(16, 16, 4, true);
  pic.set_part_mode(16, 16, 3);
  pic.set_pcm_flag(0, 0, 3, true);
  pic.set_cu_transquant_bypass(56, 56, 3, true);
  for (int y = 0; y < 64; y += 8)
    for (int x = 0; x < 64; x += 8) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const bool inside = x >= 16 && x < 32 && y >= 16 && y < 32;
      const cb_info& i = pic.cb_at(x + 3, y + 5);
      EXPECT_EQ(i.pred_mode(), inside ? MODE_SKIP : MODE_INTRA);
      EXPECT_EQ(i.QpY, inside ? -12 : 0);
      EXPECT_EQ(i.ct_depth(), inside ? 2 : 0);
      EXPECT_EQ(i.log2_cb_size(), x == 16 && y == 16 ? 4 : 0);
      EXPECT_EQ(i.part_mode(), x == 16 && y == 16 ? 3 : 0);
      EXPECT_EQ(i.pcm_flag(), x == 0 && y == 0);
      EXPECT_EQ(i.cu_transquant_bypass_flag(), x == 56 && y == 56);
    }
  EXPECT_EQ(pic.ctb_at(0, 0).has_pcm_or_bypass, 1);

  pic.set_intra_pred_mode(8, 4, 2, 26);  // one 4x4 unit of the intra-mode map
  EXPECT_EQ(pic.intra_pred_mode_at(8, 4), 26);
  EXPECT_EQ(pic.intra_pred_mode_at(12, 4), 0);
}

TEST(Metadata, PbMotionUnits) {
  struct {
    int w, h, records;
  } const cases[] = {{4, 8, 2}, {8, 2, 0}, {2, 8, 0}, {16, 16, 16}, {12, 4, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    picture pic;
    const picture_block_layout l = layout_for(64, 64);
    ASSERT_EQ(pic.alloc(64, 64, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
    pb_motion zero{};
    for (size_t i = 0; i < pic.motion.size(); i++) pic.motion[i] = zero;
    pb_motion m{};
    m.predFlag[0] = 1;
    m.refIdx[1] = -1;
    m.mv[0] = {-5, 7};
    pic.set_pb_motion(8, 8, c.w, c.h, m);
    int written = 0;
    for (size_t i = 0; i < pic.motion.size(); i++) written += pic.motion[i].predFlag[0];
    EXPECT_EQ(written, c.records);
    if (c.records) {
      EXPECT_EQ(pic.motion_at(8 + c.w - 1, 8 + c.h - 1).mv[0].x, -5);
    }
  }
}

TEST(Metadata, BlocksPastThePictureEdgeStayInside) {
  picture pic;
  const picture_block_layout l = layout_for(40, 24);
  ASSERT_EQ(pic.alloc(40, 24, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  pic.set_qp_y(32, 16, 5, 30);
  pic.set_pb_motion(32, 16, 32, 32, pb_motion{});
  pic.set_intra_pred_mode(32, 16, 6, 10);
  EXPECT_EQ(pic.cb_at(39, 23).QpY, 30);
}

// A 40x24 picture whose block metadata holds what earlier blocks left behind.
void alloc_with_left_behind_metadata(picture& p) {
  const picture_block_layout l = layout_for(40, 24);
  ASSERT_EQ(p.alloc(40, 24, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  p.clear_metadata();
  for (size_t i = 0; i < p.cb.size(); i++) p.cb[i] = cb_info{uint8_t(i * 37 + 11), uint8_t(i * 53 + 5), int8_t(i * 29)};
}

// Every coding-block unit of one_pass equals single's.
void expect_same_cb_records(const picture& one_pass, const picture& single) {
  for (size_t i = 0; i < single.cb.size(); i++) {
    SCOPED_TRACE(testing::Message() << "unit " << i);
    EXPECT_EQ(one_pass.cb[i].size_part_depth, single.cb[i].size_part_depth);
    EXPECT_EQ(one_pass.cb[i].mode_flags, single.cb[i].mode_flags);
    EXPECT_EQ(one_pass.cb[i].QpY, single.cb[i].QpY);
  }
}

// The encoder's one-pass record of a coding block against the setters it
// stands for, over metadata that earlier blocks left behind.
TEST(Metadata, CodingBlockRecordMatchesTheSingleSetters) {
  struct {
    int x, y, log2_size, depth, part_mode, qp, mode;
    bool pcm, bypass;
  } const cases[] = {{0, 0, 3, 3, 0, 51, MODE_INTRA, false, false}, {16, 16, 4, 2, 3, -12, MODE_SKIP, false, true},
                     {32, 0, 5, 1, 7, 0, MODE_INTER, true, false},  {32, 16, 5, 0, 1, 30, MODE_INTRA, true, true},
                     {0, 8, 6, 0, 2, 7, MODE_INTER, false, false},  {24, 8, 3, 1, 5, -3, MODE_SKIP, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " log2 " << c.log2_size);
    picture one_pass, single;
    ASSERT_NO_FATAL_FAILURE(alloc_with_left_behind_metadata(one_pass));
    ASSERT_NO_FATAL_FAILURE(alloc_with_left_behind_metadata(single));
    one_pass.set_coding_block(c.x, c.y, c.log2_size, c.depth, c.part_mode, c.qp, c.mode, c.pcm, c.bypass);
    single.set_log2_cb_size(c.x, c.y, c.log2_size, true);
    single.set_ct_depth(c.x, c.y, c.log2_size, c.depth);
    single.set_pcm_flag(c.x, c.y, c.log2_size, c.pcm);
    single.set_cu_transquant_bypass(c.x, c.y, c.log2_size, c.bypass);
    single.set_qp_y(c.x, c.y, c.log2_size, c.qp);
    single.set_pred_mode(c.x, c.y, c.log2_size, c.mode);
    single.set_part_mode(c.x, c.y, c.part_mode);
    expect_same_cb_records(one_pass, single);
    for (size_t i = 0; i < single.ctb.size(); i++)
      EXPECT_EQ(one_pass.ctb[i].has_pcm_or_bypass, single.ctb[i].has_pcm_or_bypass) << "ctb " << i;
  }
}

// The prediction mode reaches every unit the block overlaps and no other: one
// aligned unit, one unaligned block of a unit's size, larger blocks, and
// blocks reaching past the grid.
TEST(Metadata, PredModeCoversExactlyItsUnits) {
  struct {
    int x, y, log2_size;
  } const cases[] = {{8, 8, 3}, {32, 16, 3}, {4, 4, 3}, {12, 0, 3}, {16, 0, 4}, {32, 16, 5}, {0, 0, 6}};
  const picture_block_layout l = layout_for(40, 24);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " log2 " << c.log2_size);
    picture pic;
    ASSERT_EQ(pic.alloc(40, 24, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
    pic.clear_metadata();
    pic.set_pred_mode(c.x, c.y, c.log2_size, MODE_SKIP);
    const int end_x = c.x + (1 << c.log2_size), end_y = c.y + (1 << c.log2_size);
    for (int y = 0; y < 24; y += 8)
      for (int x = 0; x < 40; x += 8) {
        const bool overlaps = x + 8 > c.x && x < end_x && y + 8 > c.y && y < end_y;
        EXPECT_EQ(pic.cb_at(x, y).pred_mode(), overlaps ? MODE_SKIP : MODE_INTRA) << x << "," << y;
      }
  }
}

// The record of a block the encoder tries against the two setters it stands
// for, over metadata that earlier blocks left behind, also past the edge.
TEST(Metadata, DepthAndSizeRecordMatchesTheSingleSetters) {
  struct {
    int x, y, log2_size, depth;
  } const cases[] = {{0, 0, 3, 3}, {16, 16, 4, 2}, {32, 0, 5, 1}, {32, 16, 5, 0}, {0, 8, 6, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " log2 " << c.log2_size);
    picture one_pass, single;
    ASSERT_NO_FATAL_FAILURE(alloc_with_left_behind_metadata(one_pass));
    ASSERT_NO_FATAL_FAILURE(alloc_with_left_behind_metadata(single));
    one_pass.set_depth_and_cb_size(c.x, c.y, c.log2_size, c.depth);
    single.set_ct_depth(c.x, c.y, c.log2_size, c.depth);
    single.set_log2_cb_size(c.x, c.y, c.log2_size, true);
    expect_same_cb_records(one_pass, single);
  }
}

// The record of a coding tree block before its decisions against the three
// setters it stands for, over metadata that earlier blocks left behind:
// aligned squares of 1 to 8 units, unaligned blocks, blocks past the edge.
TEST(Metadata, CodingTreeStartMatchesTheSingleSetters) {
  struct {
    int x, y, log2_size, qp;
  } const cases[] = {{0, 0, 3, 27}, {8, 8, 4, -12}, {16, 0, 4, 51}, {4, 4, 3, 1},
                     {12, 8, 4, 30}, {32, 0, 4, 9},  {32, 16, 5, 0}, {0, 0, 6, 7}, {0, 0, 5, 22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " log2 " << c.log2_size);
    picture one_pass, single;
    ASSERT_NO_FATAL_FAILURE(alloc_with_left_behind_metadata(one_pass));
    ASSERT_NO_FATAL_FAILURE(alloc_with_left_behind_metadata(single));
    one_pass.start_coding_tree(c.x, c.y, c.log2_size, c.qp);
    single.set_cu_transquant_bypass(c.x, c.y, c.log2_size, false);
    single.set_pcm_flag(c.x, c.y, c.log2_size, false);
    single.set_qp_y(c.x, c.y, c.log2_size, c.qp);
    expect_same_cb_records(one_pass, single);
  }
}

// The motion of a square block against set_pb_motion over a motion field
// that earlier blocks left behind: aligned squares of 1 to 8 units, larger
// and smaller ones, unaligned ones, blocks past the edge.
TEST(Metadata, BlockMotionMatchesThePredictionBlockSetter) {
  struct {
    int x, y, log2_size;
  } const cases[] = {{8, 4, 2}, {8, 8, 3},  {16, 0, 4}, {0, 0, 5},  {32, 16, 5},
                     {36, 16, 3}, {0, 0, 6}, {2, 6, 2}, {4, 4, 3}, {12, 4, 4}, {36, 20, 1}};
  pb_motion m{};
  m.predFlag[0] = 1;
  m.refIdx[1] = -1;
  m.mv[0] = {-5, 7};
  m.mv[1] = {300, -2};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " log2 " << c.log2_size);
    picture one_pass, single;
    ASSERT_NO_FATAL_FAILURE(alloc_with_left_behind_metadata(one_pass));
    ASSERT_NO_FATAL_FAILURE(alloc_with_left_behind_metadata(single));
    for (picture* p : {&one_pass, &single})
      for (size_t i = 0; i < p->motion.size(); i++)
        p->motion[i] = pb_motion{{uint8_t(i & 1), 1}, {int8_t(i % 5), -1}, {{int16_t(i), 3}, {-4, int16_t(i * 7)}}};
    one_pass.set_block_motion(c.x, c.y, c.log2_size, m);
    single.set_pb_motion(c.x, c.y, 1 << c.log2_size, 1 << c.log2_size, m);
    ASSERT_EQ(one_pass.motion.size(), single.motion.size());
    for (size_t i = 0; i < single.motion.size(); i++)
      EXPECT_EQ(std::memcmp(&one_pass.motion[i], &single.motion[i], sizeof(pb_motion)), 0) << "unit " << i;
  }
}

// Every unit of the intra-mode map the block touches, and no other: aligned
// blocks of every size, one smaller than a unit, an unaligned one, and
// blocks reaching past the grid.
TEST(Metadata, IntraModeBlocksCoverExactlyTheirUnits) {
  struct {
    int log2_min_cb, x, y, log2_size;
  } const cases[] = {{3, 8, 4, 2},  {3, 16, 8, 3}, {3, 16, 16, 4}, {3, 32, 0, 5}, {3, 0, 64, 6},
                     {3, 6, 2, 3},  {3, 120, 56, 4}, {3, 96, 32, 6}, {4, 16, 8, 2}, {4, 32, 16, 4},
                     {4, 64, 0, 6}, {4, 112, 48, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "min cb " << (1 << c.log2_min_cb) << " at " << c.x << "," << c.y << " log2 "
                                    << c.log2_size);
    picture pic;
    const picture_block_layout l = layout_for(128, 80, c.log2_min_cb);
    ASSERT_EQ(pic.alloc(128, 80, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
    pic.clear_metadata();
    pic.set_intra_pred_mode(c.x, c.y, c.log2_size, 34);
    const int unit = 1 << pic.intra_mode.log2_unit_size(), size = 1 << c.log2_size;
    for (int uy = 0; uy < pic.intra_mode.height_in_units(); uy++)
      for (int ux = 0; ux < pic.intra_mode.width_in_units(); ux++) {
        const bool touched = (ux + 1) * unit > c.x && ux * unit < c.x + size && (uy + 1) * unit > c.y &&
                             uy * unit < c.y + size;
        EXPECT_EQ(pic.intra_mode.unit(ux, uy), touched ? 34 : 0) << "unit " << ux << "," << uy;
      }
  }
}

seq_parameter_set sps_for(int width, int height, int log2_ctb) {
  seq_parameter_set sps;
  sps.set_defaults();
  sps.set_resolution(width, height);
  sps.set_cb_log2_size_range(3, log2_ctb);
  sps.set_tb_log2_size_range(2, 5);
  sps.compute_derived_values();
  return sps;
}

TEST(Picture, ForAnSps) {
  seq_parameter_set sps = sps_for(1920, 1088, 6);
  sps.conformance_window_flag = 1;
  sps.conf_win_bottom_offset = 4;
  picture pic;
  ASSERT_EQ(pic.alloc(sps, true, {}, 0, nullptr), HEVC_OK);
  EXPECT_EQ(hevc_picture_height(&pic, 0), 1080);
  EXPECT_EQ(hevc_picture_height(&pic, 1), 540);
  EXPECT_EQ(pic.ctb.width_in_units(), 30);
  EXPECT_EQ(pic.ctb.height_in_units(), 17);
  EXPECT_EQ(pic.cb.height_in_units(), 136);

  pic_parameter_set pps;
  pps.set_defaults();
  ASSERT_TRUE(pps.compute_derived_values(sps));
  pps.constrained_intra_pred_flag = 1;
  EXPECT_TRUE(pic.use_parameter_sets(sps, pps));
  EXPECT_TRUE(pic.constrained_intra_pred_flag);
  EXPECT_EQ(pic.min_tb_addr_zs(1919, 1087), pps.MinTbAddrZs[271 * 480 + 479]);

  // A PPS whose tables were made for another picture size gives nothing.
  pic_parameter_set other;
  other.set_defaults();
  ASSERT_TRUE(other.compute_derived_values(sps_for(1280, 720, 6)));
  picture small;
  ASSERT_EQ(small.alloc(sps_for(1280, 720, 5), true, {}, 0, nullptr), HEVC_OK);
  EXPECT_FALSE(small.use_parameter_sets(sps_for(1280, 720, 5), other));
  EXPECT_TRUE(small.MinTbAddrZs.empty());
  EXPECT_FALSE(pic.use_parameter_sets(sps, other));
  EXPECT_TRUE(pic.constrained_intra_pred_flag);  // unchanged
}

// min_tb_addr_zs derives the position inside the CTB instead of reading it:
// it must equal the PPS table (6.5.2) everywhere, with tiles too, whose CTB
// order is not raster order.
TEST(Picture, MinTbAddrZsAtEveryPosition) {
  struct layout_case {
    int log2_ctb, log2_min_tb, tile_columns, tile_rows;
  };
  // 208 x 144: partial CTBs at the right and bottom for 32 and 64.
  const layout_case cases[] = {{4, 2, 1, 1}, {5, 2, 1, 1}, {6, 2, 1, 1}, {6, 3, 1, 1},
                               {5, 3, 1, 1}, {6, 2, 3, 2}, {4, 3, 2, 3}};
  for (const layout_case& t : cases) {
    SCOPED_TRACE(testing::Message() << "CTB " << (1 << t.log2_ctb) << ", min TB " << (1 << t.log2_min_tb)
                                    << ", tiles " << t.tile_columns << "x" << t.tile_rows);
    seq_parameter_set sps;
    sps.set_defaults();
    sps.set_resolution(208, 144);
    sps.set_cb_log2_size_range(t.log2_min_tb + 1, t.log2_ctb);
    sps.set_tb_log2_size_range(t.log2_min_tb, std::min(5, t.log2_ctb));
    sps.compute_derived_values();
    pic_parameter_set pps;
    pps.set_defaults();
    pps.tiles_enabled_flag = t.tile_columns * t.tile_rows > 1;
    pps.num_tile_columns = t.tile_columns;
    pps.num_tile_rows = t.tile_rows;
    ASSERT_TRUE(pps.compute_derived_values(sps));
    picture pic;
    ASSERT_EQ(pic.alloc(sps, true, {}, 0, nullptr), HEVC_OK);
    ASSERT_TRUE(pic.use_parameter_sets(sps, pps));
    const int min_tb = 1 << t.log2_min_tb;
    for (int y = 0; y < 144; y++)
      for (int x = 0; x < 208; x++)
        ASSERT_EQ(pic.min_tb_addr_zs(x, y), pps.MinTbAddrZs[size_t(y / min_tb) * sps.PicWidthInTbsY + x / min_tb])
            << "at " << x << ", " << y;
  }
}

class counting_task : public thread_task {
 public:
  void work() override {}
};

TEST(Progress, WaitForReachedValueNeitherBlocksNorCounts) {
  picture pic;
  const picture_block_layout l = layout_for(128, 64);
  ASSERT_EQ(pic.alloc(128, 64, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  pic.add_tasks(1);
  pic.task_starts();
  pic.set_progress(1, 3);
  counting_task task;
  task.state = thread_task::running;
  pic.wait_for_progress(&task, 1, 0, 1);
  const picture::task_counters t = pic.get_task_counters();
  EXPECT_EQ(t.running, 1);
  EXPECT_EQ(t.blocked, 0);
  EXPECT_EQ(task.state, thread_task::running);
  pic.set_progress(1, 2);  // progress never goes down
  EXPECT_EQ(pic.get_progress(1), 3);
  pic.clear_metadata();
  EXPECT_EQ(pic.get_progress(1), 0);
}

TEST(Progress, WaiterSeesSamplesWrittenBeforeTheProgress) {
  picture pic;
  const picture_block_layout l = layout_for(64, 64);
  ASSERT_EQ(pic.alloc(64, 64, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  pic.clear_metadata();
  pic.add_tasks(2);
  counting_task waiter_task;
  int seen = -1;
  std::thread waiter([&] {
    pic.task_starts();
    pic.wait_for_progress(&waiter_task, 0, 0, 1);
    seen = pic.planes[0][0];
    pic.task_finishes();
  });
  std::thread producer([&] {
    pic.task_starts();
    pic.planes[0][0] = 77;
    pic.set_progress(0, 1);
    pic.task_finishes();
  });
  pic.wait_for_completion();
  waiter.join();
  producer.join();
  EXPECT_EQ(seen, 77);
  const picture::task_counters t = pic.get_task_counters();
  EXPECT_EQ(t.finished, 2);
  EXPECT_EQ(t.running, 0);
  EXPECT_EQ(t.blocked, 0);
}


// Raises that come while the waiter still spins, just after it went to sleep,
// and long after: a raise that missed a sleeping waiter would hang the test.
TEST(Progress, WaiterWakesForRaisesAtAnyMoment) {
  for (const int delay_us : {0, 2, 6, 50, 2000}) {
    for (int round = 0; round < 20; round++) {
      progress_lock lock;
      int seen = -1, sample = 0;
      std::thread waiter([&] {
        lock.wait_for_progress(2);
        seen = sample;
      });
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us + round * 7));
      sample = 5;
      lock.set_progress(1);
      lock.set_progress(2);
      waiter.join();
      EXPECT_EQ(seen, 5) << delay_us;
      EXPECT_EQ(lock.get_progress(), 2);
    }
  }
}

// Sleepers for different values on one lock, the value climbing one step at a
// time at varying pace: a raise wakes only sleepers whose value it reaches, so
// one whose value was not reached yet must sleep on and still wake at its own.
// A lost wake-up hangs the test.
TEST(Progress, SleepersForDifferentValuesEachWakeAtTheirValue) {
  for (const int delay_us : {0, 3, 40, 500}) {
    for (int round = 0; round < 10; round++) {
      progress_lock lock;
      constexpr int kSleepers = 8;
      int seen[kSleepers] = {};
      std::vector<std::thread> sleepers;
      for (int i = 0; i < kSleepers; i++)
        sleepers.emplace_back([&, i] {
          lock.sleep_for_progress(i % 4 + 1);
          seen[i] = lock.get_progress();
        });
      for (int value = 1; value <= 4; value++) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us + round * 5));
        lock.set_progress(value);
      }
      for (std::thread& t : sleepers) t.join();
      for (int i = 0; i < kSleepers; i++) EXPECT_GE(seen[i], i % 4 + 1) << delay_us;
    }
  }
}

// A row task waiting for CTB 2 of row 0: parks on its first run and, run
// again by the pool, finishes the picture's only task.
class parking_row_task : public thread_task {
 public:
  parking_row_task(picture* pic, thread_pool* pool) : pic_(pic), pool_(pool) {}
  void work() override {
    runs.fetch_add(1);
    if (state == thread_task::blocked) {
      pic_->parked_task_resumes(this);
    } else {
      state = thread_task::running;
      pic_->task_starts();
      if (pic_->park_until_decoded(this, pool_, 2, 0)) return;
    }
    saw_decoded = pic_->get_progress(2) >= 1;
    state = thread_task::finished;
    pic_->task_finishes();
  }
  std::atomic<int> runs{0};
  bool saw_decoded = false;

 private:
  picture* pic_;
  thread_pool* pool_;
};

// The raise may come before the task parks, while it parks, or long after:
// a raise that missed the parked task would hang the test, one that queued
// it twice would run it a third time.
TEST(Progress, ParkedTaskRunsAgainOnceItsCtbIsDecoded) {
  picture pic;
  const picture_block_layout l = layout_for(192, 128);
  ASSERT_EQ(pic.alloc(192, 128, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  thread_pool pool;
  ASSERT_EQ(pool.start(2), HEVC_OK);
  for (const int delay_us : {0, 1, 5, 50, 2000}) {
    for (int round = 0; round < 20; round++) {
      pic.clear_metadata();
      pic.add_tasks(1);
      parking_row_task task(&pic, &pool);
      pool.add_task(&task);
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us + round * 3));
      for (int x = 0; x < 3; x++) pic.set_decoded(x);
      pic.wait_for_completion();
      EXPECT_TRUE(task.saw_decoded) << delay_us;
      EXPECT_LE(task.runs.load(), 2) << delay_us;
      const picture::task_counters t = pic.get_task_counters();
      EXPECT_EQ(t.running, 0);
      EXPECT_EQ(t.blocked, 0);
    }
  }
  pool.stop();
}

TEST(Progress, ParkedTaskStaysParkedUntilTheCtbItAwaits) {
  picture pic;
  const picture_block_layout l = layout_for(192, 128);
  ASSERT_EQ(pic.alloc(192, 128, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  pic.clear_metadata();
  thread_pool pool;
  ASSERT_EQ(pool.start(1), HEVC_OK);
  pic.add_tasks(1);
  parking_row_task task(&pic, &pool);
  pool.add_task(&task);
  while (pic.get_task_counters().blocked == 0) std::this_thread::yield();
  pic.set_decoded(0);
  pic.set_decoded(1);
  pic.set_decoded(3);  // the row below
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(task.runs.load(), 1);
  // The counters, not the task's own state: the worker writes that without
  // ordering it before the count this thread waited for.
  EXPECT_EQ(pic.get_task_counters().blocked, 1);
  pic.set_decoded(2);
  pic.wait_for_completion();
  EXPECT_EQ(task.runs.load(), 2);
  EXPECT_TRUE(task.saw_decoded);
  pool.stop();
}

// A wait that would sleep on a worker first runs the older queued tasks
// there: here the only worker's, which raises the value itself. Without that
// the test hangs.
TEST(Progress, WaitOnAWorkerRunsOlderQueuedTasksFirst) {
  picture pic;
  const picture_block_layout l = layout_for(128, 64);
  ASSERT_EQ(pic.alloc(128, 64, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
  pic.clear_metadata();
  thread_pool pool;
  ASSERT_EQ(pool.start(1), HEVC_OK);
  // Gives its worker up on its first run, as a parked row does.
  class raising_task : public thread_task {
   public:
    explicit raising_task(picture* pic) : pic_(pic) {}
    void work() override {
      if (state == queued) {
        state = blocked;
        return;
      }
      pic_->set_decoded(1);
    }
    picture* pic_;
  } raiser(&pic);
  class waiting_task : public thread_task {
   public:
    waiting_task(picture* pic, thread_pool* pool, thread_task* raiser) : pic_(pic), pool_(pool), raiser_(raiser) {}
    void work() override {
      pool_->requeue_task(raiser_);
      pic_->wait_for_progress(this, 1, 0, 1);
      done.set_progress(1);
    }
    progress_lock done;
    picture* pic_;
    thread_pool* pool_;
    thread_task* raiser_;
  } waiter(&pic, &pool, &raiser);
  thread_task* tasks[] = {&raiser, &waiter};
  pool.add_tasks(tasks, 2);
  waiter.done.wait_for_progress(1);
  EXPECT_EQ(pic.get_progress(1), 1);
  pool.stop();
}

// The last task may end before the decoding thread waits, while it polls,
// or after it went back to sleep.
TEST(Progress, CompletionWaitReturnsWhenTheLastTaskEnds) {
  for (const int delay_us : {0, 2, 50, 3000}) {
    picture pic;
    const picture_block_layout l = layout_for(64, 64);
    ASSERT_EQ(pic.alloc(64, 64, 1, {}, &l, {}, 0, nullptr), HEVC_OK);
    pic.add_tasks(2);
    int written = 0;
    std::thread worker([&] {
      for (int i = 0; i < 2; i++) {
        pic.task_starts();
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        written++;
        pic.task_finishes();
      }
    });
    pic.wait_for_completion();
    EXPECT_EQ(written, 2) << delay_us;
    const picture::task_counters t = pic.get_task_counters();
    EXPECT_EQ(t.finished, 2) << delay_us;
    EXPECT_EQ(t.queued, 0) << delay_us;
    EXPECT_EQ(t.running, 0) << delay_us;
    worker.join();
  }
}

TEST(Metadata, RefusesGridsThatDoNotFitThePicture) {
  struct {
    const char* name;
    int width, height;
    picture_block_layout layout;
  } cases[] = {
      {"width not a multiple of the minimum CB", 36, 32, layout_for(32, 32)},
      {"CTB of 128", 128, 128, layout_for(128, 128, 3, 7, 2)},
      {"minimum TB as large as the minimum CB", 64, 64, layout_for(64, 64, 3, 6, 3)},
      {"CTB count off by one", 64, 64, layout_for(64, 64)},
  };
  cases[3].layout.PicWidthInCtbsY = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    picture pic;
    EXPECT_EQ(pic.alloc(c.width, c.height, 1, {}, &c.layout, {}, 0, nullptr),
              HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE);
  }
}


int default_allocations = 0;

int counting_default_allocate(decoder_context* d, const picture_spec* spec, picture* pic, void* user_data) {
  default_allocations++;
  return hevc_default_alloc(d, spec, pic, user_data);
}

TEST(AllocHooks, LibraryPlanesAreAllocatedOnce) {
  // Through the library's own hooks, and through a caller's hook that forwards
  // to them, a 1920-wide picture keeps stride 1920 and one allocation.
  picture pic;
  ASSERT_EQ(pic.alloc(1920, 64, 1, {}, nullptr, {}, 0, nullptr), HEVC_OK);
  EXPECT_EQ(pic.luma_stride, 1920);

  const picture_alloc_hooks forwarding = {counting_default_allocate, hevc_default_release};
  picture_plane_source source;
  source.hooks = &forwarding;
  default_allocations = 0;
  ASSERT_EQ(pic.alloc(1920, 64, 1, {}, nullptr, source, 0, nullptr), HEVC_OK);
  EXPECT_EQ(default_allocations, 1);
  EXPECT_EQ(pic.luma_stride, 1920);
  EXPECT_EQ(pic.hooks.allocate, counting_default_allocate);
}

// Caller planes whose stride is the plane width, for the widths of common
// picture sizes, are kept.
TEST(AllocHooks, StrideEqualToTheWidthIsKept) {
  for (const int width : {352, 416, 640, 1280, 1920}) {
    hook_state state;
    state.stride_padding = 0;
    const picture_alloc_hooks hooks = {test_allocate, test_release};
    picture_plane_source source;
    source.hooks = &hooks;
    source.hooks_user_data = &state;
    picture pic;
    ASSERT_EQ(pic.alloc(width, 64, 1, {}, nullptr, source, 0, nullptr), HEVC_OK) << width;
    EXPECT_EQ(state.releases, 0) << width;
    EXPECT_EQ(pic.luma_stride, width) << width;
    EXPECT_EQ(pic.chroma_stride, width / 2) << width;
    EXPECT_EQ(hevc_picture_plane_user_data(&pic, 0), &state.tags[0]) << width;
  }
}

}  // namespace
