// Sample adaptive offset on small pictures: band tables that wrap, edge classes
// around single-sample spikes, borders of the picture, of slices and of tiles,
// the exemptions, the slice flags, planes with wide strides, and running out of
// memory.
#include "hevc/sao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "filter_test_picture.h"
#include "hevc/sao_run_kernels.h"

using namespace vorlan::hevc;

// Sanitizer allocators stop the process on an impossible request instead of
// failing it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORLAN_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORLAN_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

// SaoTypeIdx values.
constexpr int kBand = 1, kEdge = 2;

void set_sao(filter_test_picture& t, int ctb, int cIdx, int type, int eo_class_or_band,
             const int8_t (&offsets)[4]) {
  sao_info& sao = t.pic.ctb[size_t(ctb)].sao;
  sao.SaoTypeIdx = uint8_t((sao.SaoTypeIdx & ~(3 << 2 * cIdx)) | type << 2 * cIdx);
  if (type == kEdge)
    sao.SaoEoClass = uint8_t((sao.SaoEoClass & ~(3 << 2 * cIdx)) | eo_class_or_band << 2 * cIdx);
  else
    sao.sao_band_position[cIdx] = uint8_t(eo_class_or_band);
  std::memcpy(sao.SaoOffsetVal[cIdx], offsets, 4);
}

void fill_luma(filter_test_picture& t, int value) {
  for (int y = 0; y < t.pic.height; y++)
    std::memset(t.pic.planes[0] + y * t.pic.luma_stride, value, size_t(t.pic.width));
}

TEST(SaoBandOffset, BandsWrapAroundFromPosition30) {
  filter_test_picture t(16, 16, 4);
  t.add_slice(0);
  t.cover_with_slices();
  t.code_all(4, MODE_INTRA);
  // Every sample value once; bands 30, 31, 0 and 1 get the four offsets.
  for (int i = 0; i < 256; i++) t.luma(i % 16, i / 16) = uint8_t(i);
  set_sao(t, 0, 0, kBand, 30, {1, 2, -3, 4});
  error_queue errors;
  sao_picture_sequential(t.unit, errors);
  for (int v = 0; v < 256; v++) {
    const int band = v >> 3;
    const int expected = band == 30   ? v + 1
                         : band == 31 ? std::min(v + 2, 255)
                         : band == 0  ? std::max(v - 3, 0)
                         : band == 1  ? v + 4
                                      : v;
    EXPECT_EQ(t.luma(v % 16, v / 16), expected) << "value " << v;
  }
  EXPECT_EQ(errors.count(), 0);
}

// A flat luma plane of 50 with a local minimum of 40 and a local maximum of 60.
// Edge offsets {3, 1, -1, -3}: the minimum gains 3, the maximum loses 3, a
// sample with the minimum as one neighbour loses 1, one beside the maximum gains 1.
struct spike {
  int x, y;
  bool minimum;
};

