// Motion-compensated prediction throughput: luma samples predicted per second
// for typical block sizes and vectors, with the portable and the SSE4.1 kernels.
//   inter-pred-bench [seconds per case, default 0.2]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "hevc/base_context.h"
#include "hevc/dsp.h"
#include "hevc/inter_pred.h"
#include "hevc/picture.h"
#include "hevc/pps.h"

using namespace vorlan::hevc;

namespace {

// Times the same block loop with two kernel tables on shared random pictures, so the ratio of the
// two figures reflects the kernels. The chosen table travels through the context: run() puts it
// and both references into a bench_context, init_inter_slice() ties that to a slice header and the
// current picture, and inter_predict_block() is then called over a grid of blocks. The context and
// header are filled in before that initialisation.
struct bench_case {
  const char* name;
  int w, h;
  bool bi;
  int mvx, mvy;  // quarter samples; varied per block by a small offset
  bool at_edge;  // blocks along the picture's left edge, reaching outside it
};

constexpr bench_case kCases[] = {
    {"8x8 uni integer", 8, 8, false, 16, 8, false},
    {"8x8 uni fractional", 8, 8, false, 17, 9, false},
    {"16x16 bi fractional", 16, 16, true, 18, 11, false},
    {"32x32 bi fractional", 32, 32, true, 5, 7, false},
    {"64x64 uni fractional", 64, 64, false, 6, 6, false},
    {"16x16 bi padded edge", 16, 16, true, -30, 3, true},
};

bool make_picture(picture& pic, int width, int height, unsigned seed) {
  picture_block_layout l = {};
  l.MinCbLog2SizeY = 3;
  l.CtbLog2SizeY = 6;
  l.Log2MinTrafoSize = 2;
  l.PicWidthInMinCbsY = width >> 3;
  l.PicHeightInMinCbsY = height >> 3;
  // CTB counts round up so that a partial CTB still counts: 1088 rows give (1088 + 63) >> 6 = 17.
  // The minimum block counts above divide exactly, as both dimensions are multiples of 8.
  l.PicWidthInCtbsY = (width + 63) >> 6;
  l.PicHeightInCtbsY = (height + 63) >> 6;
  // A 64-sample CTB holds 16 blocks of 4 samples per side, hence the shift by 4: 30 CTBs give 480.
  // It must follow any change to the two log2 sizes above.
  l.PicWidthInTbsY = l.PicWidthInCtbsY << 4;
  l.PicHeightInTbsY = l.PicHeightInCtbsY << 4;
  if (pic.alloc(width, height, 1, {}, &l, {}, 0, nullptr) != HEVC_OK) return false;
  std::mt19937 rng(seed);
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < pic.get_stride(c) * pic.plane_height(c); i++)
      pic.planes[c][i] = uint8_t(rng());
  pic.reference_state = 1;
  return true;
}

// The two references by id, with the kernels under test.
struct bench_context : base_context {
  picture* get_picture(int id) override { return id == 0 || id == 1 ? refs[id] : nullptr; }
  picture* refs[2] = {};
};

double run(const dsp_function_table& dsp, const bench_case& c, picture& cur, picture* refs,
           double seconds) {
  bench_context ctx;
  ctx.dsp = dsp;
  ctx.refs[0] = &refs[0];
  ctx.refs[1] = &refs[1];
  slice_segment_header shdr;
  shdr.slice_type = SLICE_TYPE_B;
  shdr.num_ref_idx_l0_active = shdr.num_ref_idx_l1_active = 1;
  // List 1 starts with picture 1, so its predictions read the second reference.
  shdr.RefPicList[1][0] = 1;
  inter_slice slice;
  init_inter_slice(&slice, ctx, shdr, pic_parameter_set(), cur);
  pb_motion m = {};
  m.predFlag[0] = 1;
  m.predFlag[1] = c.bi;
  // Index -1 goes with a cleared flag, marking list 1 as unused for one-directional cases.
  m.refIdx[1] = c.bi ? 0 : -1;
  // The edge case keeps to the column at x = 0, where a horizontal vector of -30 quarter samples
  // reaches 7.5 samples left of the picture.
  const int cols = c.at_edge ? 1 : cur.width / c.w, rows = cur.height / c.h;
  long long samples = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int by = 0; by < rows; by++)
      for (int bx = 0; bx < cols; bx++) {
        // The offset of 0 to 3 quarter samples runs the blocks through all four fractional
        // positions, horizontally in list 0 and vertically in list 1.
        const int jitter = (bx + by) & 3;
        m.mv[0] = {int16_t(c.mvx + jitter), int16_t(c.mvy)};
        m.mv[1] = {int16_t(-c.mvx), int16_t(c.mvy + jitter)};
        inter_predict_block(slice, cur, bx * c.w, by * c.h, c.w, c.h, m);
      }
    // Output samples are counted, so a bi-predicted block counts once although it reads two
    // references.
    samples += (long long)cols * rows * c.w * c.h;
    // The clock is read once per pass over the grid, which keeps its cost out of the figure but
    // lets a run overshoot by up to a pass.
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return samples / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.2;
  picture cur, refs[2];
  if (!make_picture(cur, 1920, 1088, 1) || !make_picture(refs[0], 1920, 1088, 2) ||
      !make_picture(refs[1], 1920, 1088, 3)) {
    std::fprintf(stderr, "out of memory\n");
    return 1;
  }
  dsp_function_table portable, sse41;
  dsp_init_portable(&portable);
  // The second table starts as a full portable one, so an entry that dsp_init_sse41 leaves alone
  // still has a kernel.
  dsp_init_portable(&sse41);
  dsp_init_sse41(&sse41);
  const bool has_sse41 = cpu_has_sse41();
  std::printf("%-24s %14s %14s %8s\n", "case (1920x1088)", "portable Ms/s", "SSE4.1 Ms/s", "speed-up");
  for (const bench_case& c : kCases) {
    const double p = run(portable, c, cur, refs, seconds);
    // The SSE4.1 table is run only if the processor has those instructions; otherwise its column
    // and the speed-up print as 0.
    const double s = has_sse41 ? run(sse41, c, cur, refs, seconds) : 0;
    std::printf("%-24s %14.1f %14.1f %7.2fx\n", c.name, p, s, has_sse41 ? s / p : 0.0);
  }
  return 0;
}
