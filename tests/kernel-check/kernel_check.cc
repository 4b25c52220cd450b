// kernel-check: runs every SIMD kernel of the kernel table (each level the
// processor has: SSE4.1, then AVX2 over it) against its portable twin on
// identical inputs (random and extreme), for every block size
// and fraction pair, and compares every output value. Outputs are surrounded by
// canaries that must survive; sources sit against an inaccessible page right
// before their first and right after their last readable byte (two runs), so
// a read beyond the documented margins faults. Slots without a SIMD kernel
// go through the same runs for their memory discipline. With --bench it also
// times both versions and prints the speed-up per slot.
//
// Documented margins checked here: sources are read within the filter footprint
// (luma_margin_before/after, chroma -1..+2) plus at most 8 bytes after the last
// needed sample of a row; no rows beyond the footprint; destinations are written
// exactly over the block.
#include <signal.h>
#include <unistd.h>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__OPTIMIZE__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "hevc/dsp.h"
#include "hevc/intra_pred.h"
#include "tests/kernel-check/guarded_memory.h"

using namespace vorlan::hevc;

namespace {

// How far past the last needed sample of a row a kernel may read. source_plane adds these bytes
// after its last row only, so with the guard page after the plane, reading a ninth byte there
// faults.
constexpr int kReadSlack = 8;
// 4544 values, or 9088 bytes. The size is a multiple of 16, so the array in scratch_area, which
// ends exactly at a guard page, still starts on a 16-byte boundary.
constexpr int kScratchValues = 71 * 64;
// Fills the destinations before each run. A stray write shows only if it stores something other
// than this value, and a value the SIMD kernel forgot to write keeps it and so differs from the
// portable result in nearly every case.
constexpr int16_t kCanary16 = 0x5aa5;
// The 8-bit counterpart, 165 as a sample. It is an ordinary sample value, so a single stray byte
// could match it by chance; the many patterns and sizes make it unlikely that such a write stays
// hidden.
constexpr uint8_t kCanary8 = 0xa5;

// ---- failure reporting ----------------------------------------------------

char g_context[256] = "";
// Counts every failure, also those no longer printed. main compares the count before and after a
// slot to mark that slot, and takes the exit status from the total.
int g_failures = 0;

// Describes the case about to run. The text is formatted before the kernels are called because
// on_fault can only copy finished bytes: if a kernel faults, whatever stands here is what gets
// reported.
void set_context(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Text beyond 255 characters is cut off, but vsnprintf still ends it with a zero, which the
  // strlen in on_fault relies on.
  std::vsnprintf(g_context, sizeof g_context, fmt, args);
  va_end(args);
}

// Handler for SIGSEGV and SIGBUS. It keeps to calls that are allowed in a signal handler, write
// and _exit; stdio could deadlock if the fault struck while one of its locks was held. It must not
// return, as the faulting instruction would then run again and fault again.
void on_fault(int) {
  static const char prefix[] = "kernel-check: memory fault (guard page hit) in ";
  // One less than sizeof, so that the terminating zero is not written out.
  ssize_t ignored = write(2, prefix, sizeof prefix - 1);
  ignored = write(2, g_context, std::strlen(g_context));
  ignored = write(2, "\n", 1);
  (void)ignored;
  // Ends the process without flushing stdio or running destructors. Progress lines are not lost,
  // since main makes stdout line buffered. The status is the one for failed comparisons, so a
  // caller need not tell the two apart.
  _exit(1);
}

// Reports one mismatch under the current context and goes on, so that a single run can show
// several broken kernels.
void fail(const char* fmt, ...) {
  // The counter is raised before the test, so printing stops after 20 messages while the count
  // stays exact.
  if (++g_failures > 20) return;
  std::fprintf(stderr, "FAIL %s: ", g_context);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// A kernel must return with the upper halves of the vector registers unused
// (vzeroupper): after one that does not, every SSE instruction until the next
// vzeroupper pays for a state transition, a slowdown no output shows. The
// processor reports that state through XGETBV with ECX = 1 where it has it.
// Unoptimised builds (the sanitizer ones) are compiled without vzeroupper.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__OPTIMIZE__)
bool upper_state_visible() {
  unsigned eax, ebx, ecx, edx;
  // The level is tested first, so CPUID is asked only on a processor with AVX2. Leaf 0xd, sub-leaf
  // 1 describes the extended state features, and bit 2 of EAX says that XGETBV accepts ECX = 1.
  // __get_cpuid_count returns 0 if the leaf does not exist, which also gives false.
  return cpu_kernel_level() >= kernel_level::avx2 && __get_cpuid_count(0xd, 1, &eax, &ebx, &ecx, &edx) &&
         (eax & 4) != 0;
}

// Call this directly after the SIMD kernel. Other code run in between could use the vector
// registers itself, or clear them, and the state seen here would no longer be the one the kernel
// left.
void expect_clean_upper_state() {
  // Asked once, on the first call, because CPUID is slow and the answer cannot change during the
  // run.
  static const bool visible = upper_state_visible();
  if (!visible) return;
  unsigned eax, edx;
  // With ECX = 1 the instruction returns the state components that are both enabled and in use. It
  // writes EDX as well, so EDX has to be named as an output although its value is not needed.
  asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(1));
  // Bit 2 stands for the upper halves of the YMM registers. It is clear after vzeroupper.
  if (eax & 4) fail("returned with the upper halves of the vector registers in use (no vzeroupper)");
}
#else
// Empty twin for unoptimised builds and other processors, so that the checks can call it without
// conditions of their own.
void expect_clean_upper_state() {}
#endif

// ---- inputs -----------------------------------------------------------------

struct rng {
  // Must never be zero: the shifts and XORs below would then give zero for ever. main sets the
  // lowest bit of a seed from the command line for this reason.
  uint64_t state;
  // One xorshift step. The sequence depends only on the seed, so the same seed and the same order
  // of calls give the same inputs again.
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Takes bits 16 to 47 of the state and leaves out the lowest ones.
    return static_cast<uint32_t>(state >> 16);
  }
  // Both ends are included: range(0, 1) is a coin toss and range(-128, 127) covers all 256 signed
  // byte values. hi must not be below lo; with hi == lo - 1 the divisor would be zero. The slight
  // bias of the modulo does not matter for test inputs.
  int range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
  }
};

// The messages print a pattern as its number in this order, 0 for random up to 5 for
// extreme_inverse, so reordering the list changes how a failure report reads.
enum class sample_pattern { random, zero, full, checker, extreme, extreme_inverse };
// Kept in the order of the enum, so that the index printed by for_each_block_pair means the same
// pattern as the enum value printed by the other checks.
constexpr sample_pattern kSamplePatterns[] = {
    sample_pattern::random,  sample_pattern::zero,    sample_pattern::full,
    sample_pattern::checker, sample_pattern::extreme, sample_pattern::extreme_inverse};

// The half-sample filter's signs repeat with period 8; XOR-ing them over rows and
// columns drives the two-dimensional sums to their extremes (33150 at (2, 2)).
uint8_t sample_at(sample_pattern p, int x, int y, rng& r) {
  // 1 where the half-sample filter has a positive tap and 0 where it has a negative one.
  static const int kSigns[8] = {0, 1, 0, 1, 1, 0, 1, 0};
  // Margins make x and y negative. The added 64 is a multiple of the period, so it keeps the
  // phase: x = -3 becomes 61, and 61 & 7 is 5, the place three before the next period.
  const int sx = kSigns[(x + 64) & 7], sy = kSigns[(y + 64) & 7];
  switch (p) {
    case sample_pattern::random:
      // Only this pattern draws from the generator; the others are a function of the position
      // alone.
      return static_cast<uint8_t>(r.next());
    case sample_pattern::zero:
      return 0;
    case sample_pattern::full:
      return 255;
    case sample_pattern::checker:
      // Neighbours always differ: (0, 0) is 0, (1, 0) and (0, 1) are 255, (1, 1) is 0 again.
      return ((x + y) & 1) ? 255 : 0;
    case sample_pattern::extreme:
      // Equal signs mean a positive product of the two taps, so 255 lands on the positive products
      // and 0 on the negative ones. At (0, 0) both signs are 0, which gives 255; at (1, 0) they
      // differ, which gives 0.
      return sx == sy ? 255 : 0;
    case sample_pattern::extreme_inverse:
      return sx == sy ? 0 : 255;
  }
  // Not reached for a declared pattern; it gives the function a value on every path.
  return 0;
}

// A source plane around a w x h block with the readable margins; the guard page
// lies right before the first or right after the last readable byte.
struct source_plane {
  // Owns the bytes that block points into, so block is valid only as long as this object lives.
  guarded_memory memory;
  const uint8_t* block;
  ptrdiff_t stride;

  // Maps a buffer of exactly the readable size and fills it. stride_in must be at least left + w +
  // right or the rows would overlap. The members are initialised in declaration order, and the
  // block pointer is set in the body once the memory exists.
  source_plane(int w, int h, int left, int right, int top, int bottom, guard_side side,
               sample_pattern p, rng& r, ptrdiff_t stride_in)
      : memory(bytes(w, h, left, right, top, bottom, stride_in), side),
        block(nullptr),
        stride(stride_in) {
    // The loop fills every byte, also the gaps between rows and the slack after the last one. Both
    // kernels run over the same plane, so one that lets such bytes into its result gives a wrong
    // value rather than an unstable one.
    const size_t total = bytes(w, h, left, right, top, bottom, stride_in);
    for (size_t i = 0; i < total; ++i) {
      const int row = static_cast<int>(i / static_cast<size_t>(stride));
      const int col = static_cast<int>(i % static_cast<size_t>(stride));
      // Coordinates are relative to the block, not to the buffer, so a pattern has the same phase
      // at the block's corner whatever the margins are.
      memory.data()[i] = sample_at(p, col - left, row - top, r);
    }
    // Steps over the top margin rows and the left margin, so that block[-left - top * stride] is
    // the first byte of the buffer.
    block = memory.data() + top * stride + left;
  }
  // The last row counts only its own span and not a full stride, so the buffer ends at the last
  // byte a kernel may read. An 8x8 block with margins 3, 4, 3, 4 and stride 15 needs 14 * 15 + 23
  // = 233 bytes, and byte 233 is already in the guard page when that lies after.
  static size_t bytes(int w, int h, int left, int right, int top, int bottom, ptrdiff_t stride) {
    const int span = left + w + right + kReadSlack;
    return static_cast<size_t>((top + h + bottom - 1) * stride + span);
  }
};

// ---- 16-bit destinations with canaries ------------------------------------------

struct dst16 {
  // 5280 values. A 64x64 block takes 66 rows of 72, or 4752, and the 32x32 transforms, laid out as
  // one row of 1024 values, take three rows of 1032, or 3096.
  static constexpr int kMax = (64 + 16) * (64 + 2);
  // block() keeps this alignment, because stride is a multiple of 8 values, which is 16 bytes.
  alignas(16) int16_t values[kMax];
  ptrdiff_t stride = 0;
  int w = 0, h = 0;
  // Has to run before every kernel call: it sets the geometry that block() and compare16 use and
  // restores all canaries.
  void reset(int width, int height) {
    w = width;
    h = height;
    // Rounds the width up to 8 and adds 8 more, so each row is followed by at least 8 canaries:
    // width 12 gives 16 + 8 = 24, width 8 gives 16.
    stride = ((width + 7) & ~7) + 8;
    std::fill(values, values + kMax, kCanary16);
  }
  // Leaves one whole row of canaries above the block.
  int16_t* block() { return values + stride; }
};

// Checks the canaries of both outputs and then the values, and stops at the first difference so
// that one bad kernel call gives one message. Both arguments must have been reset to the same
// size, since the geometry is taken from ref alone.
bool compare16(const dst16& ref, const dst16& got) {
  expect_clean_upper_state();
  // One row above and one below the block are included. The canaries to the right of a row also
  // guard the left edge of the next one.
  for (int y = -1; y <= ref.h; ++y)
    for (int x = 0; x < ref.stride; ++x) {
      const int i = static_cast<int>((y + 1) * ref.stride + x);
      const bool inside = y >= 0 && y < ref.h && x < ref.w;
      // The portable output is examined too, which is what makes the run useful for a slot that
      // has no SIMD kernel. If both wrote outside, the message names the portable one.
      if (!inside && (ref.values[i] != kCanary16 || got.values[i] != kCanary16)) {
        fail("%s wrote outside the block at (%d, %d)",
             ref.values[i] != kCanary16 ? "portable" : "simd", x, y);
        return false;
      }
      if (inside && ref.values[i] != got.values[i]) {
        fail("(%d, %d): portable %d, simd %d", x, y, ref.values[i], got.values[i]);
        return false;
      }
    }
  return true;
}

// ---- 8-bit destinations (picture samples) with canaries -------------------------

struct dst8 {
  // 7392 bytes. The largest block, 64x64, has a stride of 96 and 66 rows with the canary rows, so
  // 6336 are used.
  static constexpr int kMax = (64 + 48) * (64 + 2);
  uint8_t values[kMax];
  ptrdiff_t stride = 0;
  // offset is the misalignment of the block within its row. It must stay below the 32 spare bytes
  // of a row, or the block would run into the next one; the checks use 0 to 15.
  int offset = 0, w = 0, h = 0;
  // Rows of the width alone when packed (as the encoder's prediction buffers),
  // then with no misalignment.
  void reset(int width, int height, int misalign, bool packed = false) {
    w = width;
    h = height;
    offset = misalign;
    // A normal row has 32 canary bytes, divided between both sides by the offset: with offset 5
    // there are 5 before the block and 27 after it. A packed row has none, so only the rows above
    // and below the block are guarded.
    stride = packed ? width : width + 32;
    std::memset(values, kCanary8, sizeof values);
  }
  uint8_t* block() { return values + stride + offset; }
};

// Works as compare16 does, but a row here begins offset bytes before the block, so x starts at
// -offset and the canaries on the left are seen as well. In packed rows a write past the end of a
// row lands in the next one and shows as a wrong sample, unless it is overwritten later.
bool compare8(const dst8& ref, const dst8& got) {
  expect_clean_upper_state();
  for (int y = -1; y <= ref.h; ++y)
    for (int x = -ref.offset; x < ref.stride - ref.offset; ++x) {
      // The row above the block starts at index 0: y = -1 and x = -offset cancel out, while (0, 0)
      // gives stride + offset, the address block() returns.
      const int i = static_cast<int>((y + 1) * ref.stride + ref.offset + x);
      const bool inside = y >= 0 && y < ref.h && x >= 0 && x < ref.w;
      if (!inside && (ref.values[i] != kCanary8 || got.values[i] != kCanary8)) {
        fail("%s wrote outside the block at (%d, %d)",
             ref.values[i] != kCanary8 ? "portable" : "simd", x, y);
        return false;
      }
      if (inside && ref.values[i] != got.values[i]) {
        fail("(%d, %d): portable %d, simd %d", x, y, ref.values[i], got.values[i]);
        return false;
      }
    }
  return true;
}

// ---- the slots ------------------------------------------------------------------

dsp_function_table g_portable, g_simd;

// Reads the table as an array of pointers, so it holds only while the table consists of function
// pointers as large as void*. Slot 5, for example, lies 40 bytes in on a 64-bit machine. memcpy
// avoids reading a function pointer through another type. The result is meant for comparing and
// not for calling.
void* slot_of(const dsp_function_table& t, int slot) {
  void* p;
  std::memcpy(&p, reinterpret_cast<const char*>(&t) + slot * sizeof(void*), sizeof p);
  return p;
}

// The fused bi- and uni-prediction slots follow the decoder's and the encoder's.
constexpr int kFirstFusedSlot = kDspLumaBiSlot;
// Names, expectations and checks all find a slot by its number. A slot inserted in this run would
// shift every number after it without any other error, so the build stops here instead.
static_assert(kDspLumaUniSlot == kDspLumaBiSlot + kDspLumaBiSlotCount &&
                  kDspChromaBiSlot == kDspLumaUniSlot + kDspLumaUniSlotCount &&
                  kDspChromaUniSlot == kDspChromaBiSlot + 4 &&
                  kDspIntraPlanarSlot == kDspChromaBiSlot + kDspChromaFusedSlotCount,
              "the fused slots are one run after the decoder's and the encoder's");