constexpr int kHPos[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
constexpr int kVPos[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};

std::vector<int> expected_around_spikes(const filter_test_picture& t, int eo_class,
                                        const std::vector<spike>& spikes,
                                        const std::function<bool(int x, int y)>& kept) {
  const int w = t.pic.width, h = t.pic.height;
  std::vector<int> out(size_t(w * h), 50);
  for (const spike& s : spikes) out[size_t(s.y * w + s.x)] = s.minimum ? 40 : 60;
  for (const spike& s : spikes) {
    if (!kept(s.x, s.y)) out[size_t(s.y * w + s.x)] += s.minimum ? 3 : -3;
    for (int k = 0; k < 2; k++) {
      const int x = s.x - kHPos[eo_class][k], y = s.y - kVPos[eo_class][k];
      if (x >= 0 && y >= 0 && x < w && y < h && !kept(x, y)) out[size_t(y * w + x)] += s.minimum ? -1 : 1;
    }
  }
  return out;
}

void put_spikes(filter_test_picture& t, const std::vector<spike>& spikes) {
  fill_luma(t, 50);
  for (const spike& s : spikes) t.luma(s.x, s.y) = uint8_t(s.minimum ? 40 : 60);
}

// Luma edge offsets {3, 1, -1, -3} of class EO_CLASS in every CTB, run over a
// flat picture with SPIKES.
void edge_offset_spikes(filter_test_picture& t, int eo_class, const std::vector<spike>& spikes) {
  for (int ctb = 0; ctb < t.unit.sps.PicSizeInCtbsY; ctb++) set_sao(t, ctb, 0, kEdge, eo_class, {3, 1, -1, -3});
  put_spikes(t, spikes);
  error_queue errors;
  sao_picture_sequential(t.unit, errors);
}

void expect_luma(filter_test_picture& t, const std::vector<int>& expected, const char* what) {
  for (int y = 0; y < t.pic.height; y++)
    for (int x = 0; x < t.pic.width; x++)
      EXPECT_EQ(t.luma(x, y), expected[size_t(y * t.pic.width + x)]) << what << " at " << x << "," << y;
}

TEST(SaoEdgeOffset, ClassesAroundSpikesInsideAndAcrossCtbs) {
  // Spikes inside a CTB, at the corner shared by four CTBs, and on the picture's
  // left column, where a horizontal neighbour is missing.
  const std::vector<spike> spikes = {
      {5, 5, true}, {9, 10, false}, {15, 15, true}, {16, 17, false}, {0, 24, true}};
  for (int eo_class = 0; eo_class < 4; eo_class++) {
    filter_test_picture t(32, 32, 4);
    t.add_slice(0);
    t.cover_with_slices();
    t.code_all(4, MODE_INTRA);
    edge_offset_spikes(t, eo_class, spikes);
    // Samples in column 0 whose class looks left are left alone.
    const auto kept = [eo_class](int x, int) { return x == 0 && eo_class != 1; };
    expect_luma(t, expected_around_spikes(t, eo_class, spikes, kept), "class");
  }
}

TEST(SaoEdgeOffset, PartialCtbAtTheRightEdge) {
  // CTB 1 of a 24-wide picture covers columns 16..23: column 23 has no right
  // neighbour.
  const std::vector<spike> spikes = {{23, 5, true}, {20, 9, false}};
  filter_test_picture t(24, 16, 4);
  t.add_slice(0);
  t.cover_with_slices();
  t.code_all(3, MODE_INTRA);
  edge_offset_spikes(t, 0, spikes);
  expect_luma(t, expected_around_spikes(t, 0, spikes, [](int x, int) { return x == 23; }), "right edge");
}

// Two CTBs side by side with spikes on both sides of their boundary.
const std::vector<spike> kBoundarySpikes = {{15, 4, true}, {16, 10, true}};

void expect_boundary(filter_test_picture& t, bool crossed, const char* what) {
  EXPECT_EQ(t.luma(15, 4), crossed ? 43 : 40) << what;
  EXPECT_EQ(t.luma(16, 4), crossed ? 49 : 50) << what;
  EXPECT_EQ(t.luma(16, 10), crossed ? 43 : 40) << what;
  EXPECT_EQ(t.luma(15, 10), crossed ? 49 : 50) << what;
  EXPECT_EQ(t.luma(14, 4), 49) << what;
  EXPECT_EQ(t.luma(17, 10), 49) << what;
}

TEST(SaoEdgeOffset, SliceBoundaryFollowsTheLaterSlice) {
  struct slice_case {
    bool first_across, second_across, crossed;
  };
  const slice_case cases[] = {
      {true, true, true}, {false, true, true}, {true, false, false}, {false, false, false}};
  for (const slice_case& c : cases) {
    filter_test_picture t(32, 16, 4);
    t.add_slice(0).slice_loop_filter_across_slices_enabled_flag = c.first_across;
    t.add_slice(1).slice_loop_filter_across_slices_enabled_flag = c.second_across;
    t.cover_with_slices();
    t.code_all(4, MODE_INTRA);
    edge_offset_spikes(t, 0, kBoundarySpikes);
    expect_boundary(t, c.crossed, c.first_across ? "first across" : "first not across");
  }
}

TEST(SaoEdgeOffset, TileBoundaryFollowsThePpsFlag) {
  for (const bool across_tiles : {false, true}) {
    filter_test_picture t(32, 16, 4, 2, 1);
    t.unit.pps.loop_filter_across_tiles_enabled_flag = across_tiles;
    t.add_slice(0);
    t.cover_with_slices();
    t.code_all(4, MODE_INTRA);
    edge_offset_spikes(t, 0, kBoundarySpikes);
    expect_boundary(t, across_tiles, across_tiles ? "across tiles" : "not across tiles");
  }
}

TEST(SaoEdgeOffset, SlicesOfTilesAreOrderedByDecoding) {
  // Two tile columns of two CTBs each, decoded 0, 2, 1, 3. Slice B starts at CTB 2
  // and comes before slice C starting at CTB 1, though its raster address is
  // larger: C is the later slice at the boundary of CTBs 2 and 3, and its flag
  // lets samples cross.
  filter_test_picture t(32, 32, 4, 2, 1);
  t.unit.pps.loop_filter_across_tiles_enabled_flag = 1;
  t.add_slice(0);
  t.add_slice(2).slice_loop_filter_across_slices_enabled_flag = 0;
  t.add_slice(1).slice_loop_filter_across_slices_enabled_flag = 1;
  t.cover_with_slices();
  ASSERT_EQ(t.pic.ctb[3].slice_header_index, 2);
  t.code_all(4, MODE_INTRA);
  const std::vector<spike> spikes = {{16, 20, true}, {15, 26, true}};
  edge_offset_spikes(t, 0, spikes);
  EXPECT_EQ(t.luma(16, 20), 43);
  EXPECT_EQ(t.luma(15, 20), 49);
  EXPECT_EQ(t.luma(15, 26), 43);
  EXPECT_EQ(t.luma(16, 26), 49);
}

// Sample adaptive offset of one sample as 8.7.3.2 states it, for pictures of
// one slice and one tile: the deblocked samples of its plane around it, its
// CTB's parameters.
int reference_sao_sample(const std::vector<uint8_t>& plane, int width, int height, int x, int y,
                         const sao_info& sao, int cIdx) {
  const int s = plane[size_t(y * width + x)];
  const int8_t* o = sao.SaoOffsetVal[cIdx];
  const auto clip = [](int v) { return std::clamp(v, 0, 255); };
  if (sao.type_idx(cIdx) == kBand) {
    for (int k = 0; k < 4; k++)
      if (((sao.sao_band_position[cIdx] + k) & 31) == s >> 3) return clip(s + o[k]);
    return s;
  }
  const int eo_class = sao.eo_class(cIdx);
  int edgeIdx = 2;
  for (int k = 0; k < 2; k++) {
    const int nx = x + kHPos[eo_class][k], ny = y + kVPos[eo_class][k];
    if (nx < 0 || ny < 0 || nx >= width || ny >= height) return s;
    const int n = plane[size_t(ny * width + nx)];
    edgeIdx += (s > n) - (s < n);
  }
  const int offset[5] = {o[0], o[1], 0, o[2], o[3]};
  return clip(s + offset[edgeIdx]);
}

TEST(SaoPicture, RandomCtbsMatchThePerSampleRule) {
  // Random band and edge parameters in every CTB and component, over random
  // near-flat or extreme (0 and 255) samples, pictures with partial CTBs at the
  // right and bottom (48 and 40 samples wide among them), some with CTB rows
  // whose SAO is off between rows filtered in place: the vector runs, the
  // border samples and the deblocked samples kept for the neighbours must give
  // what the rule gives sample by sample.
  struct size_case {
    int width, height, log2_ctb;
  };
  const size_case sizes[] = {{72, 40, 4}, {64, 64, 5},  {136, 24, 4}, {24, 88, 5},
                             {8, 8, 4},   {200, 72, 6}, {112, 200, 6}, {104, 136, 6}};
  std::mt19937 rng(7);
  for (int trial = 0; trial < 80; trial++) {
    const size_case& size = sizes[trial % (sizeof sizes / sizeof sizes[0])];
    filter_test_picture t(size.width, size.height, size.log2_ctb);
    t.add_slice(0);
    t.cover_with_slices();
    t.code_all(3, MODE_INTRA);
    const bool extreme = trial % 3 == 0;
    const int base = int(rng() % 256);
    std::vector<uint8_t> before[3];
    for (int c = 0; c < 3; c++) {
      const int w = t.pic.plane_width(c), h = t.pic.plane_height(c);
      before[c].resize(size_t(w * h));
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          const int v = extreme ? (rng() % 2 ? 255 : 0) : std::clamp(base + int(rng() % 9) - 4, 0, 255);
          before[c][size_t(y * w + x)] = t.pic.planes[c][y * t.pic.get_stride(c) + x] = uint8_t(v);
        }
    }
    for (int ctb = 0; ctb < t.unit.sps.PicSizeInCtbsY; ctb++)
      for (int c = 0; c < 3; c++) {
        const int8_t offsets[4] = {int8_t(int(rng() % 15) - 7), int8_t(int(rng() % 15) - 7),
                                   int8_t(int(rng() % 15) - 7), int8_t(int(rng() % 15) - 7)};
        const int type = int(rng() % 3);
        const bool row_off = trial % 4 == 1 && ctb / t.pic.layout.PicWidthInCtbsY % 3 == 1;
        if (type != 0 && !row_off)
          set_sao(t, ctb, c, type, type == kEdge ? int(rng() % 4) : int(rng() % 32), offsets);
      }
    error_queue errors;
    sao_picture_sequential(t.unit, errors);
    const int ctb_size = 1 << size.log2_ctb;
    for (int c = 0; c < 3; c++) {
      const int w = t.pic.plane_width(c), h = t.pic.plane_height(c), plane_ctb = c == 0 ? ctb_size : ctb_size / 2;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          const sao_info& sao = t.pic.ctb[size_t((y / plane_ctb) * t.pic.layout.PicWidthInCtbsY + x / plane_ctb)].sao;
          const int expected = sao.type_idx(c) == 0 ? before[c][size_t(y * w + x)]
                                                    : reference_sao_sample(before[c], w, h, x, y, sao, c);
          ASSERT_EQ(t.pic.planes[c][y * t.pic.get_stride(c) + x], expected)
              << "trial " << trial << ", plane " << c << " at " << x << "," << y;
        }
    }
  }
}

TEST(SaoExemptions, PcmAndBypassBlocksKeepTheirSamples) {
  struct exemption_case {
    bool pcm, bypass, pcm_loop_filter_disabled, kept;
  };
  const exemption_case cases[] = {
      {true, false, true, true}, {true, false, false, false}, {false, true, false, true}};
  for (const exemption_case& c : cases) {
    for (const int type : {kBand, kEdge}) {
      filter_test_picture t(16, 16, 4);
      t.unit.sps.pcm_loop_filter_disabled_flag = c.pcm_loop_filter_disabled;
      t.add_slice(0);
      t.cover_with_slices();
      t.code_all(3, MODE_INTRA);
      if (c.pcm) t.pic.set_pcm_flag(8, 0, 3, true);
      if (c.bypass) t.pic.set_cu_transquant_bypass(8, 0, 3, true);
      // Band 6 holds 50; in edge class 1 every sample of the row of minima gains 3.
      for (int cIdx = 0; cIdx < 3; cIdx++) set_sao(t, 0, cIdx, type, type == kBand ? 6 : 1, {3, 3, 3, 3});
      fill_luma(t, 50);
      for (int x = 0; x < 16; x++) t.luma(x, 4) = 40;
      t.pic.fill(-1, 50, 50);
      for (int plane = 1; plane < 3; plane++)
        for (int x = 0; x < 8; x++) t.chroma(plane, x, 2) = 40;
      error_queue errors;
      sao_picture_sequential(t.unit, errors);
      // Band offset changes the flat 50, edge offset the row of minima.
      const int y = type == kBand ? 6 : 4, yc = type == kBand ? 3 : 2;
      const int before = type == kBand ? 50 : 40, after = before + 3;
      EXPECT_EQ(t.luma(4, y), after);
      EXPECT_EQ(t.luma(12, y), c.kept ? before : after);
      EXPECT_EQ(t.chroma(1, 1, yc), after);
      EXPECT_EQ(t.chroma(2, 5, yc), c.kept ? before : after);
    }
  }
}