// The planar and DC slots follow the fused ones, then the other encoder slots
// in the order they were added.
constexpr int kFirstPlanarDcSlot = kDspIntraPlanarSlot;
// The same for the rest of the table. The last condition ties the slot count to the final slot, so
// that a newly added slot does not compile until this list is extended, which is the moment to
// give it a name and a check.
static_assert(kDspIntraDcSlot == kDspIntraPlanarSlot + kDspIntraPlanarDcSlotCount &&
                  kDspWidenedSsdSlot == kDspIntraDcSlot + kDspIntraPlanarDcSlotCount &&
                  kDspSatdSlot == kDspWidenedSsdSlot + kDspWidenedSsdSlotCount &&
                  kDspScanSubBlockSlot == kDspSatdSlot + kDspSatdSlotCount &&
                  kDspAngularSsdSlot == kDspScanSubBlockSlot + 1 &&
                  kDspAngularSatdSlot == kDspAngularSsdSlot + kDspAngularSsdSlotCount &&
                  kDspTransformQuantizeSlot == kDspAngularSatdSlot + kDspAngularSatdSlotCount &&
                  kDspDequantizeAddSlot == kDspTransformQuantizeSlot + kDspTransformQuantizeSlotCount &&
                  kDspModeSsdSlot == kDspDequantizeAddSlot + kDspDequantizeAddSlotCount &&
                  kDspDequantizeAdd16Slot == kDspModeSsdSlot + kDspModeSsdSlotCount &&
                  kDspTransformQuantize32Slot == kDspDequantizeAdd16Slot + 1 &&
                  kDspSubBlockSignificanceSlot == kDspTransformQuantize32Slot + 1 &&
                  kDspIntraChromaPair4Slot == kDspSubBlockSignificanceSlot + 1 &&
                  kDspTransformQuantizePair4Slot == kDspIntraChromaPair4Slot + 1 &&
                  kDspDequantizeAddPair4Slot == kDspTransformQuantizePair4Slot + 1 &&
                  kDspSlotCount == kDspDequantizeAddPair4Slot + 1,
              "the planar, DC, widened SSD, SATD, sub-block scan, angular SSD, angular SATD, transform-quantisation, "
              "dequantisation-add, mode SSD, 16x16 dequantisation-add, 32x32 transform-quantisation, sub-block "
              "significance and 4x4 chroma pair slots are one run at the end of the table");

// Slots fall into three runs, each with an array of its own. The highest run is tested first, and
// the start of the run is subtracted: slot 75 lies 17 after the first fused slot, 58, and so is
// luma_interp_uni(0,1).
const char* slot_name(int slot) {
  // The array has one entry for each slot before the fused ones. An extra name fails to compile,
  // but a missing one would leave a null pointer at the end. The luma entries sit at 8 + 4 * xFrac
  // + yFrac, so (1,2) is slot 14.
  static const char* const kNames[kFirstFusedSlot] = {"put_pred_bi",
                                                    "put_pred_uni",
                                                    "put_weighted_pred_uni",
                                                    "put_weighted_pred_bi",
                                                    "chroma_copy",
                                                    "chroma_interp_h",
                                                    "chroma_interp_v",
                                                    "chroma_interp_hv",
                                                    "luma_interp(0,0)",
                                                    "luma_interp(0,1)",
                                                    "luma_interp(0,2)",
                                                    "luma_interp(0,3)",
                                                    "luma_interp(1,0)",
                                                    "luma_interp(1,1)",
                                                    "luma_interp(1,2)",
                                                    "luma_interp(1,3)",
                                                    "luma_interp(2,0)",
                                                    "luma_interp(2,1)",
                                                    "luma_interp(2,2)",
                                                    "luma_interp(2,3)",
                                                    "luma_interp(3,0)",
                                                    "luma_interp(3,1)",
                                                    "luma_interp(3,2)",
                                                    "luma_interp(3,3)",
                                                    "transform_skip_add_4x4",
                                                    "transquant_bypass_add",
                                                    "inverse_dst_add_4x4",
                                                    "inverse_dct_add_4x4",
                                                    "inverse_dct_add_8x8",
                                                    "inverse_dct_add_16x16",
                                                    "inverse_dct_add_32x32",
                                                    "forward_dst_4x4",
                                                    "forward_dct_4x4",
                                                    "forward_dct_8x8",
                                                    "forward_dct_16x16",
                                                    "forward_dct_32x32",
                                                    "hadamard_4x4",
                                                    "hadamard_8x8",
                                                    "hadamard_16x16",
                                                    "hadamard_32x32",
                                                    "ssd_4x4",
                                                    "ssd_8x8",
                                                    "ssd_16x16",
                                                    "ssd_32x32",
                                                    "sad_4x4",
                                                    "sad_8x8",
                                                    "sad_16x16",
                                                    "sad_32x32",
                                                    "intra_angular_4x4",
                                                    "intra_angular_8x8",
                                                    "intra_angular_16x16",
                                                    "intra_angular_32x32",
                                                    "quantize",
                                                    "dequantize",
                                                    "residual_4x4",
                                                    "residual_8x8",
                                                    "residual_16x16",
                                                    "residual_32x32"};
  // Sixteen luma bi, sixteen luma uni, then four chroma bi and four chroma uni entries: 40 names
  // for slots 58 to 97. The order must be that of the table.
  static const char* const kFusedNames[] = {
      "luma_interp_bi(0,0)", "luma_interp_bi(0,1)", "luma_interp_bi(0,2)", "luma_interp_bi(0,3)",
      "luma_interp_bi(1,0)", "luma_interp_bi(1,1)", "luma_interp_bi(1,2)", "luma_interp_bi(1,3)",
      "luma_interp_bi(2,0)", "luma_interp_bi(2,1)", "luma_interp_bi(2,2)", "luma_interp_bi(2,3)",
      "luma_interp_bi(3,0)", "luma_interp_bi(3,1)", "luma_interp_bi(3,2)", "luma_interp_bi(3,3)",
      "luma_interp_uni(0,0)", "luma_interp_uni(0,1)", "luma_interp_uni(0,2)", "luma_interp_uni(0,3)",
      "luma_interp_uni(1,0)", "luma_interp_uni(1,1)", "luma_interp_uni(1,2)", "luma_interp_uni(1,3)",
      "luma_interp_uni(2,0)", "luma_interp_uni(2,1)", "luma_interp_uni(2,2)", "luma_interp_uni(2,3)",
      "luma_interp_uni(3,0)", "luma_interp_uni(3,1)", "luma_interp_uni(3,2)", "luma_interp_uni(3,3)",
      "chroma_copy_bi",       "chroma_interp_h_bi",   "chroma_interp_v_bi",   "chroma_interp_hv_bi",
      "chroma_copy_uni",      "chroma_interp_h_uni",  "chroma_interp_v_uni",  "chroma_interp_hv_uni"};
  // One name for each slot from the first planar one to the end, in the order the static_assert
  // above fixes. Its length is not checked by the compiler, so it must grow together with the
  // table.
  static const char* const kAppendedNames[] = {
      "intra_planar_4x4", "intra_planar_8x8", "intra_planar_16x16", "intra_planar_32x32",
      "intra_dc_4x4",     "intra_dc_8x8",     "intra_dc_16x16",     "intra_dc_32x32",
      "ssd_widened_4x4",  "ssd_widened_8x8",  "ssd_widened_16x16",  "ssd_widened_32x32",
      "satd_4x4",         "satd_8x8",         "satd_16x16",         "satd_32x32",
      "scan_sub_block",
      "angular_ssd_8x8",  "angular_ssd_16x16",
      "angular_satd_4x4", "angular_satd_8x8",
      "transform_quantize_dst_4x4", "transform_quantize_4x4", "transform_quantize_8x8", "transform_quantize_16x16",
      "dequantize_add_dst_4x4", "dequantize_add_4x4", "dequantize_add_8x8",
      "mode_ssd_8x8",     "mode_ssd_16x16",
      "dequantize_add_16x16", "transform_quantize_32x32",
      "sub_block_significance",
      "intra_chroma_pair_4x4", "transform_quantize_pair_4x4", "dequantize_add_pair_4x4"};
  if (slot >= kFirstPlanarDcSlot) return kAppendedNames[slot - kFirstPlanarDcSlot];
  return slot >= kFirstFusedSlot ? kFusedNames[slot - kFirstFusedSlot] : kNames[slot];
}

// The slots each level replaces over the level below it.
bool expected_sse41(int slot) {
  // Leaves out 2 and 3, the weighted predictions, and 25, the bypass add, which stay portable.
  // main reports a slot that is replaced but not listed just as it reports one that is listed but
  // not replaced, so this changes together with the table.
  return slot == 0 || slot == 1 || (slot >= 4 && slot <= 24) || (slot >= 26 && slot <= 39) ||
         (slot >= 40 && slot <= 57) || slot >= kFirstFusedSlot;
}

// The eight slots from the first planar one up to the widened SSD: four planar sizes and then four
// DC sizes.
bool is_planar_dc_slot(int slot) { return slot >= kFirstPlanarDcSlot && slot < kDspWidenedSsdSlot; }

bool expected_avx2(int slot) {
  // These are the slots AVX2 changes against SSE4.1, not against the portable table. Those left
  // out keep what the level below gave them, such as the 4x4 and 8x8 SSD and SAD (40, 41, 44, 45),
  // the 4x4 angular prediction (48) and the 16x16 residual (56).
  return slot == 0 || slot == 1 || (slot >= 4 && slot <= 23) || (slot >= 26 && slot <= 39) ||
         slot == 42 || slot == 43 || slot == 46 || slot == 47 || (slot >= 49 && slot <= 55) ||
         slot == 57 || (slot >= kFirstFusedSlot && !is_planar_dc_slot(slot) && slot != kDspSatdSlot &&
                        slot != kDspSatdSlot + 1 && slot != kDspIntraChromaPair4Slot);
}

// One round of main: the level to test, its name in the output, and which slots should differ from
// the table one level lower.
struct level_under_test {
  kernel_level level;
  const char* name;
  bool (*replaces)(int slot);
};

// Must go from the lowest level to the highest. main stops at the first level the processor lacks
// and would skip everything listed after it.
constexpr level_under_test kLevels[] = {
    {kernel_level::sse41, "sse4.1", expected_sse41},
    {kernel_level::avx2, "avx2", expected_avx2},
};

// Work space handed to the interpolation kernels. It ends at a guard page, so a kernel that uses
// more than kScratchValues values faults.
struct scratch_area {
  guarded_memory memory{kScratchValues * sizeof(int16_t), guard_side::after};
  int16_t* values() { return reinterpret_cast<int16_t*>(memory.data()); }
  // Fills the area with noise before each kernel call. The portable and SIMD areas get different
  // noise, so a kernel that reads scratch it has not written, or expects zeros there, gives a
  // different result.
  void spoil(rng& r) {
    for (int i = 0; i < kScratchValues; ++i) values()[i] = static_cast<int16_t>(r.next());
  }
};

// Outputs shared by all checks and overwritten by each run, so reset them before each use. The ref
// objects receive the portable result and the got objects the SIMD one.
dst16 g_ref16, g_got16;
// The second block of the slots that write two (the Cr levels of a chroma pair).
dst16 g_ref16_second, g_got16_second;
dst8 g_ref8, g_got8;
// The second block of the slots that write two (the Cr block of a chroma pair).
dst8 g_ref8_second, g_got8_second;

// ---- interpolation ------------------------------------------------------------

struct interp_case {
  // The slot selects the kernel: 4 to 7 are chroma, 8 to 23 luma. Luma fractions run from 0 to 3
  // and index the table; chroma fractions run from 0 to 7 and are passed as arguments.
  int slot, w, h, xFrac, yFrac;
};

void run_interp(const dsp_function_table& t, const interp_case& c, int16_t* dst, ptrdiff_t ds,
                const uint8_t* src, ptrdiff_t ss, int16_t* scratch) {
  if (c.slot < 8) {
    // Slot 4 is the plain copy. It gets a null scratch pointer, so a copy kernel that touched
    // scratch would fault at once.
    t.chroma_interp[c.slot - 4](dst, ds, src, ss, c.w, c.h, c.xFrac, c.yFrac,
                                c.slot == 4 ? nullptr : scratch);
  } else {
    // The fraction pair picks the function, so it is not passed again.
    t.luma_interp[c.xFrac][c.yFrac](dst, ds, src, ss, c.w, c.h, scratch);
  }
}

// Gives the margins a kernel needs around the block. A direction without a fraction is not
// filtered and has no margin, so with the guard page next to it a kernel that filters there anyway
// is caught. Chroma uses four taps: one sample before and two after.
void footprint(const interp_case& c, int* left, int* right, int* top, int* bottom) {
  if (c.slot < 8) {
    *left = c.xFrac ? 1 : 0;
    *right = c.xFrac ? 2 : 0;
    *top = c.yFrac ? 1 : 0;
    *bottom = c.yFrac ? 2 : 0;
  } else {
    *left = luma_margin_before[c.xFrac];
    *right = luma_margin_after[c.xFrac];
    *top = luma_margin_before[c.yFrac];
    *bottom = luma_margin_after[c.yFrac];
  }
}

// Both pointers are set by main to objects of its own before the first slot runs; the
// interpolation checks dereference them without a test.
scratch_area* g_scratch_ref;
scratch_area* g_scratch_got;

// One interpolation run: a single source plane is read by both kernels, while each has its own
// destination and its own scratch. The context is set after the plane is built and before the
// kernels run.
void check_interp(const interp_case& c, sample_pattern p, guard_side side, rng& r) {
  int left, right, top, bottom;
  footprint(c, &left, &right, &top, &bottom);
  // Half the planes have a stride equal to the footprint's width, as caller
  // planes of a width that is a multiple of 16 have: the only bytes past the
  // last row are then the slack the plane rules promise.
  const int width = left + c.w + right;
  // With left 3, w 8 and right 4 the width is 15, and the stride is either 15 or something from 23
  // to 47. In the tight case the bytes after a row are already the next row, so a kernel that
  // mixes them into its result is found by the comparison.
  const ptrdiff_t stride = r.range(0, 1) ? width : width + kReadSlack + r.range(0, 24);
  source_plane src(c.w, c.h, left, right, top, bottom, side, p, r, stride);
  set_context("slot %d %s %dx%d frac (%d, %d) pattern %d guard %s", c.slot, slot_name(c.slot), c.w,
              c.h, c.xFrac, c.yFrac, static_cast<int>(p),
              side == guard_side::before ? "before" : "after");
  g_ref16.reset(c.w, c.h);
  g_got16.reset(c.w, c.h);
  g_scratch_ref->spoil(r);
  g_scratch_got->spoil(r);
  run_interp(g_portable, c, g_ref16.block(), g_ref16.stride, src.block, src.stride,
             g_scratch_ref->values());
  // The SIMD kernel runs last, directly before compare16, because that starts by checking the
  // vector state the kernel left behind.
  run_interp(g_simd, c, g_got16.block(), g_got16.stride, src.block, src.stride,
             g_scratch_got->values());
  compare16(g_ref16, g_got16);
}

// Lists the block sizes and fractions that are valid for one slot; a luma slot stands for a single
// fraction pair, a chroma slot for all fractions of its direction.
std::vector<interp_case> interp_cases(int slot) {
  static const int kLuma[] = {4, 8, 12, 16, 24, 32, 48, 64};
  static const int kChroma[] = {2, 4, 6, 8, 12, 16, 24, 32};
  std::vector<interp_case> cases;
  if (slot >= 8) {
    // The reverse of 8 + 4 * xFrac + yFrac. Slot 17 gives 9, and so xFrac 2 and yFrac 1.
    const int xFrac = (slot - 8) / 4, yFrac = (slot - 8) % 4;
    for (int w : kLuma)
      for (int h : kLuma) cases.push_back({slot, w, h, xFrac, yFrac});
    return cases;
  }
  // Slot 5 filters horizontally, 6 vertically and 7 in both directions; slot 4 copies.
  const bool hx = slot == 5 || slot == 7, vy = slot == 6 || slot == 7;
  // A filtered direction takes the fractions 1 to 7 and an unfiltered one only 0. That makes 64
  // cases for slot 4, 448 for slots 5 and 6, and 49 * 64 = 3136 for slot 7.
  for (int xFrac = hx ? 1 : 0; xFrac <= (hx ? 7 : 0); ++xFrac)
    for (int yFrac = vy ? 1 : 0; yFrac <= (vy ? 7 : 0); ++yFrac)
      for (int w : kChroma)
        for (int h : kChroma) cases.push_back({slot, w, h, xFrac, yFrac});
  return cases;
}