TEST(SaoSliceFlags, LumaAndChromaFollowTheirOwnFlag) {
  for (const bool luma_flag : {false, true})
    for (const bool chroma_flag : {false, true}) {
      filter_test_picture t(16, 16, 4);
      slice_segment_header& s = t.add_slice(0);
      s.slice_sao_luma_flag = luma_flag;
      s.slice_sao_chroma_flag = chroma_flag;
      t.cover_with_slices();
      t.code_all(4, MODE_INTRA);
      for (int cIdx = 0; cIdx < 3; cIdx++) set_sao(t, 0, cIdx, kBand, 16, {5, 5, 5, 5});
      error_queue errors;
      sao_picture_sequential(t.unit, errors);
      EXPECT_EQ(t.luma(3, 3), luma_flag ? 133 : 128);
      EXPECT_EQ(t.chroma(1, 3, 3), chroma_flag ? 133 : 128);
      EXPECT_EQ(t.chroma(2, 7, 7), chroma_flag ? 133 : 128);
    }
}

// Planes whose chroma stride is far larger than half the luma stride.
int wide_chroma_allocate(decoder_context*, const picture_spec* spec, picture* pic, void*) {
  const int luma_stride = (spec->width + 8 + 15) & ~15;
  const int chroma_stride = 8 * luma_stride;
  for (int c = 0; c < 3; c++) {
    const int stride = c == 0 ? luma_stride : chroma_stride;
    const int rows = c == 0 ? spec->height : (spec->height + 1) / 2;
    void* plane = std::aligned_alloc(16, size_t(stride) * size_t(rows));
    if (!plane) return 0;
    hevc_picture_set_plane(pic, c, static_cast<uint8_t*>(plane), stride, plane);
  }
  return 1;
}