// Twelve runs for each case, from six patterns and two guard sides: 768 for a luma slot.
int check_interp_slot(int slot, rng& r) {
  int runs = 0;
  for (const interp_case& c : interp_cases(slot))
    for (sample_pattern p : kSamplePatterns)
      for (guard_side side : {guard_side::before, guard_side::after}) {
        check_interp(c, p, side, r);
        ++runs;
      }
  return runs;
}

// ---- prediction output ----------------------------------------------------------

// Values around every rounding and saturation edge of 14-bit predictions.
const int16_t kPredEdges[] = {-32768, -32767, -16830, -16320, -64,   -33,   -32,
                              -1,     0,      1,      31,     32,    16320, 16383,
                              16384,  32703,  32704,  32735,  32736, 32767};

// small is wider than its name: it draws from -16830 to 32767 and only leaves out the lowest
// values that random can give. edges picks from the table above.
enum class pred_pattern { random, edges, small };

int16_t pred_value(pred_pattern p, rng& r) {
  switch (p) {
    case pred_pattern::random:
      return static_cast<int16_t>(r.next());
    case pred_pattern::edges:
      return kPredEdges[r.next() % (sizeof kPredEdges / sizeof *kPredEdges)];
    case pred_pattern::small:
      return static_cast<int16_t>(r.range(-16830, 32767));
  }
  return 0;
}

// A 16-bit prediction array in guarded memory. memory has to stay the first member, because values
// is initialised from it.
struct pred_source {
  guarded_memory memory;
  int16_t* values;
  pred_source(int w, int h, ptrdiff_t pitch, guard_side side, pred_pattern p, rng& r)
      : memory(bytes(w, h, pitch), side), values(reinterpret_cast<int16_t*>(memory.data())) {
    // Fills the gaps between rows and the rounding at the end too, so that a kernel reading too
    // far sees noise and not zeros.
    for (size_t i = 0; i < bytes(w, h, pitch) / 2; ++i) values[i] = pred_value(p, r);
  }
  // Rounded up to 16 bytes so that the array stays 16-byte aligned.
  static size_t bytes(int w, int h, ptrdiff_t pitch) {
    // Width 10, two rows and pitch 16 need 26 values, or 52 bytes, which become 64. When the guard
    // page comes after, up to 14 bytes can thus lie between the last value and the page, the price
    // for the alignment.
    return static_cast<size_t>(((h - 1) * pitch + w) * 2 + 15) & ~size_t{15};
  }
};

// Covers slots 0 to 3 over 11 widths, 6 heights, 3 patterns and 2 guard sides, 396 runs. A second
// source is always built, though only the bi-prediction slots read it.
int check_pred_slot(int slot, rng& r) {
  static const int kWidths[] = {2, 4, 6, 8, 10, 12, 16, 24, 32, 48, 64};
  static const int kHeights[] = {1, 2, 4, 8, 16, 64};
  int runs = 0;
  for (int w : kWidths)
    for (int h : kHeights)
      for (pred_pattern p : {pred_pattern::random, pred_pattern::edges, pred_pattern::small})
        for (guard_side side : {guard_side::before, guard_side::after}) {
          // The pitch is a multiple of 8 values, which keeps every row 16-byte aligned; half of
          // the runs add another 8 values between the rows.
          const ptrdiff_t pitch = ((w + 7) & ~7) + 8 * r.range(0, 1);
          pred_source a(w, h, pitch, side, p, r), b(w, h, pitch, side, p, r);
          const int misalign = r.range(0, 15);
          set_context("slot %d %s %dx%d pattern %d guard %s dst offset %d", slot, slot_name(slot),
                      w, h, static_cast<int>(p), side == guard_side::before ? "before" : "after",
                      misalign);
          // Both destinations get the same misalignment, since compare8 takes the geometry from
          // the portable one only.
          g_ref8.reset(w, h, misalign);
          g_got8.reset(w, h, misalign);
          // Explicit weights of 8.5.3.3.4.3: denominators 0..7, 8-bit weights and offsets.
          const int w0 = r.range(-128, 127), w1 = r.range(-128, 127);
          // For 8-bit video the standard adds 6 to the weight denominator, so the denominators 0
          // to 7 become shifts from 6 to 13.
          const int o0 = r.range(-128, 127), o1 = r.range(-128, 127), log2WD = r.range(6, 13);
          for (const dsp_function_table* t : {&g_portable, &g_simd}) {
            // The table's address tells which output belongs to it. The portable table comes first
            // in the loop, so the SIMD kernel is the last one to run before compare8.
            dst8& d = t == &g_portable ? g_ref8 : g_got8;
            switch (slot) {
              case 0:
                t->put_pred_bi(d.block(), d.stride, a.values, b.values, pitch, w, h);
                break;
              case 1:
                t->put_pred_uni(d.block(), d.stride, a.values, pitch, w, h);
                break;
              case 2:
                t->put_weighted_pred_uni(d.block(), d.stride, a.values, pitch, w, h, w0, o0,
                                         log2WD);
                break;
              // Slot 3. No other value arrives here, as main sends only slots 0 to 3 to this
              // check.
              default:
                t->put_weighted_pred_bi(d.block(), d.stride, a.values, b.values, pitch, w, h, w0,
                                        o0, w1, o1, log2WD);
                break;
            }
          }
          compare8(g_ref8, g_got8);
          ++runs;
        }
  return runs;
}

// ---- fused bi- and uni-prediction ---------------------------------------------------

// Slots 58..73: every block size and pattern of the interpolation checks, with
// a guarded list-0 prediction of random, edge or typical values; slots 74..89
// the same without the list-0 prediction.
int check_fused_slot(int slot, rng& r) {
  static const int kLuma[] = {4, 8, 12, 16, 24, 32, 48, 64};
  const bool uni = slot >= kDspLumaUniSlot;
  // Bi and uni slots share the same order of fractions, sixteen each. Slot 79 lies 21 after the
  // first one, 21 % 16 is 5, and so the fractions are (1, 1).
  const int fraction = (slot - kFirstFusedSlot) % 16;
  const int xFrac = fraction / 4, yFrac = fraction % 4;
  // Only serves to ask footprint for the margins. It reads the slot and the fractions, so the zero
  // sizes do no harm; the slot just has to be 8 or more to get the luma margins.
  const interp_case geometry{8 + 4 * xFrac + yFrac, 0, 0, xFrac, yFrac};
  int left, right, top, bottom;
  footprint(geometry, &left, &right, &top, &bottom);
  int runs = 0;
  for (int w : kLuma)
    for (int h : kLuma)
      for (sample_pattern p : kSamplePatterns)
        for (guard_side side : {guard_side::before, guard_side::after}) {
          const ptrdiff_t stride = left + w + right + kReadSlack + r.range(0, 24);
          source_plane src(w, h, left, right, top, bottom, side, p, r, stride);
          const pred_pattern kinds[] = {pred_pattern::random, pred_pattern::edges, pred_pattern::small};
          const ptrdiff_t pitch = ((w + 7) & ~7) + 8 * r.range(0, 1);
          // Built for the uni slots as well, which ignore it. Its guard page is on the same side
          // as that of the source plane, and its pattern is chosen at random for each run.
          pred_source pred0(w, h, pitch, side, kinds[r.range(0, 2)], r);
          const int misalign = r.range(0, 15);
          set_context("slot %d %s %dx%d pattern %d guard %s dst offset %d", slot, slot_name(slot), w,
                      h, static_cast<int>(p), side == guard_side::before ? "before" : "after", misalign);
          g_ref8.reset(w, h, misalign);
          g_got8.reset(w, h, misalign);
          g_scratch_ref->spoil(r);
          g_scratch_got->spoil(r);
          // The fused kernels go straight from source samples to picture samples, so the result is
          // compared as 8-bit output and not as the 16-bit values of the plain interpolation
          // slots.
          if (uni) {
            g_portable.luma_interp_uni[xFrac][yFrac](g_ref8.block(), g_ref8.stride, src.block,
                                                     src.stride, w, h, g_scratch_ref->values());
            g_simd.luma_interp_uni[xFrac][yFrac](g_got8.block(), g_got8.stride, src.block, src.stride,
                                                 w, h, g_scratch_got->values());
          } else {
            g_portable.luma_interp_bi[xFrac][yFrac](g_ref8.block(), g_ref8.stride, pred0.values,
                                                    pitch, src.block, src.stride, w, h,
                                                    g_scratch_ref->values());
            g_simd.luma_interp_bi[xFrac][yFrac](g_got8.block(), g_got8.stride, pred0.values, pitch,
                                                src.block, src.stride, w, h, g_scratch_got->values());
          }
          compare8(g_ref8, g_got8);
          ++runs;
        }
  return runs;
}

// Slots 90..97: every chroma block size, and fractions 1, 4 and 7 of each
// filtered direction (the filter code is that of slots 4..7, checked on every
// fraction), written into the picture; the bi-prediction slots with a guarded
// list-0 prediction as above.
int check_fused_chroma_slot(int slot, rng& r) {
  static const int kChroma[] = {2, 4, 6, 8, 12, 16, 24, 32};
  static const int kFractions[] = {1, 4, 7};
  const bool uni = slot >= kDspChromaUniSlot;
  // 0 copies, 1 filters horizontally, 2 vertically and 3 both ways, so the two bits can be read as
  // flags. Slot 93 is the fourth bi-prediction slot and gives 3.
  const int kind = (slot - kDspChromaBiSlot) % 4;
  const bool hx = kind & 1, vy = kind & 2;
  int runs = 0;
  // A direction that is not filtered makes one pass with fraction 0 in place of three. The slot
  // that filters both ways has 9 fraction pairs, 64 sizes and 12 pattern and guard combinations,
  // 6912 runs.
  for (int fx = 0; fx < (hx ? 3 : 1); ++fx)
    for (int fy = 0; fy < (vy ? 3 : 1); ++fy)
      for (int w : kChroma)
        for (int h : kChroma)
          for (sample_pattern p : kSamplePatterns)
            for (guard_side side : {guard_side::before, guard_side::after}) {
              const int xFrac = hx ? kFractions[fx] : 0, yFrac = vy ? kFractions[fy] : 0;
              // The same margins footprint gives for chroma: none in a direction that is not
              // filtered.
              const int left = hx ? 1 : 0, right = hx ? 2 : 0, top = vy ? 1 : 0, bottom = vy ? 2 : 0;
              const ptrdiff_t stride = r.range(0, 1) ? left + w + right
                                                     : left + w + right + kReadSlack + r.range(0, 24);
              source_plane src(w, h, left, right, top, bottom, side, p, r, stride);
              const pred_pattern kinds[] = {pred_pattern::random, pred_pattern::edges,
                                            pred_pattern::small};
              const ptrdiff_t pitch = ((w + 7) & ~7) + 8 * r.range(0, 1);
              pred_source pred0(w, h, pitch, side, kinds[r.range(0, 2)], r);
              const int misalign = r.range(0, 15);
              set_context("slot %d %s %dx%d frac (%d, %d) pattern %d guard %s dst offset %d", slot,
                          slot_name(slot), w, h, xFrac, yFrac, static_cast<int>(p),
                          side == guard_side::before ? "before" : "after", misalign);
              g_ref8.reset(w, h, misalign);
              g_got8.reset(w, h, misalign);
              g_scratch_ref->spoil(r);
              g_scratch_got->spoil(r);
              // Same order as elsewhere, portable and then SIMD, so that compare8 sees the vector
              // state right after the SIMD kernel.
              for (const dsp_function_table* t : {&g_portable, &g_simd}) {
                dst8& d = t == &g_portable ? g_ref8 : g_got8;
                int16_t* scratch = (t == &g_portable ? g_scratch_ref : g_scratch_got)->values();
                if (uni)
                  t->chroma_interp_uni[kind](d.block(), d.stride, src.block, src.stride, w, h, xFrac,
                                             yFrac, scratch);
                else
                  t->chroma_interp_bi[kind](d.block(), d.stride, pred0.values, pitch, src.block,
                                            src.stride, w, h, xFrac, yFrac, scratch);
              }
              compare8(g_ref8, g_got8);
              ++runs;
            }
  return runs;
}

// ---- 16-bit arrays: guard pages and alignment -----------------------------------

// 16-bit arrays are promised 16-byte alignment only, but a guarded array of a
// size that is a multiple of 32 starts 32-byte aligned; the third case starts
// 16 bytes past a page so that a kernel assuming 32 bytes faults.
struct alignment_case {
  // Where the guard page lies. The check must request offset extra bytes and start its array that
  // many bytes in.
  guard_side side;
  int offset;
};
// With an offset of 16 the bytes between the page and the array are readable, so that case tests
// alignment, and the two cases with offset 0 test the bounds.
constexpr alignment_case kAlignmentCases[] = {
    {guard_side::before, 0}, {guard_side::after, 0}, {guard_side::before, 16}};

// ---- residual add -------------------------------------------------------------

// corner: random values in a top-left region of random width and height, zero
// elsewhere, the shape of most real residuals (and of the SIMD transforms'
// shortened passes).
enum class coeff_pattern { random, small, sparse, max, min, alternating, dc, low_band, corner };
// All patterns, in the order of the enum, whose numbers the messages print.
constexpr coeff_pattern kCoeffPatterns[] = {
    coeff_pattern::random, coeff_pattern::small,       coeff_pattern::sparse,
    coeff_pattern::max,    coeff_pattern::min,         coeff_pattern::alternating,
    coeff_pattern::dc,     coeff_pattern::low_band,    coeff_pattern::corner};

// Fills N * N dense values. The generator is drawn from only where a pattern needs it, and
// everything outside a pattern's region is a real zero, which is what a shortened transform pass
// depends on.
void fill_coefficients(int16_t* c, int N, coeff_pattern p, rng& r) {
  // Drawn once per block and at least 1, so the region is never empty; it may also be the whole
  // block.
  const int corner_w = p == coeff_pattern::corner ? r.range(1, N) : 0;
  const int corner_h = p == coeff_pattern::corner ? r.range(1, N) : 0;
  for (int i = 0; i < N * N; ++i) {
    const int x = i % N, y = i / N;
    int16_t v = 0;
    switch (p) {
      case coeff_pattern::random:
        v = static_cast<int16_t>(r.next());
        break;
      case coeff_pattern::small:
        v = static_cast<int16_t>(r.range(-512, 512));
        break;
      case coeff_pattern::sparse:
        // About one value in sixteen is non-zero, at any place in the block.
        v = r.range(0, 15) == 0 ? static_cast<int16_t>(r.next()) : 0;
        break;
      case coeff_pattern::max:
        v = 32767;
        break;
      case coeff_pattern::min:
        v = -32768;
        break;
      case coeff_pattern::alternating:
        // Starts with -32768 at (0, 0) and changes sign with every step in either direction.
        v = ((x + y) & 1) ? 32767 : -32768;
        break;
      case coeff_pattern::dc:
        v = i == 0 ? static_cast<int16_t>(r.next()) : 0;
        break;
      case coeff_pattern::low_band:
        // The 4x4 corner at the top left. In a 4x4 block that is every value, so there the pattern
        // equals random.
        v = x < 4 && y < 4 ? static_cast<int16_t>(r.next()) : 0;
        break;
      case coeff_pattern::corner:
        v = x < corner_w && y < corner_h ? static_cast<int16_t>(r.range(-4096, 4096)) : 0;
        break;
    }
    c[i] = v;
  }
}

// Writes the block that a residual will be added to: mode 0 is random, 1 black, 2 white and 3 a
// chequerboard of 0 and 255. Only samples inside the block are touched, so the canaries stay;
// reset must come first because it overwrites them all.
void fill_prediction(dst8& d, int mode, rng& r) {
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      d.block()[y * d.stride + x] = mode == 0   ? static_cast<uint8_t>(r.next())
                                    : mode == 1 ? 0
                                    : mode == 2 ? 255
                                                : ((x ^ y) & 1) * 255;
}

// Calls the kernel of one residual slot. Only the bypass add takes the size as an argument; for
// the others it is fixed by the slot, with 27 to 30 being the inverse DCT from 4x4 to 32x32.
void run_residual(const dsp_function_table& t, int slot, int N, uint8_t* dst, const int16_t* c,
                  ptrdiff_t stride) {
  switch (slot) {
    case 24:
      t.transform_skip_add_4x4(dst, c, stride);
      break;
    case 25:
      t.transquant_bypass_add(dst, c, N, stride);
      break;
    case 26:
      t.inverse_dst_add_4x4(dst, c, stride);
      break;
    default:
      t.inverse_dct_add[slot - 27](dst, c, stride);
      break;
  }
}

int check_residual_slot(int slot, rng& r) {
  int runs = 0;
  for (int N = 4; N <= 32; N *= 2) {
    // Slot 25 accepts each size the loop offers. Slots 24 and 26 exist for 4x4 only, and from 27
    // on the size doubles with each slot: 29 gives 4 << 2 = 16.
    const int slot_size = slot == 25 ? N : slot <= 26 ? 4 : 4 << (slot - 27);
    if (N != slot_size) continue;
    for (coeff_pattern p : kCoeffPatterns)
      for (int prediction = 0; prediction < 4; ++prediction)
        for (int rep = 0; rep < 4; ++rep)
          for (const alignment_case& a : kAlignmentCases) {
            const guard_side side = a.side;
            // The offset is added to the size, so the array keeps its full length after being
            // moved by it.
            guarded_memory memory(static_cast<size_t>(N * N) * 2 + a.offset, side);
            int16_t* c = reinterpret_cast<int16_t*>(memory.data() + a.offset);
            fill_coefficients(c, N, p, r);
            const int misalign = r.range(0, 15);
            set_context("slot %d %s %dx%d pattern %d prediction %d guard %s%s dst offset %d", slot,
                        slot_name(slot), N, N, static_cast<int>(p), prediction,
                        side == guard_side::before ? "before" : "after", a.offset ? " (16-byte aligned)" : "",
                        misalign);
            g_ref8.reset(N, N, misalign);
            fill_prediction(g_ref8, prediction, r);
            // The kernels add to what is already in the picture, so both must start from the same
            // prediction. Copying the whole object also copies the geometry and the canaries.
            g_got8 = g_ref8;
            run_residual(g_portable, slot, N, g_ref8.block(), c, g_ref8.stride);
            run_residual(g_simd, slot, N, g_got8.block(), c, g_got8.stride);
            compare8(g_ref8, g_got8);
            // The prediction is read too: against a guard page, neither kernel may
            // read a byte of the picture outside the block.
            const ptrdiff_t stride = N + r.range(0, 16);
            // Exactly the bytes from the first to the last sample of the block, without the rest
            // of the last row. The canaries can only show stray writes; this buffer also makes
            // stray reads visible.
            guarded_memory picture(static_cast<size_t>((N - 1) * stride + N), side);
            // Both kernels run on the same picture and the result is not compared. What counts
            // here is that neither of them faults.
            run_residual(g_portable, slot, N, picture.data(), c, stride);
            run_residual(g_simd, slot, N, picture.data(), c, stride);
            ++runs;
          }
  }
  return runs;
}

// ---- forward and Hadamard transforms (encoder) ----------------------------------

int check_forward_slot(int slot, rng& r) {
  // Slot 31 is the 4x4 DST. The DCT slots 32 to 35 and the Hadamard slots 36 to 39 both go from
  // 4x4 to 32x32: slot 38 gives 6 % 4 = 2 and so 16.
  const int N = slot == 31 ? 4 : 4 << ((slot - 32) % 4);
  int runs = 0;
  // Kinds: residuals of 8-bit samples, their extremes, all 255, any 16-bit
  // value, and the 16-bit extremes that saturate both passes.
  for (int kind = 0; kind < 6; ++kind)
    for (int rep = 0; rep < 8; ++rep)
      for (const alignment_case& a : kAlignmentCases) {
        const guard_side side = a.side;
        const ptrdiff_t stride = N + 8 * r.range(0, 2);
        // The last row ends with its N values. For N = 8 and a stride of 16 that is 7 * 16 + 8 =
        // 120 values. In bytes the size is a multiple of 16 for each N and stride used here, so
        // the array is still aligned when it ends at the guard page.
        const size_t values = static_cast<size_t>((N - 1) * stride + N);
        guarded_memory memory(values * 2 + a.offset, side);
        int16_t* in = reinterpret_cast<int16_t*>(memory.data() + a.offset);
        for (size_t i = 0; i < values; ++i)
          in[i] = static_cast<int16_t>(kind == 0   ? r.range(-255, 255)
                                       : kind == 1 ? (r.next() & 1 ? 255 : -255)
                                       : kind == 2 ? 255
                                       : kind == 3 ? static_cast<int16_t>(r.next())
                                       : kind == 4 ? (r.next() & 1 ? 32767 : -32768)
                                                   : -32768);
        set_context("slot %d %s kind %d guard %s%s stride %d", slot, slot_name(slot), kind,
                    side == guard_side::before ? "before" : "after", a.offset ? " (16-byte aligned)" : "",
                    static_cast<int>(stride));
        // The output is dense, so it is treated as one row of N * N values. Canaries then stand
        // directly before the first and after the last coefficient.
        g_ref16.reset(N * N, 1);
        g_got16.reset(N * N, 1);
        for (const dsp_function_table* t : {&g_portable, &g_simd}) {
          dst16& d = t == &g_portable ? g_ref16 : g_got16;
          if (slot == 31)
            t->forward_dst_4x4(d.block(), in, stride);
          else if (slot <= 35)
            t->forward_dct[slot - 32](d.block(), in, stride);
          else
            t->hadamard[slot - 36](d.block(), in, stride);
        }
        compare16(g_ref16, g_got16);
        ++runs;
      }
  return runs;
}

// ---- distortion (encoder) -------------------------------------------------------

uint32_t run_distortion(const dsp_function_table& t, int slot, const uint8_t* a, ptrdiff_t sa, const uint8_t* b,
                        ptrdiff_t sb) {
  // The first four slots are SSD and the next four SAD, each from 4x4 to 32x32: index 5 is the 8x8
  // SAD.
  const int index = slot - kDspDistortionSlot;
  return index < 4 ? t.ssd[index](a, sa, b, sb) : t.sad[index - 4](a, sa, b, sb);
}

// Runs check(a, b) on every pair of sample patterns of two N x N blocks, each
// against a guard page (before its first row, or after the 8 bytes of slack
// after its last) and with a stride of its own; returns the number of runs.
template <typename Check>
int for_each_block_pair(int slot, int N, rng& r, Check check) {
  // Six patterns give 36 pairs and, with two guard sides, 72 calls of check.
  constexpr int kPatterns = sizeof kSamplePatterns / sizeof *kSamplePatterns;
  int runs = 0;
  for (int pa = 0; pa < kPatterns; ++pa)
    for (int pb = 0; pb < kPatterns; ++pb)
      for (guard_side side : {guard_side::before, guard_side::after}) {
        const ptrdiff_t stride_a = N + r.range(0, 24), stride_b = N + r.range(0, 24);
        // No margins: a distortion kernel may read the block and, after its last row, the 8 bytes
        // of slack. The two strides are drawn separately, so a kernel that uses one for both
        // blocks is found.
        source_plane a(N, N, 0, 0, 0, 0, side, kSamplePatterns[pa], r, stride_a);
        source_plane b(N, N, 0, 0, 0, 0, side, kSamplePatterns[pb], r, stride_b);
        set_context("slot %d %s patterns %d/%d guard %s strides %d/%d", slot, slot_name(slot), pa, pb,
                    side == guard_side::before ? "before" : "after", static_cast<int>(stride_a),
                    static_cast<int>(stride_b));
        // The planes are unmapped at the end of each pass, so check must not keep pointers into
        // them.
        check(a, b);
        ++runs;
      }
  return runs;
}

int check_distortion_slot(int slot, rng& r) {
  // The slot number modulo 4 within its run gives the size for SSD and SAD alike.
  return for_each_block_pair(slot, 4 << ((slot - kDspDistortionSlot) % 4), r,
                             [slot](const source_plane& a, const source_plane& b) {
                               const uint32_t expected =
                                   run_distortion(g_portable, slot, a.block, a.stride, b.block, b.stride);
                               const uint32_t got = run_distortion(g_simd, slot, a.block, a.stride, b.block, b.stride);
                               // There is no output array here and therefore no compare16 or
                               // compare8 to do this check, so it is called explicitly.
                               expect_clean_upper_state();
                               if (expected != got) fail("portable %u, simd %u", expected, got);
                             });
}

// ---- intra prediction ---------------------------------------------------------

// The reference samples ref[-2N..2N] fill a guarded buffer exactly; every mode,
// both the luma (edge filters) and the chroma case, into a picture and into
// packed rows.
int check_intra_slot(int slot, rng& r) {
  const int N = 4 << (slot - kDspIntraSlot);
  int runs = 0;
  for (sample_pattern p : kSamplePatterns)
    for (int mode = 2; mode <= 34; ++mode)
      for (int cIdx = 0; cIdx <= 1; ++cIdx)
        for (guard_side side : {guard_side::before, guard_side::after})
          for (bool packed : {false, true}) {
            // Corner, left and top samples make 4N + 1 bytes: 33 for N = 8, with ref pointing to
            // byte 16. One step beyond either end of the references is the guard page in one of
            // the two runs.
            guarded_memory memory(static_cast<size_t>(4 * N + 1), side);
            // Walks slantwise through the pattern, one row further down for every three samples,
            // so that the array is not just one row of it.
            for (int i = 0; i <= 4 * N; ++i) memory.data()[i] = sample_at(p, i, i / 3, r);
            const uint8_t* ref = memory.data() + 2 * N;
            // Packed rows leave no room beside a row for a misalignment.
            const int misalign = packed ? 0 : r.range(0, 15);
            set_context("slot %d %s mode %d cIdx %d pattern %d guard %s dst offset %d%s", slot, slot_name(slot), mode,
                        cIdx, static_cast<int>(p), side == guard_side::before ? "before" : "after", misalign,
                        packed ? " packed" : "");
            g_ref8.reset(N, N, misalign, packed);
            g_got8.reset(N, N, misalign, packed);
            // Both kernels read the same references, and the mode and cIdx are passed on
            // unchanged. Six patterns, 33 modes, two values of cIdx, two guard sides and two
            // layouts make 1584 runs.
            g_portable.intra_angular[slot - kDspIntraSlot](g_ref8.block(), g_ref8.stride, ref, mode, cIdx);
            g_simd.intra_angular[slot - kDspIntraSlot](g_got8.block(), g_got8.stride, ref, mode, cIdx);
            compare8(g_ref8, g_got8);
            ++runs;
          }
  return runs;
}

// Planar and DC as the angular slots: a guarded reference buffer, luma (the DC
// edge filter) and chroma, into a picture and into packed rows.
int check_planar_dc_slot(int slot, rng& r) {
  const bool planar = slot < kDspIntraDcSlot;
  // Planar and DC are two runs of four slots, and the index within a run gives the size from 4x4
  // to 32x32.
  const int index = slot - (planar ? kDspIntraPlanarSlot : kDspIntraDcSlot);
  const int N = 4 << index;
  int runs = 0;
  for (sample_pattern p : kSamplePatterns)
    for (int cIdx = 0; cIdx <= 1; ++cIdx)
      for (guard_side side : {guard_side::before, guard_side::after})
        for (bool packed : {false, true})
          for (int repeat = 0; repeat < 4; ++repeat) {
            guarded_memory memory(static_cast<size_t>(4 * N + 1), side);
            for (int i = 0; i <= 4 * N; ++i) memory.data()[i] = sample_at(p, i, i / 3, r);
            const uint8_t* ref = memory.data() + 2 * N;
            const int misalign = packed ? 0 : r.range(0, 15);
            set_context("slot %d %s cIdx %d pattern %d guard %s dst offset %d%s", slot, slot_name(slot), cIdx,
                        static_cast<int>(p), side == guard_side::before ? "before" : "after", misalign,
                        packed ? " packed" : "");
            g_ref8.reset(N, N, misalign, packed);
            g_got8.reset(N, N, misalign, packed);
            // The planar kernels take no cIdx, so the loop over it merely repeats their case with
            // new random values.
            if (planar) {
              g_portable.intra_planar[index](g_ref8.block(), g_ref8.stride, ref);
              g_simd.intra_planar[index](g_got8.block(), g_got8.stride, ref);
            } else {
              g_portable.intra_dc[index](g_ref8.block(), g_ref8.stride, ref, cIdx);
              g_simd.intra_dc[index](g_got8.block(), g_got8.stride, ref, cIdx);
            }
            expect_clean_upper_state();
            compare8(g_ref8, g_got8);
            ++runs;
          }
  return runs;
}

// The Cb and Cr blocks of a chroma pair: every mode, each plane's reference
// samples in a guarded buffer of their own (different values in each, so that
// a mixed-up plane shows), both blocks into a picture and into packed rows.
int check_intra_chroma_pair_slot(int /*slot*/, rng& r) {
  constexpr int N = 4;
  int runs = 0;
  for (sample_pattern p : kSamplePatterns)
    for (int mode = 0; mode <= 34; ++mode)
      for (guard_side side : {guard_side::before, guard_side::after})
        for (bool packed : {false, true}) {
          guarded_memory cb_memory(static_cast<size_t>(4 * N + 1), side);
          guarded_memory cr_memory(static_cast<size_t>(4 * N + 1), side);
          for (int i = 0; i <= 4 * N; ++i) {
            cb_memory.data()[i] = sample_at(p, i, i / 3, r);
            // Reads the pattern backwards and on other rows than Cb, so the two arrays differ
            // unless the pattern is a constant one. The arrays must differ for a kernel that swaps
            // the planes to fail.
            cr_memory.data()[i] = sample_at(p, 4 * N - i, i % 5, r);
          }
          const uint8_t* cb_ref = cb_memory.data() + 2 * N;
          const uint8_t* cr_ref = cr_memory.data() + 2 * N;
          const int misalign = packed ? 0 : r.range(0, 15);
          set_context("slot %d %s mode %d pattern %d guard %s dst offset %d%s", kDspIntraChromaPair4Slot,
                      slot_name(kDspIntraChromaPair4Slot), mode, static_cast<int>(p),
                      side == guard_side::before ? "before" : "after", misalign, packed ? " packed" : "");
          // All four blocks get the same layout, because the kernel takes a single stride for both
          // planes.
          for (dst8* d : {&g_ref8, &g_got8, &g_ref8_second, &g_got8_second}) d->reset(N, N, misalign, packed);
          g_portable.intra_chroma_pair4(g_ref8.block(), g_ref8_second.block(), g_ref8.stride, cb_ref, cr_ref, mode);
          g_simd.intra_chroma_pair4(g_got8.block(), g_got8_second.block(), g_got8.stride, cb_ref, cr_ref, mode);
          expect_clean_upper_state();
          // Each plane is compared on its own, so a failure in Cb does not hide one in Cr. Both
          // messages carry the same context.
          compare8(g_ref8, g_got8);
          compare8(g_ref8_second, g_got8_second);
          ++runs;
        }
  return runs;
}

// ---- quantisation -------------------------------------------------------------