void wide_chroma_release(decoder_context*, picture* pic, void*) {
  for (int c = 0; c < 3; c++) std::free(hevc_picture_plane_user_data(pic, c));
}

TEST(SaoPlanes, ChromaStrideWiderThanLuma) {
  const picture_alloc_hooks hooks = {wide_chroma_allocate, wide_chroma_release};
  filter_test_picture wide(32, 16, 4, 1, 1, &hooks);
  filter_test_picture plain(32, 16, 4);
  ASSERT_GT(wide.pic.chroma_stride * wide.pic.chroma_height, wide.pic.luma_stride * wide.pic.height);
  for (filter_test_picture* t : {&wide, &plain}) {
    t->add_slice(0);
    t->cover_with_slices();
    t->code_all(4, MODE_INTRA);
    for (int ctb = 0; ctb < 2; ctb++)
      for (int cIdx = 0; cIdx < 3; cIdx++) set_sao(*t, ctb, cIdx, kEdge, ctb + cIdx, {2, 1, -1, -2});
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < t->pic.plane_height(c); y++)
        for (int x = 0; x < t->pic.plane_width(c); x++)
          t->pic.planes[c][y * t->pic.get_stride(c) + x] = uint8_t((x * 37 + y * 11 + c * 5) % 23 + 100);
    error_queue errors;
    sao_picture_sequential(t->unit, errors);
    EXPECT_EQ(errors.count(), 0);
  }
  for (int c = 0; c < 3; c++)
    for (int y = 0; y < plain.pic.plane_height(c); y++)
      for (int x = 0; x < plain.pic.plane_width(c); x++)
        ASSERT_EQ(wide.pic.planes[c][y * wide.pic.get_stride(c) + x],
                  plain.pic.planes[c][y * plain.pic.get_stride(c) + x])
            << "plane " << c << " at " << x << "," << y;
}

TEST(SaoPlanes, OutOfMemoryLeavesThePictureDeblocked) {
#ifdef VORLAN_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "sanitizer allocators stop the process on an impossible request";
#else
  filter_test_picture t(16, 16, 4);
  t.add_slice(0);
  t.cover_with_slices();
  t.code_all(4, MODE_INTRA);
  set_sao(t, 0, 0, kBand, 16, {5, 5, 5, 5});
  // A CTB size, stride and height no copy of CTB rows or planes can be made
  // for: the buffer request fails before any sample is read.
  const int stride = t.pic.luma_stride, height = t.pic.height, log2_ctb = t.pic.layout.CtbLog2SizeY;
  t.pic.luma_stride = 1 << 30;
  t.pic.height = 1 << 20;
  t.pic.layout.CtbLog2SizeY = 30;
  error_queue errors;
  sao_picture_sequential(t.unit, errors);
  t.pic.luma_stride = stride;
  t.pic.height = height;
  t.pic.layout.CtbLog2SizeY = log2_ctb;
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.warning(0), HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY);
  EXPECT_EQ(t.luma(3, 3), 128);