// Every block size and QP with the parameters the codec derives from them (the
// scales of H.265 8.6.2 and its forward counterpart), over any 16-bit input.
int check_quantize_slot(int slot, rng& r) {
  // Forward scales for QP % 6. Multiplied by the level scale at the same index they give about 2
  // to the power of 20: 16384 * 64 is exactly 1048576, and 26214 * 40 is 1048560.
  static const int kQuantScale[6] = {26214, 23302, 20560, 18396, 16384, 14564};
  static const int kLevelScale[6] = {40, 45, 51, 57, 64, 72};
  int runs = 0;
  for (int log2 = 2; log2 <= 5; ++log2)
    for (int qp = 0; qp <= 51; ++qp)
      for (int intra = 0; intra <= 1; ++intra)
        for (guard_side side : {guard_side::before, guard_side::after}) {
          // The number of coefficients in the block, 64 for log2 = 3.
          const int count = 1 << (2 * log2);
          guarded_memory memory(static_cast<size_t>(count) * 2, side);
          int16_t* in = reinterpret_cast<int16_t*>(memory.data());
          const int kind = runs % 4;
          for (int i = 0; i < count; ++i)
            in[i] = static_cast<int16_t>(kind == 0   ? r.next()
                                         : kind == 1 ? (r.next() & 1 ? 32767 : -32768)
                                         : kind == 2 ? r.range(-512, 512)
                                                     : (i & 1 ? -32768 : 0));
          set_context("slot %d %s %dx%d qp %d intra %d kind %d guard %s", slot, slot_name(slot), 1 << log2,
                      1 << log2, qp, intra, kind, side == guard_side::before ? "before" : "after");
          g_ref16.reset(count, 1);
          g_got16.reset(count, 1);
          // A larger QP quantises more coarsely: the shift grows by one for every 6 steps, while a
          // larger transform lowers it. QP 27 and 8x8 give 21 + 4 - 3 = 22. The smallest value is
          // 16, so the shift by qBits - 9 below stays positive.
          const int qBits = 21 + qp / 6 - log2;
          // Both flags start as false and only the quantize slot sets them, so the comparison
          // further down passes for dequantize.
          bool coded[2] = {};
          for (const dsp_function_table* t : {&g_portable, &g_simd}) {
            const bool simd = t == &g_simd;
            dst16& d = simd ? g_got16 : g_ref16;
            // The rounding offset is 171/512 of a step for intra blocks, about a third, and 85/512
            // for inter blocks, about a sixth. Dequantisation scales by the level scale shifted by
            // QP / 6 and then shifts down by log2 - 1, which is 2 for 8x8.
            if (slot == kDspQuantizeSlot)
              coded[simd] =
                  t->quantize(d.block(), in, count, kQuantScale[qp % 6], (intra ? 171 : 85) << (qBits - 9), qBits);
            else
              t->dequantize(d.block(), in, count, kLevelScale[qp % 6] << (qp / 6), log2 - 1);
          }
          compare16(g_ref16, g_got16);
          // The flag is a result of its own: a kernel can write correct levels and still return
          // the wrong answer.
          if (coded[0] != coded[1]) fail("coded flag: portable %d, simd %d", coded[0], coded[1]);
          ++runs;
        }
  return runs;
}

// ---- residuals ----------------------------------------------------------------

// Sources as for the distortions; the N x N output sits between canaries.
int check_residual_block_slot(int slot, rng& r) {
  // The four residual slots go from 4x4 to 32x32.
  const int N = 4 << (slot - kDspResidualSlot);
  return for_each_block_pair(slot, N, r, [slot, N](const source_plane& a, const source_plane& b) {
    // The output is dense, one row of N * N values, so canaries stand at both its ends.
    g_ref16.reset(N * N, 1);
    g_got16.reset(N * N, 1);
    g_portable.residual[slot - kDspResidualSlot](g_ref16.block(), a.block, a.stride, b.block, b.stride);
    g_simd.residual[slot - kDspResidualSlot](g_got16.block(), a.block, a.stride, b.block, b.stride);
    compare16(g_ref16, g_got16);
  });
}

// ---- distortion against a widened block -----------------------------------------

// Every pair of sample patterns, the widened block and the 8-bit one each dense
// against a guard page on either side.
int check_widened_ssd_slot(int slot, rng& r) {
  // Sizes from 4x4 to 32x32, so the counts are 16, 64, 256 and 1024.
  const int index = slot - kDspWidenedSsdSlot, count = 16 << (2 * index);
  int runs = 0;
  for (sample_pattern pa : kSamplePatterns)
    for (sample_pattern pb : kSamplePatterns)
      for (guard_side side : {guard_side::before, guard_side::after}) {
        // Both blocks have exactly their own size, without slack. Even the smallest takes 16 bytes
        // for the narrow and 32 for the wide block, so both remain 16-byte aligned when they end
        // at the guard page.
        guarded_memory wide(static_cast<size_t>(count) * sizeof(int16_t), side);
        guarded_memory narrow(static_cast<size_t>(count), side);
        int16_t* a = reinterpret_cast<int16_t*>(wide.data());
        const int N = 4 << index;
        for (int i = 0; i < count; ++i) {
          a[i] = sample_at(pa, i % N, i / N, r);
          narrow.data()[i] = sample_at(pb, i % N, i / N, r);
        }
        set_context("slot %d %s patterns %d/%d guard %s", slot, slot_name(slot), static_cast<int>(pa),
                    static_cast<int>(pb), side == guard_side::before ? "before" : "after");
        // The sums are compared as they are returned; there is no memory written that would need
        // canaries.
        const uint32_t expected = g_portable.ssd_widened[index](a, narrow.data());
        const uint32_t got = g_simd.ssd_widened[index](a, narrow.data());
        expect_clean_upper_state();
        if (expected != got) fail("portable %u, simd %u", expected, got);
        ++runs;
      }
  return runs;
}

// ---- sums of transformed differences ---------------------------------------------

// Every pair of sample patterns as for the distortions, then blocks whose
// residual is +-255 everywhere (random signs, one sign, one sign per row),
// which saturate many coefficients of the larger transforms.
int check_satd_slot(int slot, rng& r) {
  const int index = slot - kDspSatdSlot, N = 4 << index;
  // The portable kernel is held to the residual and Hadamard slots it fuses.
  auto compare = [index, N](const uint8_t* a, ptrdiff_t stride_a, const uint8_t* b, ptrdiff_t stride_b) {
    // Large enough for the 32x32 slot. The residual is written dense, which is why the Hadamard
    // kernel gets N as its stride.
    alignas(16) int16_t residual[32 * 32], coeffs[32 * 32];
    g_portable.residual[index](residual, a, stride_a, b, stride_b);
    g_portable.hadamard[index](coeffs, residual, N);
    uint32_t composed = 0;
    // abs works on int here, so a saturated -32768 becomes 32768 without overflow. Even 1024 such
    // coefficients add up to 2 to the power of 25, well within 32 bits.
    for (int i = 0; i < N * N; ++i) composed += static_cast<uint32_t>(std::abs(coeffs[i]));
    const uint32_t expected = g_portable.satd[index](a, stride_a, b, stride_b);
    const uint32_t got = g_simd.satd[index](a, stride_a, b, stride_b);
    expect_clean_upper_state();
    // Without this, a mistake present in both the portable and the SIMD version of the fused
    // kernel would go unnoticed. Two separate messages show which side is at odds.
    if (expected != composed) fail("residual and hadamard %u, portable %u", composed, expected);
    if (expected != got) fail("portable %u, simd %u", expected, got);
  };
  int runs = for_each_block_pair(slot, N, r, [&compare](const source_plane& a, const source_plane& b) {
    compare(a.block, a.stride, b.block, b.stride);
  });
  // The sample patterns rarely give a residual of one size everywhere, so these 48 further runs
  // build it directly.
  for (int kind = 0; kind < 3; ++kind)
    for (int rep = 0; rep < 8; ++rep)
      for (guard_side side : {guard_side::before, guard_side::after}) {
        const ptrdiff_t stride = N + r.range(0, 24);
        // The last row ends 8 bytes before the guard, the slack kernels may read.
        const size_t bytes = static_cast<size_t>((N - 1) * stride + N + 8);
        guarded_memory a(bytes, side), b(bytes, side);
        for (int y = 0; y < N; ++y)
          for (int x = 0; x < N; ++x) {
            // Kind 0 draws a sign for each sample, kind 1 uses one sign for the block, and kind 2
            // changes it with each row. In the last two rep flips the sign, so both polarities
            // occur.
            const bool high = kind == 0 ? (r.next() & 1) : kind == 1 ? rep & 1 : (y ^ rep) & 1;
            // high makes a - b equal to 255, otherwise it is -255. Bytes between the rows stay at
            // the zero the mapping starts with.
            a.data()[y * stride + x] = high ? 255 : 0;
            b.data()[y * stride + x] = high ? 0 : 255;
          }
        set_context("slot %d %s residual +-255 kind %d guard %s stride %d", slot, slot_name(slot), kind,
                    side == guard_side::before ? "before" : "after", static_cast<int>(stride));
        compare(a.data(), stride, b.data(), stride);
        ++runs;
      }
  return runs;
}

// ---- the residual writer's view of a sub-block ----------------------------------

// Levels drawn from the values where the magnitudes, signs and greater-1 bits
// change (and the 16-bit extremes), then at random, small and sparse.
int16_t level_value(int kind, rng& r) {
  // Contains 0, so a caller that needs a non-zero level has to replace it.
  static const int16_t kEdges[] = {0, 1, -1, 2, -2, 3, -3, 32767, -32767, -32768};
  switch (kind) {
    case 0:
      return kEdges[r.range(0, 9)];
    case 1:
      // About half of the levels are zero and the rest take any 16-bit value.
      return r.next() & 1 ? 0 : static_cast<int16_t>(r.next());
    case 2:
      return static_cast<int16_t>(r.range(-2, 2));
    default:
      // Seven out of eight levels are zero and the others small, the typical look of a coded
      // sub-block.
      return r.range(0, 7) ? 0 : static_cast<int16_t>(r.range(-40, 40));
  }
}

// Every significance pattern of every scan with edge values, then random ones,
// at the strides of 4x4, 8x8 and 32x32 blocks; the levels and the output each
// end against a guard page (and start at one in the other runs). The two
// outputs start from different bytes, so a field left unwritten differs.
int check_scan_sub_block_slot(int slot, rng& r) {
  int runs = 0;
  for (int stride : {4, 8, 32})
    for (guard_side side : {guard_side::before, guard_side::after}) {
      // From the first level to the last one of the fourth row, 28 values for stride 8. Those are
      // 56 bytes, so in the runs that end at the guard page the levels start only 8-byte aligned
      // and a kernel has to load them without assuming 16.
      const int values = 3 * stride + 4;
      guarded_memory levels_memory(static_cast<size_t>(values) * sizeof(int16_t), side);
      guarded_memory ref_memory(sizeof(sub_block_scan), side), got_memory(sizeof(sub_block_scan), side);
      int16_t* levels = reinterpret_cast<int16_t*>(levels_memory.data());
      auto* ref = reinterpret_cast<sub_block_scan*>(ref_memory.data());
      auto* got = reinterpret_cast<sub_block_scan*>(got_memory.data());
      // At stride 4 there is one run for each of the 65536 ways to set 16 levels to zero or not;
      // at the wider strides 4096 random blocks are used.
      const int patterns = stride == 4 ? 1 << 16 : 4096;
      for (int scanIdx = 0; scanIdx < 3; scanIdx++)
        for (int pattern = 0; pattern < patterns; pattern++) {
          const int kind = stride == 4 ? 0 : pattern % 4;
          // Fills the gaps between the rows of the sub-block with noise, so that a kernel loading
          // a neighbour's level into its result is noticed. The sixteen real levels are written
          // afterwards.
          for (int i = 0; i < values; i++) levels[i] = static_cast<int16_t>(r.next());
          for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
              int16_t v = level_value(kind, r);
              // Bit x + 4 * y of the pattern decides whether a level is non-zero, and an edge
              // value of 0 becomes 1 so that the bit holds. Pattern 0x0021 sets bits 0 and 5, the
              // levels at (0, 0) and (1, 1).
              if (stride == 4) v = ((pattern >> (x + 4 * y)) & 1) ? (v ? v : 1) : 0;
              levels[y * stride + x] = v;
            }
          std::memset(static_cast<void*>(ref), 0x00, sizeof *ref);
          std::memset(static_cast<void*>(got), 0xA5, sizeof *got);
          g_portable.scan_sub_block(ref, levels, stride, scanIdx);
          g_simd.scan_sub_block(got, levels, stride, scanIdx);
          expect_clean_upper_state();
          // Compares the whole object byte by byte, so both kernels have to write every byte of it
          // in the same way.
          if (std::memcmp(ref, got, sizeof *ref) != 0) {
            set_context("slot %d %s stride %d scan %d pattern %d guard %s", slot, slot_name(slot), stride, scanIdx,
                        pattern, side == guard_side::before ? "before" : "after");
            fail("significant %04x/%04x negative %04x/%04x greater1 %04x/%04x count %u/%u (portable/simd)",
                 ref->significant, got->significant, ref->negative, got->negative, ref->greater1, got->greater1,
                 ref->count, got->count);
          }
          ++runs;
        }
    }
  return runs;
}

// The estimator's view of a sub-block: every significance pattern of every
// scan with levels of -1 and 1, and with one of them replaced by an edge
// value, which must turn the answer into kSubBlockHasLargerLevels; then
// random levels, at the strides of 4x4, 8x8 and 32x32 blocks, against a guard
// page before and after.
int check_sub_block_significance_slot(int slot, rng& r) {
  int runs = 0;
  for (int stride : {4, 8, 32})
    for (guard_side side : {guard_side::before, guard_side::after}) {
      const int values = 3 * stride + 4;
      guarded_memory levels_memory(static_cast<size_t>(values) * sizeof(int16_t), side);
      int16_t* levels = reinterpret_cast<int16_t*>(levels_memory.data());
      const int patterns = stride == 4 ? 1 << 16 : 4096;
      for (int scanIdx = 0; scanIdx < 3; scanIdx++)
        for (int pattern = 0; pattern < patterns; pattern++) {
          // Kind 0 keeps all coded levels at 1 or -1, kind 1 then overwrites one of them, and
          // kinds 2 and 3 take their levels from level_value.
          const int kind = pattern % 4;
          for (int i = 0; i < values; i++) levels[i] = static_cast<int16_t>(r.next());
          for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
              // At stride 4 the pattern bit decides, at the wider strides a coin toss.
              const bool coded = stride == 4 ? (pattern >> (x + 4 * y)) & 1 : r.range(0, 1);
              int16_t v = static_cast<int16_t>(r.range(0, 1) ? 1 : -1);
              if (kind >= 2) v = level_value(kind, r);
              levels[y * stride + x] = coded ? v : 0;
            }
          if (kind == 1) {
            const int at = r.range(0, 15);
            // Splits a number from 0 to 15 into row and column: 6 is row 1, column 2. The edge
            // values include 0, 1 and -1, so the block does not always end up with a larger level.
            levels[(at >> 2) * stride + (at & 3)] = level_value(0, r);
          }
          const uint32_t ref = g_portable.sub_block_significance(levels, stride, scanIdx);
          const uint32_t got = g_simd.sub_block_significance(levels, stride, scanIdx);
          expect_clean_upper_state();
          // The answer is a single 32-bit value, printed in hexadecimal so that its bits can be
          // read.
          if (ref != got) {
            set_context("slot %d %s stride %d scan %d pattern %d guard %s", slot, slot_name(slot), stride, scanIdx,
                        pattern, side == guard_side::before ? "before" : "after");
            fail("%08x/%08x (portable/simd)", ref, got);
          }
          ++runs;
        }
    }
  return runs;
}

// ---- angular prediction fused into the widened SSD --------------------------------

// Every vertical mode over every pattern of reference samples and of the
// widened block, each in guarded memory of exactly its size.
int check_angular_ssd_slot(int slot, rng& r) {
  // These slots start at 8x8, so the index is shifted from 8 and not from 4.
  const int index = slot - kDspAngularSsdSlot, N = 8 << index, count = N * N;
  int runs = 0;
  for (sample_pattern pr : kSamplePatterns)
    for (sample_pattern pw : kSamplePatterns)
      for (int mode = 18; mode <= 34; ++mode)
        for (guard_side side : {guard_side::before, guard_side::after}) {
          guarded_memory reference(static_cast<size_t>(4 * N + 1), side);
          guarded_memory wide(static_cast<size_t>(count) * sizeof(int16_t), side);
          for (int i = 0; i <= 4 * N; ++i) reference.data()[i] = sample_at(pr, i, i / 3, r);
          int16_t* widened = reinterpret_cast<int16_t*>(wide.data());
          // The block is dense and holds 8-bit samples in 16-bit values, so differences to the
          // prediction stay within +-255.
          for (int i = 0; i < count; ++i) widened[i] = sample_at(pw, i % N, i / N, r);
          const uint8_t* ref = reference.data() + 2 * N;
          set_context("slot %d %s mode %d patterns %d/%d guard %s", slot, slot_name(slot), mode,
                      static_cast<int>(pr), static_cast<int>(pw), side == guard_side::before ? "before" : "after");
          // The kernel returns only the sum and never shows its prediction, so a wrong sample is
          // visible here only through the total. The angular slots check the prediction itself.
          const uint32_t expected = g_portable.angular_ssd[index](widened, ref, mode);
          const uint32_t got = g_simd.angular_ssd[index](widened, ref, mode);
          expect_clean_upper_state();
          if (expected != got) fail("portable %u, simd %u", expected, got);
          ++runs;
        }
  return runs;
}

// ---- every angular prediction fused into its Hadamard sum ------------------------

// Every pair of patterns of the reference samples and of the block (four
// times, for the random ones), the filtered references a pattern of their own, each array in guarded memory of
// exactly its size (the block with the read slack), the sums ending or
// starting at a guard page too. The portable kernel is held to the angular and
// satd slots it fuses.
int check_angular_satd_slot(int slot, rng& r) {
  const int index = slot - kDspAngularSatdSlot, N = 4 << index;
  // Modes 2 to 34. The sum of a mode is stored at mode - 2.
  constexpr int kModes = 33;
  int runs = 0;
  for (int rep = 0; rep < 4; ++rep)
    for (sample_pattern pr : kSamplePatterns)
      for (sample_pattern pb : kSamplePatterns)
        for (guard_side side : {guard_side::before, guard_side::after}) {
          const size_t references = static_cast<size_t>(4 * N + 1);
          guarded_memory reference(references, side), filtered(references, side);
          for (int i = 0; i <= 4 * N; ++i) {
            reference.data()[i] = sample_at(pr, i, i / 3, r);
            // Not the filtered form of the references above but an unrelated pattern. That way a
            // kernel that takes the wrong array for a mode gives a different sum wherever the two
            // arrays differ.
            filtered.data()[i] = sample_at(pb, i, i / 5, r);
          }
          const uint8_t* ref = reference.data() + 2 * N;
          const uint8_t* filtered_ref = filtered.data() + 2 * N;
          const ptrdiff_t stride = N + r.range(0, 24);
          source_plane block(N, N, 0, 0, 0, 0, side, pb, r, stride);
          const size_t sums = kModes * sizeof(uint32_t);
          // 33 sums are 132 bytes, so an array that ends at the guard page starts only 4-byte
          // aligned, and a kernel has to store its sums without assuming more.
          guarded_memory expected_memory(sums, side), got_memory(sums, side);
          auto* expected = reinterpret_cast<uint32_t*>(expected_memory.data());
          auto* got = reinterpret_cast<uint32_t*>(got_memory.data());
          set_context("slot %d %s patterns %d/%d guard %s stride %d", slot, slot_name(slot), static_cast<int>(pr),
                      static_cast<int>(pb), side == guard_side::before ? "before" : "after", static_cast<int>(stride));
          g_portable.angular_satd[index](expected, block.block, stride, ref, filtered_ref);
          g_simd.angular_satd[index](got, block.block, stride, ref, filtered_ref);
          expect_clean_upper_state();
          for (int mode = 2; mode <= 34; ++mode) {
            alignas(16) uint8_t prediction[32 * 32];
            // Picks the array that belongs to the mode, as the fused kernel must do inside. The
            // last argument, 0, selects the luma case with its edge filters.
            g_portable.intra_angular[index](prediction, N, intra_reference_filtered(N, mode) ? filtered_ref : ref, mode,
                                            0);
            const uint32_t composed = g_portable.satd[index](block.block, stride, prediction, N);
            // First the portable sum against its parts and then the SIMD sum against the portable
            // one, mode by mode, so the messages show which modes are affected.
            if (expected[mode - 2] != composed)
              fail("mode %d: angular and satd %u, portable %u", mode, composed, expected[mode - 2]);
            if (expected[mode - 2] != got[mode - 2])
              fail("mode %d: portable %u, simd %u", mode, expected[mode - 2], got[mode - 2]);
          }
          ++runs;
        }
  return runs;
}

// ---- residual, transform and quantisation in one pass ------------------------------

// Every pair of sample patterns as for the distortions (residuals of +-255
// included), at the lowest, middle and highest QP, intra and inter rounding,
// the levels between canaries; the portable kernel is held to the residual,
// forward transform and quantize slots it fuses.
int check_transform_quantize_slot(int slot, rng& r) {
  // The 32x32 slot was added later in the table and is not an entry of the transform_quantize
  // array, so it is told apart here and served by the same check.
  const bool wide = slot == kDspTransformQuantize32Slot;
  // Index 0 is the 4x4 DST and index 1 the 4x4 DCT, both with log2 = 2; after that 2 gives 3 and 3
  // gives 4.
  const int index = slot - kDspTransformQuantizeSlot, log2 = wide ? 5 : index < 2 ? 2 : index + 1, N = 1 << log2;
  auto fused = [wide, index](const dsp_function_table& t) {
    // For the 32x32 slot index is 10, past the end of the array, so the array may only be read
    // when wide is false.
    return wide ? t.transform_quantize32 : t.transform_quantize[index];
  };
  static const int kQuantScale[6] = {26214, 23302, 20560, 18396, 16384, 14564};
  int runs = 0;
  for (int qp : {0, 1, 22, 27, 37, 51})
    for (int intra = 0; intra <= 1; ++intra) {
      // QP 37 on 16x16 gives qBits = 21 + 6 - 4 = 23, scale 23302 and, for intra, the offset 171
      // << 14.
      const int qBits = 21 + qp / 6 - log2, scale = kQuantScale[qp % 6], offset = (intra ? 171 : 85) << (qBits - 9);
      runs += for_each_block_pair(slot, N, r, [&](const source_plane& a, const source_plane& b) {
        alignas(16) int16_t residual[32 * 32], composed[32 * 32];
        g_portable.residual[log2 - 2](residual, a.block, a.stride, b.block, b.stride);
        // Only the first slot uses the DST. For the 32x32 slot index is not 0 either, so it takes
        // the DCT path.
        if (index == 0)
          g_portable.forward_dst_4x4(composed, residual, N);
        else
          g_portable.forward_dct[log2 - 2](composed, residual, N);
        // Quantises in place, input and output being the same array.
        const bool composed_coded = g_portable.quantize(composed, composed, N * N, scale, offset, qBits);
        g_ref16.reset(N * N, 1);
        g_got16.reset(N * N, 1);
        const bool expected =
            fused(g_portable)(g_ref16.block(), a.block, a.stride, b.block, b.stride, scale, offset, qBits);
        const bool got = fused(g_simd)(g_got16.block(), a.block, a.stride, b.block, b.stride, scale, offset, qBits);
        expect_clean_upper_state();
        // The levels and the flag both have to agree with the three separate steps; the message
        // does not say which of them differed.
        if (!std::equal(composed, composed + N * N, g_ref16.block()) || composed_coded != expected)
          fail("portable differs from residual, transform and quantize at qp %d intra %d", qp, intra);
        compare16(g_ref16, g_got16);
        if (expected != got) fail("coded flag at qp %d intra %d: portable %d, simd %d", qp, intra, expected, got);
      });
    }
  return runs;
}

// The Cb blocks as the 4x4 slot above, the Cr blocks of other patterns
// against guard pages of their own at the same strides; the portable pair is
// held to the 4x4 slot on each block, and both coded flags are compared.
int check_transform_quantize_pair_slot(int slot, rng& r) {
  constexpr int N = 4;
  constexpr int kPatterns = sizeof kSamplePatterns / sizeof *kSamplePatterns;
  static const int kQuantScale[6] = {26214, 23302, 20560, 18396, 16384, 14564};
  int runs = 0;
  for (int qp : {0, 1, 22, 27, 37, 51})
    for (int intra = 0; intra <= 1; ++intra) {
      // The general formula 21 + QP / 6 - log2 with log2 = 2 already put in.
      const int qBits = 19 + qp / 6, scale = kQuantScale[qp % 6], offset = (intra ? 171 : 85) << (qBits - 9);
      runs += for_each_block_pair(slot, N, r, [&](const source_plane& cb_in, const source_plane& cb_pred) {
        // The guard side for Cr is drawn separately, so the two planes are not always bounded on
        // the same side.
        const guard_side side = r.range(0, 1) ? guard_side::after : guard_side::before;
        // Takes over the stride of the Cb block, because chroma_pair_blocks has one stride for
        // both sources and one for both predictions.
        const source_plane cr_in(N, N, 0, 0, 0, 0, side, kSamplePatterns[r.range(0, kPatterns - 1)], r, cb_in.stride);
        const source_plane cr_pred(N, N, 0, 0, 0, 0, side, kSamplePatterns[r.range(0, kPatterns - 1)], r,
                                   cb_pred.stride);
        alignas(16) int16_t single[2][N * N];
        int single_coded = 0;
        const source_plane* in[2] = {&cb_in, &cr_in};
        const source_plane* pred[2] = {&cb_pred, &cr_pred};
        // Entry 1 is the 4x4 DCT. Bit 0 of the result is set if the Cb block has levels and bit 1
        // if the Cr block has; 3 means both. The pair kernel must return the same bits.
        for (int c = 0; c < 2; ++c)
          if (g_portable.transform_quantize[1](single[c], in[c]->block, in[c]->stride, pred[c]->block, pred[c]->stride,
                                               scale, offset, qBits))
            single_coded |= 1 << c;
        // Resets both outputs before they are used and hands over the planes in the order sources,
        // predictions and level outputs, each with Cb first.
        auto run = [&](const dsp_function_table& t, dst16& cb, dst16& cr) {
          cb.reset(N * N, 1);
          cr.reset(N * N, 1);
          const chroma_pair_blocks blocks = {
              {cb_in.block, cr_in.block}, {cb_pred.block, cr_pred.block}, {cb.block(), cr.block()},
              cb_in.stride, cb_pred.stride};
          return t.transform_quantize_pair4(blocks, scale, offset, qBits);
        };
        const int expected = run(g_portable, g_ref16, g_ref16_second);
        const int got = run(g_simd, g_got16, g_got16_second);
        expect_clean_upper_state();
        // The portable pair against the two single calls. Only after that is the SIMD pair
        // compared with the portable one, plane by plane.
        if (!std::equal(single[0], single[0] + N * N, g_ref16.block()) ||
            !std::equal(single[1], single[1] + N * N, g_ref16_second.block()) || single_coded != expected)
          fail("portable pair differs from the 4x4 slot on each block at qp %d intra %d", qp, intra);
        compare16(g_ref16, g_got16);
        compare16(g_ref16_second, g_got16_second);
        if (expected != got) fail("coded flags at qp %d intra %d: portable %d, simd %d", qp, intra, expected, got);
      });
    }
  return runs;
}

// ---- dequantisation and inverse transform in one pass ------------------------------

// Every pattern of levels (the extremes saturate the dequantisation) over
// every prediction pattern, at the lowest, middle and highest QP, the levels
// against a guard page and the picture between canaries, then the picture
// against a guard page; the portable kernel is held to the dequantize and
// inverse slots it fuses.
int check_dequantize_add_slot(int slot, rng& r) {
  const bool wide = slot == kDspDequantizeAdd16Slot;
  // Index 0 is the 4x4 DST, 1 the 4x4 DCT and 2 the 8x8 DCT. The 16x16 slot stands apart in the
  // table and has its own member, so index is not used for it as an array index.
  const int index = slot - kDspDequantizeAddSlot, log2 = wide ? 4 : index == 2 ? 3 : 2, N = 1 << log2;
  auto fused = [wide, index](const dsp_function_table& t) {
    return wide ? t.dequantize_add16 : t.dequantize_add[index];
  };
  static const int kLevelScale[6] = {40, 45, 51, 57, 64, 72};
  // The separate inverse step that the fused kernel has to match; 4x4 with index 0 takes the DST.
  auto inverse = [index, log2](const dsp_function_table& t, uint8_t* dst, const int16_t* c, ptrdiff_t stride) {
    if (index == 0)
      t.inverse_dst_add_4x4(dst, c, stride);
    else
      t.inverse_dct_add[log2 - 2](dst, c, stride);
  };
  int runs = 0;
  for (int qp : {0, 1, 22, 27, 37, 51})
    for (coeff_pattern p : kCoeffPatterns)
      for (int prediction = 0; prediction < 4; ++prediction)
        for (const alignment_case& a : kAlignmentCases) {
          // QP 27 gives 57 << 4 = 912 and QP 51 gives 57 << 8 = 14592; the shift is 1 for 4x4, 2
          // for 8x8 and 3 for 16x16.
          const int scale = kLevelScale[qp % 6] << (qp / 6), shift = log2 - 1;
          guarded_memory memory(static_cast<size_t>(N * N) * 2 + a.offset, a.side);
          int16_t* levels = reinterpret_cast<int16_t*>(memory.data() + a.offset);
          fill_coefficients(levels, N, p, r);
          const int misalign = r.range(0, 15);
          set_context("slot %d %s qp %d pattern %d prediction %d guard %s%s dst offset %d", slot, slot_name(slot), qp,
                      static_cast<int>(p), prediction, a.side == guard_side::before ? "before" : "after",
                      a.offset ? " (16-byte aligned)" : "", misalign);
          g_ref8.reset(N, N, misalign);
          fill_prediction(g_ref8, prediction, r);
          // A third copy of the same prediction, for the two separate steps. It has to be taken
          // before the portable fused kernel changes g_ref8.
          dst8 composed = g_ref8;
          g_got8 = g_ref8;
          alignas(16) int16_t coeffs[16 * 16];
          g_portable.dequantize(coeffs, levels, N * N, scale, shift);
          inverse(g_portable, composed.block(), coeffs, composed.stride);
          fused(g_portable)(g_ref8.block(), g_ref8.stride, levels, scale, shift);
          fused(g_simd)(g_got8.block(), g_got8.stride, levels, scale, shift);
          // Compares the whole arrays with their canaries, so a stray write by either version
          // counts as a difference as well.
          if (std::memcmp(composed.values, g_ref8.values, sizeof composed.values) != 0)
            fail("portable differs from dequantize and inverse");
          compare8(g_ref8, g_got8);
          const ptrdiff_t stride = N + r.range(0, 16);
          // As in check_residual_slot, this pass looks only for reads and writes outside the
          // picture; its result is not compared.
          guarded_memory picture(static_cast<size_t>((N - 1) * stride + N), a.side);
          fused(g_portable)(picture.data(), stride, levels, scale, shift);
          fused(g_simd)(picture.data(), stride, levels, scale, shift);
          ++runs;
        }
  return runs;
}

// ---- every intra mode fused into the widened SSD ----------------------------------