#endif
}

}  // namespace

TEST(SaoRuns, EveryBuildMatchesThePerSampleRule) {
  // Random rows with runs of 0 and 255, offsets over the whole int8_t range
  // (the clipping ends), run lengths that end inside a vector, the three
  // neighbour layouts of a row (left/right, above/below, diagonal), and one to
  // three rows per call into a destination with another stride.
  std::vector<std::pair<const char*, const sao_run_kernels*>> builds = {{"baseline", &sao_run_kernels_baseline}};
  if (cpu_kernel_level() >= kernel_level::sse41) builds.push_back({"sse4.1", &sao_run_kernels_sse41});
  if (cpu_kernel_level() >= kernel_level::avx2) builds.push_back({"avx2", &sao_run_kernels_avx2});
  ASSERT_EQ(&sao_run_kernels_chosen(), &sao_run_kernels_for(dsp_level()));
  std::mt19937 rng(17);
  constexpr int kStride = 96, kDstStride = 104, kMaxRows = 3;
  const ptrdiff_t neighbours[3][2] = {{-1, 1}, {-kStride, kStride}, {-kStride - 1, kStride + 1}};
  const auto clip1 = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
  for (int trial = 0; trial < 3000; trial++) {
    uint8_t src[(kMaxRows + 2) * kStride];
    for (uint8_t& v : src) v = rng() % 3 == 0 ? uint8_t(rng() % 2 ? 255 : 0) : uint8_t(rng());
    int8_t offsets[4];
    for (int8_t& o : offsets) o = int8_t(rng() % 4 == 0 ? int(rng() % 256) - 128 : int(rng() % 15) - 7);
    const int band_position = int(rng() % 32);
    const int x_begin = 1 + int(rng() % 8), x_end = x_begin + sao_run_min_width + int(rng() % 64);
    const int rows = 1 + trial / 3 % kMaxRows;
    const uint8_t* s = src + kStride;
    const ptrdiff_t a = neighbours[trial % 3][0], b = neighbours[trial % 3][1];
    uint8_t band_expected[kMaxRows][kDstStride], edge_expected[kMaxRows][kDstStride];
    std::memset(band_expected, 0x11, sizeof band_expected);
    std::memset(edge_expected, 0x22, sizeof edge_expected);
    for (int y = 0; y < rows; y++)
      for (int x = x_begin; x < x_end; x++) {
        const uint8_t* row = s + y * kStride;
        const int k = ((row[x] >> 3) - band_position) & 31;
        band_expected[y][x] = clip1(row[x] + (k < 4 ? offsets[k] : 0));
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        const int edge_idx = 2 + sign(row[x] - row[x + a]) + sign(row[x] - row[x + b]);
        const int remapped[5] = {offsets[0], offsets[1], 0, offsets[2], offsets[3]};
        edge_expected[y][x] = clip1(row[x] + remapped[edge_idx]);
      }
    for (const auto& [name, runs] : builds) {
      uint8_t band[kMaxRows][kDstStride], edge[kMaxRows][kDstStride];
      std::memset(band, 0x11, sizeof band);
      std::memset(edge, 0x22, sizeof edge);
      runs->band(s, kStride, band[0], kDstStride, rows, x_begin, x_end, band_position, offsets);
      runs->edge(s, kStride, edge[0], kDstStride, rows, x_begin, x_end, a, b, offsets);
      ASSERT_EQ(std::memcmp(band, band_expected, sizeof band), 0) << name << " band, trial " << trial;
      ASSERT_EQ(std::memcmp(edge, edge_expected, sizeof edge), 0) << name << " edge, trial " << trial;
    }
  }
}