// Every pattern of the references, of the filtered references and of the
// block (dense or rows apart), each in guarded memory of exactly its size,
// against the portable twin. The portable sums of the angular modes, which
// take the horizontal modes as vertical ones over the mirrored references
// and the transposed block, must also be the sums of the predictions as
// intra_predict_angular makes them.
int check_mode_ssd_slot(int slot, rng& r) {
  const int index = slot - kDspModeSsdSlot, N = 8 << index, count = N * N;
  int runs = 0;
  for (sample_pattern pr : kSamplePatterns)
    for (sample_pattern pf : kSamplePatterns)
      for (sample_pattern pw : kSamplePatterns)
        for (guard_side side : {guard_side::before, guard_side::after}) {
          guarded_memory reference(static_cast<size_t>(4 * N + 1), side);
          guarded_memory filtered_reference(static_cast<size_t>(4 * N + 1), side);
          // Half of the runs are dense and the others have 1 to 24 bytes between rows.
          const ptrdiff_t stride = r.range(0, 1) ? N : N + r.range(1, 24);
          guarded_memory samples(static_cast<size_t>((N - 1) * stride + N), side);
          // One sum for each of the modes 0 to 34, or 140 bytes, so the array is only 4-byte
          // aligned when it ends at the guard page.
          guarded_memory sum_memory(35 * sizeof(uint32_t), side);
          for (int i = 0; i <= 4 * N; ++i) {
            reference.data()[i] = sample_at(pr, i, i / 3, r);
            // Walks the pattern differently from the line above, so that the two reference arrays
            // differ even with the same pattern, unless it is a constant one.
            filtered_reference.data()[i] = sample_at(pf, i / 2, i, r);
          }
          int16_t widened[16 * 16];
          for (int i = 0; i < count; ++i) {
            // The same block twice: as 16-bit values for the sums computed below and as samples at
            // a stride for the kernels.
            widened[i] = sample_at(pw, i % N, i / N, r);
            samples.data()[(i / N) * stride + i % N] = static_cast<uint8_t>(widened[i]);
          }
          const uint8_t* ref = reference.data() + 2 * N;
          const uint8_t* filtered = filtered_reference.data() + 2 * N;
          set_context("slot %d %s patterns %d/%d/%d stride %d guard %s", slot, slot_name(slot), static_cast<int>(pr),
                      static_cast<int>(pf), static_cast<int>(pw), static_cast<int>(stride),
                      side == guard_side::before ? "before" : "after");
          uint32_t expected[35] = {};
          // Returns the mode with the smallest sum in addition to writing all sums.
          const int expected_best = g_portable.mode_ssd[index](expected, samples.data(), stride, ref, filtered);
          uint32_t* got = reinterpret_cast<uint32_t*>(sum_memory.data());
          const int got_best = g_simd.mode_ssd[index](got, samples.data(), stride, ref, filtered);
          expect_clean_upper_state();
          for (int mode = 0; mode <= 34; ++mode)
            if (expected[mode] != got[mode]) fail("mode %d: portable %u, simd %u", mode, expected[mode], got[mode]);
          int first_smallest = 0;
          // The strict comparison keeps the earlier mode on a tie: sums of 5, 3, 3 give mode 1.
          // The kernels have to break ties the same way, otherwise the encoder's choice would
          // depend on the processor.
          for (int mode = 1; mode <= 34; ++mode)
            if (expected[mode] < expected[first_smallest]) first_smallest = mode;
          if (expected_best != first_smallest || got_best != first_smallest)
            fail("smallest: portable mode %d, simd mode %d, of the sums mode %d", expected_best, got_best,
                 first_smallest);

          // Starts at 2 because intra_predict_angular makes only angular modes. The sums of modes
          // 0 and 1 are compared between the two kernels alone.
          for (int mode = 2; mode <= 34; ++mode) {
            uint8_t prediction[16 * 16];
            intra_predict_angular(prediction, N, intra_reference_filtered(N, mode) ? filtered : ref, N, mode, 0);
            uint32_t single = 0;
            for (int i = 0; i < count; ++i) {
              const int d = widened[i] - prediction[i];
              // A difference is at most 255, so a 16x16 block sums to no more than 256 * 65025,
              // far below the 32-bit limit.
              single += static_cast<uint32_t>(d * d);
            }
            if (expected[mode] != single) fail("mode %d: all modes %u, its prediction %u", mode, expected[mode], single);
          }
          ++runs;
        }
  // A block that one mode predicts exactly: that mode (or an earlier one as
  // good) is the smallest, at each place of the groups the kernels sum in.
  for (int target : {2, 9, 10, 17, 18, 25, 26, 33, 34}) {
    // Two arrays of 65 bytes, enough for the references of a 16x16 block; for 8x8 only the first
    // 33 bytes are used.
    uint8_t memory[2][4 * 16 + 1];
    for (int i = 0; i <= 4 * N; ++i) {
      memory[0][i] = static_cast<uint8_t>(r.next());
      memory[1][i] = static_cast<uint8_t>(r.next());
    }
    const uint8_t* ref = memory[0] + 2 * N;
    const uint8_t* filtered = memory[1] + 2 * N;
    uint8_t prediction[16 * 16];
    // The prediction of the target mode then serves as the block itself, dense with stride N, so
    // the target's sum must be exactly 0.
    intra_predict_angular(prediction, N, intra_reference_filtered(N, target) ? filtered : ref, N, target, 0);
    set_context("slot %d %s predicted by mode %d", slot, slot_name(slot), target);
    uint32_t expected[35], got[35];
    const int expected_best = g_portable.mode_ssd[index](expected, prediction, N, ref, filtered);
    const int got_best = g_simd.mode_ssd[index](got, prediction, N, ref, filtered);
    expect_clean_upper_state();
    // No mode can be better than 0, so the returned mode can be earlier than the target if that
    // one also reaches 0, but never later.
    if (expected[target] != 0 || expected_best > target || got_best != expected_best)
      fail("sum %u, smallest: portable mode %d, simd mode %d", expected[target], expected_best, got_best);
    ++runs;
  }
  return runs;
}

// Both blocks of a chroma pair as the 4x4 DCT slot above, each plane's levels
// against a guard page of their own (the Cr levels of another pattern) and
// both predictions between canaries at one stride; the portable pair is held
// to the 4x4 slot on each block.
int check_dequantize_add_pair_slot(int slot, rng& r) {
  constexpr int N = 4;
  constexpr int kCoeffPatternCount = sizeof kCoeffPatterns / sizeof *kCoeffPatterns;
  static const int kLevelScale[6] = {40, 45, 51, 57, 64, 72};
  int runs = 0;
  for (int qp : {0, 1, 22, 27, 37, 51})
    for (coeff_pattern p : kCoeffPatterns)
      for (int prediction = 0; prediction < 4; ++prediction)
        for (const alignment_case& a : kAlignmentCases) {
          const int scale = kLevelScale[qp % 6] << (qp / 6);
          guarded_memory cb_memory(static_cast<size_t>(N * N) * 2 + a.offset, a.side);
          guarded_memory cr_memory(static_cast<size_t>(N * N) * 2 + a.offset, a.side);
          int16_t* cb_levels = reinterpret_cast<int16_t*>(cb_memory.data() + a.offset);
          int16_t* cr_levels = reinterpret_cast<int16_t*>(cr_memory.data() + a.offset);
          fill_coefficients(cb_levels, N, p, r);
          // The pattern for Cr is drawn anew, so one plane may be all extremes while the other is
          // nearly empty. A kernel that takes a shortcut for simple blocks must decide correctly
          // for such mixed pairs.
          fill_coefficients(cr_levels, N, kCoeffPatterns[r.range(0, kCoeffPatternCount - 1)], r);
          const int misalign = r.range(0, 15);
          set_context("slot %d %s qp %d pattern %d prediction %d guard %s%s dst offset %d", slot, slot_name(slot), qp,
                      static_cast<int>(p), prediction, a.side == guard_side::before ? "before" : "after",
                      a.offset ? " (16-byte aligned)" : "", misalign);
          g_ref8.reset(N, N, misalign);
          g_ref8_second.reset(N, N, misalign);
          fill_prediction(g_ref8, prediction, r);
          // Uses the next prediction mode for Cr, so the two planes always start from different
          // kinds of samples.
          fill_prediction(g_ref8_second, (prediction + 1) % 4, r);
          // Copies for the two single calls, taken while both blocks still hold the bare
          // prediction.
          dst8 single = g_ref8, single_second = g_ref8_second;
          g_got8 = g_ref8;
          g_got8_second = g_ref8_second;
          // Entry 1 is the 4x4 DCT and the last argument its shift, log2 - 1 = 1. The pair kernel
          // takes no shift because its size is fixed.
          g_portable.dequantize_add[1](single.block(), single.stride, cb_levels, scale, 1);
          g_portable.dequantize_add[1](single_second.block(), single_second.stride, cr_levels, scale, 1);
          g_portable.dequantize_add_pair4(g_ref8.block(), g_ref8_second.block(), g_ref8.stride, cb_levels, cr_levels,
                                          scale);
          g_simd.dequantize_add_pair4(g_got8.block(), g_got8_second.block(), g_got8.stride, cb_levels, cr_levels,
                                      scale);
          if (std::memcmp(single.values, g_ref8.values, sizeof single.values) != 0 ||
              std::memcmp(single_second.values, g_ref8_second.values, sizeof single_second.values) != 0)
            fail("portable pair differs from the 4x4 slot on each block");
          compare8(g_ref8, g_got8);
          compare8(g_ref8_second, g_got8_second);
          ++runs;
        }
  return runs;
}

// ---- the encoder's slots after the decoder's, by range --------------------------

struct slot_range_check {
  // The slots from first to first + count - 1 are handled by check.
  int first, count;
  int (*check)(int slot, rng& r);
};

// The ranges must not overlap, since the first match is used. The planar row covers twice the
// count because the DC slots follow directly. Slots 0 to 39 and 58 to 97 are missing on purpose
// and are assigned by number in main.
constexpr slot_range_check kEncoderSlotChecks[] = {
    {kDspDistortionSlot, kDspDistortionSlotCount, check_distortion_slot},
    {kDspIntraSlot, kDspIntraSlotCount, check_intra_slot},
    {kDspQuantizeSlot, kDspQuantizeSlotCount, check_quantize_slot},
    {kDspResidualSlot, kDspResidualSlotCount, check_residual_block_slot},
    {kDspIntraPlanarSlot, 2 * kDspIntraPlanarDcSlotCount, check_planar_dc_slot},
    {kDspWidenedSsdSlot, kDspWidenedSsdSlotCount, check_widened_ssd_slot},
    {kDspSatdSlot, kDspSatdSlotCount, check_satd_slot},
    {kDspScanSubBlockSlot, 1, check_scan_sub_block_slot},
    {kDspAngularSsdSlot, kDspAngularSsdSlotCount, check_angular_ssd_slot},
    {kDspAngularSatdSlot, kDspAngularSatdSlotCount, check_angular_satd_slot},
    {kDspTransformQuantizeSlot, kDspTransformQuantizeSlotCount, check_transform_quantize_slot},
    {kDspDequantizeAddSlot, kDspDequantizeAddSlotCount, check_dequantize_add_slot},
    {kDspModeSsdSlot, kDspModeSsdSlotCount, check_mode_ssd_slot},
    {kDspDequantizeAdd16Slot, 1, check_dequantize_add_slot},
    {kDspTransformQuantize32Slot, 1, check_transform_quantize_slot},
    {kDspSubBlockSignificanceSlot, 1, check_sub_block_significance_slot},
    {kDspIntraChromaPair4Slot, 1, check_intra_chroma_pair_slot},
    {kDspTransformQuantizePair4Slot, 1, check_transform_quantize_pair_slot},
    {kDspDequantizeAddPair4Slot, 1, check_dequantize_add_pair_slot},
};

// Null means that no range holds the slot, and main then goes on to its own tests of the slot
// number.
const slot_range_check* encoder_slot_check(int slot) {
  for (const slot_range_check& c : kEncoderSlotChecks)
    if (slot >= c.first && slot < c.first + c.count) return &c;
  return nullptr;
}

// ---- benchmark ----------------------------------------------------------------

double time_ns(const std::function<void()>& f) {
  // Larger than any time measured, so that the first round replaces it.
  double best = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    const int iterations = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) f();
    const auto end = std::chrono::steady_clock::now();
    // Keeps the fastest of the five rounds, because interruptions and a cold cache can only add
    // time. Each call passes through std::function, and that small cost is in the portable and the
    // SIMD figure alike.
    best =
        std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / iterations);
  }
  return best;
}

// Prepares one call for each of the two tables, with the same inputs, and times them one after the
// other. Slots 2, 3 and 25 have no branch here and must not be passed; a slot that gets its first
// SIMD kernel needs a branch of its own.
void bench_slot(int slot, const char* level, rng& r) {
  // The buffers are static, so the lambdas below can use them without capturing them.
  alignas(16) static int16_t src16a[64 * 64], src16b[64 * 64], out16[64 * 72];
  alignas(16) static uint8_t plane[96 * 96];
  // The fused predictions write a picture apart from their reference, as in
  // the decoder: writes into the rows still to be read would time the stalls
  // of that overlap instead of the kernel.
  alignas(16) static uint8_t picture[96 * 96];
  alignas(16) static int16_t scratch[kScratchValues];
  alignas(16) static int16_t coeffs[32 * 32];
  alignas(16) static int16_t widened[32 * 32];
  for (auto& v : widened) v = static_cast<int16_t>(r.range(0, 255));
  for (auto& v : src16a) v = static_cast<int16_t>(r.range(0, 16383));
  for (auto& v : src16b) v = static_cast<int16_t>(r.range(0, 16383));
  for (auto& v : plane) v = static_cast<uint8_t>(r.next());
  for (auto& v : coeffs) v = static_cast<int16_t>(r.range(-256, 256));
  // A sub-block of a 16x16 block, about a third of its levels zero.
  alignas(16) static int16_t sub_block_levels[16 * 4];
  for (int i = 0; i < 16 * 4; i++) sub_block_levels[i] = i % 3 ? static_cast<int16_t>(r.range(-8, 8)) : 0;
  alignas(16) static int16_t small_levels[16 * 4];
  for (int i = 0; i < 16 * 4; i++) small_levels[i] = static_cast<int16_t>(r.range(-1, 1));
  // Sixteen rows down and sixteen samples in, which leaves room in the plane for the margins the
  // interpolation filters read.
  uint8_t* dst = plane + 16 * 96 + 16;
  const uint8_t* src = plane + 16 * 96 + 16;
  uint8_t* fused_dst = picture + 16 * 96 + 16;
  // Entry 0 calls the portable kernel and entry 1 the SIMD one.
  std::function<void()> run[2];
  const char* size = "";
  for (int which = 0; which < 2; ++which) {
    const dsp_function_table& t = which ? g_simd : g_portable;
    if (slot >= kDspDistortionSlot && slot < kDspDistortionSlot + kDspDistortionSlotCount) {
      // t refers to one of the two global tables, so the captured reference remains good after
      // this pass of the loop has ended.
      run[which] = [&t, slot, src] {
        // The second block lies 40 rows further down. The largest one then covers rows 56 to 87 of
        // 96 and does not overlap the first.
        const uint32_t sum = run_distortion(t, slot, src, 96, src + 40 * 96, 96);
        // Empty assembly that claims to read the sum, so the compiler has to treat the result as
        // used.
        __asm__ volatile("" : : "r"(sum));
      };
      static const char* const kSizes[] = {"4x4", "8x8", "16x16", "32x32"};
      size = kSizes[(slot - kDspDistortionSlot) % 4];
      continue;
    }
    if (slot >= kDspWidenedSsdSlot && slot < kDspWidenedSsdSlot + kDspWidenedSsdSlotCount) {
      run[which] = [&t, slot, src] {
        const uint32_t sum = t.ssd_widened[slot - kDspWidenedSsdSlot](widened, src);
        __asm__ volatile("" : : "r"(sum));
      };
      static const char* const kSizes[] = {"4x4", "8x8", "16x16", "32x32"};
      size = kSizes[slot - kDspWidenedSsdSlot];
      continue;
    }
    if (slot >= kDspSatdSlot && slot < kDspSatdSlot + kDspSatdSlotCount) {
      run[which] = [&t, slot, src] {
        const uint32_t sum = t.satd[slot - kDspSatdSlot](src, 96, src + 40 * 96, 96);
        __asm__ volatile("" : : "r"(sum));
      };
      static const char* const kSizes[] = {"4x4", "8x8", "16x16", "32x32"};
      size = kSizes[slot - kDspSatdSlot];
      continue;
    }
    if (slot == kDspSubBlockSignificanceSlot) {
      // Levels of at most 1, the ones the estimator takes from this slot.
      run[which] = [&t] {
        // Stride 16 as in a 16x16 block, and scan 0 only.
        const uint32_t small = t.sub_block_significance(small_levels, 16, 0);
        __asm__ volatile("" : : "r"(small));
      };
      size = "4x4";
      continue;
    }
    if (slot == kDspScanSubBlockSlot) {
      run[which] = [&t] {
        sub_block_scan out;
        t.scan_sub_block(&out, sub_block_levels, 16, 0);
        // The memory clobber makes the compiler assume that all of out is read, and not just the
        // one field named.
        __asm__ volatile("" : : "r"(out.count) : "memory");
      };
      size = "4x4";
      continue;
    }
    if (slot >= kDspAngularSsdSlot && slot < kDspAngularSsdSlot + kDspAngularSsdSlotCount) {
      // Mode 22 (a projected part), 30 and 26 (the edge filter) in turn.
      run[which] = [&t, slot, src] {
        const angular_ssd_fn f = t.angular_ssd[slot - kDspAngularSsdSlot];
        // One timed call covers three predictions, so the time printed is for all three together.
        const uint32_t sum = f(widened, src + 64, 22) + f(widened, src + 64, 30) + f(widened, src + 64, 26);
        __asm__ volatile("" : : "r"(sum));
      };
      size = slot == kDspAngularSsdSlot ? "8x8" : "16x16";
      continue;
    }
    if (slot >= kDspAngularSatdSlot && slot < kDspAngularSatdSlot + kDspAngularSatdSlotCount) {
      run[which] = [&t, slot, src] {
        uint32_t sums[33];
        // Takes any bytes of the plane as references: both pointers have enough samples on either
        // side for the 2N that the kernel reads.
        t.angular_satd[slot - kDspAngularSatdSlot](sums, src, 96, src + 40 * 96 + 64, src + 40 * 96 + 32);
        __asm__ volatile("" : : "r"(sums[0]) : "memory");
      };
      size = slot == kDspAngularSatdSlot ? "4x4" : "8x8";
      continue;
    }
    if (slot >= kDspTransformQuantizeSlot && slot < kDspTransformQuantizeSlot + kDspTransformQuantizeSlotCount) {
      run[which] = [&t, slot, src] {
        // The parameters of QP 27 for a 4x4 block: scale 18396, and qBits 21 + 4 - 2 = 23 with the
        // intra offset 171 << 14. The larger sizes are timed with the same numbers.
        const bool coded = t.transform_quantize[slot - kDspTransformQuantizeSlot](out16, src, 96, src + 40 * 96, 96,
                                                                                  18396, 171 << 14, 23);
        __asm__ volatile("" : : "r"(coded) : "memory");
      };
      static const char* const kSizes[] = {"4x4", "4x4", "8x8", "16x16"};
      size = kSizes[slot - kDspTransformQuantizeSlot];
      continue;
    }
    if (slot >= kDspDequantizeAddSlot && slot < kDspDequantizeAddSlot + kDspDequantizeAddSlotCount) {
      // 57 << 4 is the scale of QP 27. The shift 2 is that of 8x8 and is used for the 4x4 slots as
      // well.
      run[which] = [&t, slot, dst] { t.dequantize_add[slot - kDspDequantizeAddSlot](dst, 96, coeffs, 57 << 4, 2); };
      static const char* const kSizes[] = {"4x4", "4x4", "8x8"};
      size = kSizes[slot - kDspDequantizeAddSlot];
      continue;
    }
    if (slot == kDspTransformQuantize32Slot) {
      run[which] = [&t, src] {
        // QP 27 again, where the 32x32 size lowers qBits to 21 + 4 - 5 = 20 and the offset to 171
        // << 11.
        const bool coded = t.transform_quantize32(out16, src, 96, src + 40 * 96, 96, 18396, 171 << 11, 20);
        __asm__ volatile("" : : "r"(coded) : "memory");
      };
      size = "32x32";
      continue;
    }
    if (slot == kDspIntraChromaPair4Slot) {
      // Planar, DC, a positive and a negative angle in turn, Cr's references
      // 32 samples on.
      run[which] = [&t, src, fused_dst] {
        for (int mode : {0, 1, 6, 22})
          t.intra_chroma_pair4(fused_dst, fused_dst + 8, 96, src + 64, src + 96, mode);
      };
      size = "4x4";
      continue;
    }
    if (slot == kDspTransformQuantizePair4Slot) {
      run[which] = [&t, src] {
        // The Cr blocks lie 8 samples to the right of the Cb blocks, and their levels follow the
        // 16 of Cb in out16.
        const chroma_pair_blocks blocks = {
            {src, src + 8}, {src + 40 * 96, src + 40 * 96 + 8}, {out16, out16 + 16}, 96, 96};
        const int coded = t.transform_quantize_pair4(blocks, 18396, 171 << 12, 21);
        __asm__ volatile("" : : "r"(coded) : "memory");
      };
      size = "4x4";
      continue;
    }
    if (slot == kDspDequantizeAddPair4Slot) {
      // The second 16 values of coeffs serve as the Cr levels, and the two blocks are written 8
      // samples apart.
      run[which] = [&t, dst] { t.dequantize_add_pair4(dst, dst + 8, 96, coeffs, coeffs + 16, 57 << 4); };
      size = "4x4";
      continue;
    }
    if (slot == kDspDequantizeAdd16Slot) {
      run[which] = [&t, dst] { t.dequantize_add16(dst, 96, coeffs, 57 << 4, 3); };
      size = "16x16";
      continue;
    }
    if (slot >= kDspModeSsdSlot && slot < kDspModeSsdSlot + kDspModeSsdSlotCount) {
      // The filtered references 32 samples on.
      run[which] = [&t, slot, src] {
        uint32_t sums[35];
        const int best = t.mode_ssd[slot - kDspModeSsdSlot](sums, src + 40 * 96, 96, src + 64, src + 96);
        // Passes the address of the array, and the memory clobber then makes all 35 sums count as
        // read.
        __asm__ volatile("" : : "r"(sums), "r"(best) : "memory");
      };
      size = slot == kDspModeSsdSlot ? "8x8" : "16x16";
      continue;
    }
    if (slot >= kDspResidualSlot && slot < kDspResidualSlot + kDspResidualSlotCount) {
      run[which] = [&t, slot, src] { t.residual[slot - kDspResidualSlot](out16, src, 96, src + 40 * 96, 96); };
      static const char* const kSizes[] = {"4x4", "8x8", "16x16", "32x32"};
      size = kSizes[slot - kDspResidualSlot];
      continue;
    }
    if (slot == kDspQuantizeSlot || slot == kDspQuantizeSlot + 1) {
      run[which] = [&t, slot] {
        if (slot == kDspQuantizeSlot)
          t.quantize(out16, coeffs, 256, 18396, 171 << 14, 23);
        else
          t.dequantize(out16, coeffs, 256, 57 << 4, 3);
      };
      size = "16x16";
      continue;
    }
    if (slot >= kDspIntraSlot && slot < kDspIntraSlot + kDspIntraSlotCount) {
      // Mode 14 (columns, a projected left-above part) and 30 (rows) in turn.
      run[which] = [&t, slot, dst, src] {
        // Two predictions in one timed call, so the printed time is for both.
        t.intra_angular[slot - kDspIntraSlot](dst, 96, src + 64, 14, 0);
        t.intra_angular[slot - kDspIntraSlot](dst, 96, src + 64, 30, 0);
      };
      static const char* const kSizes[] = {"4x4", "8x8", "16x16", "32x32"};
      size = kSizes[slot - kDspIntraSlot];
      continue;
    }
    if (is_planar_dc_slot(slot)) {
      // Planar and DC slots are four each, so the remainder gives the size for either kind.
      const int index = (slot - kFirstPlanarDcSlot) % kDspIntraPlanarDcSlotCount;
      if (slot < kDspIntraDcSlot)
        run[which] = [&t, index, dst, src] { t.intra_planar[index](dst, 96, src + 64); };
      else
        run[which] = [&t, index, dst, src] { t.intra_dc[index](dst, 96, src + 64, 0); };
      static const char* const kSizes[] = {"4x4", "8x8", "16x16", "32x32"};
      size = kSizes[index];
      continue;
    }
    switch (slot) {
      case 0:
        run[which] = [&t, dst] { t.put_pred_bi(dst, 96, src16a, src16b, 64, 16, 16); };
        size = "16x16";
        break;
      case 1:
        run[which] = [&t, dst] { t.put_pred_uni(dst, 96, src16a, 64, 16, 16); };
        size = "16x16";
        break;
      case 4:
      case 5:
      case 6:
      case 7:
        run[which] = [&t, slot, src] {
          // The two low bits of the slot tell which directions are filtered: 5 gets xFrac 3, 6
          // gets yFrac 5, 7 gets both and 4 none.
          t.chroma_interp[slot - 4](out16, 64, src, 96, 8, 8, slot & 1 ? 3 : 0, slot & 2 ? 5 : 0,
                                    scratch);
        };
        size = "8x8";
        break;
      case 24:
        run[which] = [&t, dst] { t.transform_skip_add_4x4(dst, coeffs, 96); };
        size = "4x4";
        break;
      case 26:
        run[which] = [&t, dst] { t.inverse_dst_add_4x4(dst, coeffs, 96); };
        size = "4x4";
        break;
      case 27:
      case 28:
      case 29:
      case 30:
        run[which] = [&t, slot, dst] { t.inverse_dct_add[slot - 27](dst, coeffs, 96); };
        size = slot == 27 ? "4x4" : slot == 28 ? "8x8" : slot == 29 ? "16x16" : "32x32";
        break;
      case 31:
      case 32:
      case 33:
      case 34:
      case 35:
      case 36:
      case 37:
      case 38:
      case 39: {
        static const char* const kSizes[] = {"4x4", "8x8", "16x16", "32x32"};
        const int index = slot == 31 ? 0 : (slot - 32) % 4;
        run[which] = [&t, slot, index] {
          forward_transform_fn f =
              slot == 31 ? t.forward_dst_4x4 : slot <= 35 ? t.forward_dct[index] : t.hadamard[index];
          f(out16, coeffs, 4 << index);
        };
        size = kSizes[index];
        break;
      }
      default:
        // Tested from the highest slots downwards: chroma bi and uni, then luma uni, then luma bi.
        // What is left are the plain luma interpolations, slots 8 to 23.
        if (slot >= kDspChromaBiSlot) {
          const int kind = (slot - kDspChromaBiSlot) % 4;
          const int xFrac = kind & 1 ? 3 : 0, yFrac = kind & 2 ? 5 : 0;
          if (slot >= kDspChromaUniSlot)
            run[which] = [&t, kind, xFrac, yFrac, src, fused_dst] {
              t.chroma_interp_uni[kind](fused_dst, 96, src, 96, 8, 8, xFrac, yFrac, scratch);
            };
          else
            run[which] = [&t, kind, xFrac, yFrac, src, fused_dst] {
              t.chroma_interp_bi[kind](fused_dst, 96, src16a, 64, src, 96, 8, 8, xFrac, yFrac,
                                       scratch);
            };
          size = "8x8";
          break;
        }
        if (slot >= kDspLumaUniSlot) {
          const int f = slot - kDspLumaUniSlot;
          run[which] = [&t, f, src, fused_dst] {
            t.luma_interp_uni[f / 4][f % 4](fused_dst, 96, src, 96, 16, 16, scratch);
          };
        } else if (slot >= kFirstFusedSlot) {
          const int f = slot - kFirstFusedSlot;
          run[which] = [&t, f, src, fused_dst] {
            t.luma_interp_bi[f / 4][f % 4](fused_dst, 96, src16a, 64, src, 96, 16, 16, scratch);
          };
        } else {
          run[which] = [&t, slot, src] {
            t.luma_interp[(slot - 8) / 4][(slot - 8) % 4](out16, 64, src, 96, 16, 16, scratch);
          };
        }
        size = "16x16";
        break;
    }
  }
  // Timed only now, when both calls are ready, so nothing of the preparation falls into the
  // measurement. A portable time of 100 ns and a SIMD time of 25 ns print as a speed-up of 4.00x.
  const double portable = time_ns(run[0]), simd = time_ns(run[1]);
  std::printf("  %-24s %-6s portable %8.1f ns  %-6s %8.1f ns  speed-up %5.2fx\n", slot_name(slot),
              size, portable, level, simd, portable / simd);
}

}  // namespace

// Returns 0 if all kernels agree or there is nothing to compare, 1 after a failure or a memory
// fault, and 2 for wrong arguments or, from guarded_memory, when mmap fails.
int main(int argc, char** argv) {
  bool bench = false;
  // A fixed default, so that two runs without --seed use the same inputs.
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--bench")) {
      bench = true;
    } else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) {
      // Base 0 also accepts hexadecimal with 0x. Setting the lowest bit keeps the state of the
      // generator from being zero; it also means that 4 and 5 start the same run, and 5 is the
      // seed printed.
      seed = std::strtoull(argv[++i], nullptr, 0) | 1;
    } else {
      // Also reached by --seed as the last argument, without a number after it.
      std::fprintf(stderr, "usage: kernel-check [--bench] [--seed N]\n");
      return 2;
    }
  }
  // Every finished line leaves the process at once, even into a pipe. on_fault ends with _exit,
  // which would throw away whatever was still in the buffer.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Success, not an error, so that a test run on such a machine does not fail.
  if (!cpu_has_sse41()) {
    std::printf("kernel-check: the processor has no SSE4.1; nothing to compare\n");
    return 0;
  }
  struct sigaction action {};
  // Installed before the first kernel runs, as any of them may hit a guard page.
  action.sa_handler = on_fault;
  sigaction(SIGSEGV, &action, nullptr);
  // Some systems report an access to a protected page as SIGBUS instead of SIGSEGV.
  sigaction(SIGBUS, &action, nullptr);

  dsp_init_portable(&g_portable);
  scratch_area scratch_ref, scratch_got;
  // Has to happen before the first slot is checked. The areas belong to main and live until it
  // returns.
  g_scratch_ref = &scratch_ref;
  g_scratch_got = &scratch_got;

  // One generator feeds every slot in turn, so the inputs of a slot depend on all the draws before
  // it. To repeat a failure, run the whole program with the printed seed on a processor with the
  // same levels.
  rng r{seed};
  std::printf("kernel-check: seed %" PRIu64 "\n", seed);
  const level_under_test* last = kLevels;
  for (const level_under_test& level : kLevels) {
    if (level.level > cpu_kernel_level()) break;
    last = &level;
    // The table of the next lower level, kept only to see which pointers this level changes.
    dsp_function_table below;
    // The level directly below is found by subtracting 1 from the enum value, so the levels must
    // be numbered without gaps.
    dsp_init_up_to(&below, static_cast<kernel_level>(static_cast<int>(level.level) - 1));
    dsp_init_up_to(&g_simd, level.level);
    std::printf("kernel-check: the %s table\n", level.name);
    for (int slot = 0; slot < kDspSlotCount; ++slot) {
      // Compares pointers only. It shows whether this level brought a function of its own,
      // whatever that function does.
      const bool replaced = slot_of(g_simd, slot) != slot_of(below, slot);
      // Works in both directions: a kernel that was never entered in the table is found, and so is
      // one that replaces a slot it should leave alone. Without this, a forgotten entry would pass
      // every check, as the inherited kernel is correct.
      if (replaced != level.replaces(slot)) {
        set_context("slot %d %s", slot, slot_name(slot));
        fail("%s", replaced ? "replaced, but should stay as below" : "not replaced at this level");
        continue;
      }
      // Portable-only slots run through the same checks, which then test only
      // that they stay inside their memory.
      const bool simd = slot_of(g_simd, slot) != slot_of(g_portable, slot);
      // Remembered so that the line for this slot can say ok or FAILED for its own runs alone.
      const int before = g_failures;
      int runs = 0;
      // The range table is asked first. That is why the test for slots below kFirstFusedSlot
      // further down means 31 to 39 only: 40 to 57 have already been taken by the table.
      if (const slot_range_check* c = encoder_slot_check(slot))
        runs = c->check(slot, r);
      else if (slot <= 3)
        runs = check_pred_slot(slot, r);
      else if (slot <= 23)
        runs = check_interp_slot(slot, r);
      else if (slot <= 30)
        runs = check_residual_slot(slot, r);
      else if (slot < kFirstFusedSlot)
        runs = check_forward_slot(slot, r);
      else if (slot < kDspChromaBiSlot)
        runs = check_fused_slot(slot, r);
      else
        runs = check_fused_chroma_slot(slot, r);
      // A slot whose pointer equals the portable one was compared with itself, so the line says
      // that only its memory use was checked.
      std::printf("  slot %2d %-24s %s%s (%d runs)\n", slot, slot_name(slot),
                  g_failures == before ? "ok" : "FAILED",
                  simd ? "" : ", portable only: memory checked", runs);
    }
    // The timings of a level follow its checks and are printed even if some of them failed.
    if (bench) {
      std::printf("kernel-check: %s timings (best of 5 x 2000 calls)\n", level.name);
      // Also times slots inherited from a lower level, since they too differ from the portable
      // table; the line shows the name of the current level for them.
      for (int slot = 0; slot < kDspSlotCount; ++slot)
        if (slot_of(g_simd, slot) != slot_of(g_portable, slot)) bench_slot(slot, level.name, r);
    }
  }
  // The total over all levels, including failures beyond the 20 that were printed.
  if (g_failures) {
    std::printf("kernel-check: %d failure(s)\n", g_failures);
    return 1;
  }
  // Names the highest level that was tested on this processor, which need not be the last one in
  // kLevels.
  std::printf("kernel-check: all kernels up to %s equal the portable ones\n", last->name);
  return 0;
}
