// The decoder's worker pool through the C interface: how many workers start,
// and that the SAO row tasks keep decoded pictures in planes of the caller's
// allocator, also when that allocator fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "hevc/decoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "encoder_session.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

TEST(DecoderThreads, StartCountsAreClamped) {
  struct {
    int count, threads, status;
  } cases[] = {{-1, 0, HEVC_OK}, {0, 0, HEVC_OK}, {4, 4, HEVC_OK}, {100, 32, HEVC_OK}};
  for (const auto& c : cases) {
    decoder_context* decoder = hevc_dec_new();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(hevc_dec_start_threads(decoder, c.count), c.status) << c.count;
    EXPECT_EQ(decoder->thread_count, c.threads) << c.count;
    EXPECT_EQ(decoder->pool.thread_count(), c.threads) << c.count;
    EXPECT_EQ(hevc_dec_free(decoder), HEVC_OK);
  }
}

// Planes of the caller's own, remembered while they are out; with fail, every
// request fails.
struct counting_allocator {
  std::set<const uint8_t*> live;
  int requests = 0;
  bool fail = false;

  static int allocate(decoder_context*, const picture_spec* spec, picture* pic, void* user_data) {
    auto* self = static_cast<counting_allocator*>(user_data);
    self->requests++;
    if (self->fail) return 0;
    for (int plane = 0; plane < 3; plane++) {
      const int width = plane ? (spec->width + 1) / 2 : spec->width;
      const int height = plane ? (spec->height + 1) / 2 : spec->height;
      // The kernels' rules: 16-byte rows with 8 spare bytes after each.
      const int stride = (width + 8 + 15) & ~15;
      auto* pixels = static_cast<uint8_t*>(std::aligned_alloc(16, size_t(stride) * size_t(height)));
      hevc_picture_set_plane(pic, plane, pixels, stride, pixels);
      self->live.insert(pixels);
    }
    return 1;
  }
  static void release(decoder_context*, picture* pic, void* user_data) {
    auto* self = static_cast<counting_allocator*>(user_data);
    for (int plane = 0; plane < 3; plane++) {
      auto* pixels = static_cast<uint8_t*>(hevc_picture_plane_user_data(pic, plane));
      self->live.erase(pixels);
      std::free(pixels);
    }
  }
};

const picture_alloc_hooks kCountingHooks = {counting_allocator::allocate, counting_allocator::release};

struct decoded {
  std::vector<uint8_t> yuv;
  int pictures = 0;
  int pictures_in_caller_planes = 0;
  std::vector<int> warnings;
};

void take_output(decoder_context* decoder, counting_allocator* allocator, decoded* out) {
  for (;;) {
    int more = 0;
    const int status = hevc_dec_decode(decoder, &more);
    while (const picture* pic = hevc_dec_next_picture(decoder)) {
      out->pictures++;
      if (allocator && allocator->live.count(pic->planes[0])) out->pictures_in_caller_planes++;
      for (int plane = 0; plane < 3; plane++) append_plane(&out->yuv, pic, plane);
    }
    if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return;
  }
}

// The stream cut before every parameter set, SEI or first slice segment of a
// picture that follows a slice.
std::vector<std::vector<uint8_t>> access_units(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<uint8_t>> units;
  bool slice_seen = false;
  size_t start = 0;
  for (size_t i = 0; i + 4 < bytes.size(); i++) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const int type = (bytes[i + 3] >> 1) & 0x3f;
    const bool first_slice_segment = type < 32 && i + 5 < bytes.size() && (bytes[i + 5] & 0x80);
    if (slice_seen && (type >= 32 || first_slice_segment)) {
      const size_t cut = i > 0 && bytes[i - 1] == 0 ? i - 1 : i;  // keep a four-byte start code whole
      units.emplace_back(bytes.begin() + long(start), bytes.begin() + long(cut));
      start = cut;
      slice_seen = false;
    }
    if (type < 32) slice_seen = true;
    i += 2;
  }
  units.emplace_back(bytes.begin() + long(start), bytes.end());
  return units;
}

decoded decode(const std::vector<uint8_t>& stream, int threads, counting_allocator* allocator, bool sao) {
  decoded out;
  decoder_context* decoder = hevc_dec_new();
  if (allocator) hevc_dec_set_alloc_hooks(decoder, &kCountingHooks, allocator);
  hevc_dec_set_param_bool(decoder, HEVC_PARAM_DISABLE_SAO, !sao);
  hevc_dec_start_threads(decoder, threads);
  // One access unit at a time with its end-of-frame mark, so that each picture
  // is finished before the next one is started.
  for (const std::vector<uint8_t>& unit : access_units(stream)) {
    hevc_dec_push_data(decoder, unit.data(), int(unit.size()), 0, nullptr);
    hevc_dec_push_end_of_frame(decoder);
    take_output(decoder, allocator, &out);
  }
  hevc_dec_push_end_of_stream(decoder);
  take_output(decoder, allocator, &out);
  for (int i = 0; i < decoder->errors.count(); i++) out.warnings.push_back(decoder->errors.warning(i));
  hevc_dec_free(decoder);
  return out;
}

// The whole stream pushed at once and decoded until the decoder waits for
// input, then its end: later pictures decode while earlier ones are still
// being decoded and filtered, and the last one is finished only at the end.
decoded decode_all_at_once(const std::vector<uint8_t>& stream, int threads, counting_allocator* allocator) {
  decoded out;
  decoder_context* decoder = hevc_dec_new();
  if (allocator) hevc_dec_set_alloc_hooks(decoder, &kCountingHooks, allocator);
  hevc_dec_start_threads(decoder, threads);
  hevc_dec_push_data(decoder, stream.data(), int(stream.size()), 0, nullptr);
  take_output(decoder, allocator, &out);
  hevc_dec_push_end_of_stream(decoder);
  take_output(decoder, allocator, &out);
  hevc_dec_free(decoder);
  return out;
}

std::vector<uint8_t> x265_bytes(const char* options) {
  x265_stream::options o;
  o.width = 128;
  o.height = 96;
  o.frames = 4;
  o.x265 = options;
  x265_stream::stream s(o);
  EXPECT_TRUE(s.ok()) << s.log();
  return s.bytes();
}

TEST(DecoderThreads, SaoRowsLeavePicturesInTheCallersPlanes) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const std::vector<uint8_t> stream = x265_bytes("--wpp --ctu 16 --bframes 2 --sao");
  const decoded sequential = decode(stream, 0, nullptr, true);
  ASSERT_EQ(sequential.pictures, 4);

  counting_allocator allocator;
  const decoded threaded = decode(stream, 4, &allocator, true);
  EXPECT_EQ(threaded.pictures, 4);
  EXPECT_EQ(threaded.pictures_in_caller_planes, 4);
  EXPECT_EQ(allocator.requests, 4) << "one allocation per picture";
  EXPECT_TRUE(threaded.yuv == sequential.yuv);
  EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " planes never released";
}

// Overlapping pictures predict from a reference whose SAO output is still
// being written into the caller's planes (or, with the library's allocator,
// into the reference's own planes in place): the output is the same, in the
// same order, in the caller's planes, all given back. The last picture of the
// stream is finished without overlap, after the ones still in flight.
TEST(DecoderThreads, OverlappingPicturesMatchSequentialDecoding) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const x265_stream::options streams[] = {
      x265_stream::with("--wpp --ctu 16 --bframes 2 --sao", 4, 128, 96),
      x265_stream::with("--no-wpp --ctu 16 --bframes 3 --sao --ref 3", 4, 128, 96),
      // A hash SEI after the last slice: the last segment is decoded before the
      // end of the stream is known, so its picture does not overlap.
      x265_stream::with("--no-wpp --bframes 3 --ref 4 --hash 1", 4, 352, 288),
  };
  for (const x265_stream::options& o : streams) {
    x265_stream::stream made(o);
    ASSERT_TRUE(made.ok()) << made.log();
    const std::vector<uint8_t> stream = made.bytes();
    const decoded sequential = decode(stream, 0, nullptr, true);
    ASSERT_EQ(sequential.pictures, 4) << o.x265;
    for (const int threads : {1, 2, 8}) {
      counting_allocator allocator;
      const decoded overlapped = decode_all_at_once(stream, threads, &allocator);
      EXPECT_EQ(overlapped.pictures, 4) << o.x265 << " -t " << threads;
      EXPECT_EQ(overlapped.pictures_in_caller_planes, 4) << o.x265 << " -t " << threads;
      EXPECT_TRUE(overlapped.yuv == sequential.yuv) << o.x265 << " -t " << threads;
      EXPECT_TRUE(allocator.live.empty()) << o.x265 << " -t " << threads;
      const decoded in_place = decode_all_at_once(stream, threads, nullptr);
      EXPECT_EQ(in_place.pictures, 4) << o.x265 << " -t " << threads;
      EXPECT_TRUE(in_place.yuv == sequential.yuv) << o.x265 << " -t " << threads << ", library planes";
    }
  }
}

// Input marked frame by frame (the real-time decoder's way): each picture of
// a stream without reordering comes out in the decoding calls of its own
// frame, also while pictures would otherwise overlap.
TEST(DecoderThreads, FrameByFrameInputGetsEachPictureOutWithItsFrame) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  for (const char* options : {"--no-wpp --ctu 16 --bframes 0", "--wpp --ctu 16 --bframes 0"}) {
    const std::vector<uint8_t> stream = x265_bytes(options);
    decoder_context* decoder = hevc_dec_new();
    hevc_dec_start_threads(decoder, 4);
    decoded out;
    int frames = 0;
    for (const std::vector<uint8_t>& unit : access_units(stream)) {
      hevc_dec_push_data(decoder, unit.data(), int(unit.size()), 0, nullptr);
      hevc_dec_push_end_of_frame(decoder);
      take_output(decoder, nullptr, &out);
      frames++;
      EXPECT_EQ(out.pictures, frames) << options;
    }
    hevc_dec_free(decoder);
    EXPECT_EQ(out.pictures, 4) << options;
  }
}

// Every picture's SAO output request fails: each picture is output as
// deblocking left it, with warning 1024, and decoding goes on.
TEST(DecoderThreads, SaoOutputThatCannotBeAllocatedLeavesThePictureDeblocked) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const std::vector<uint8_t> stream = x265_bytes("--keyint 1 --wpp --ctu 16 --sao");
  const decoded without_sao = decode(stream, 0, nullptr, false);
  ASSERT_EQ(without_sao.pictures, 4);
  ASSERT_FALSE(decode(stream, 0, nullptr, true).yuv == without_sao.yuv) << "SAO changes nothing here";

  counting_allocator allocator;
  allocator.fail = true;
  const decoded threaded = decode(stream, 4, &allocator, true);
  EXPECT_EQ(threaded.pictures, 4);
  EXPECT_TRUE(threaded.yuv == without_sao.yuv);
  EXPECT_NE(std::find(threaded.warnings.begin(), threaded.warnings.end(),
                      HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY),
            threaded.warnings.end());
  EXPECT_TRUE(allocator.live.empty());
}

// Streams without wavefronts or tiles decode each segment in one piece (the
// last of a picture as one task beside the next pictures); the warning that
// says so comes once, however many segments follow.
TEST(DecoderThreads, StreamWithoutWavefrontsWarnsOnce) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const std::vector<uint8_t> stream = x265_bytes("--no-wpp --ctu 16 --bframes 2");
  const decoded sequential = decode(stream, 0, nullptr, true);
  const decoded threaded = decode(stream, 2, nullptr, true);
  EXPECT_TRUE(threaded.yuv == sequential.yuv);
  EXPECT_EQ(std::count(threaded.warnings.begin(), threaded.warnings.end(),
                       HEVC_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING),
            1);
  EXPECT_EQ(std::count(sequential.warnings.begin(), sequential.warnings.end(),
                       HEVC_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING),
            0);
}

// The whole stream pushed at once, without an end mark: the pictures whose
// look-ahead shows their end leave their row and filter tasks running while
// the decoder reads on, and the step ends waiting for the last unit's end with
// tasks still queued. Restarting the pool then, or freeing the decoder, must
// let those tasks finish first (the sanitizer builds see any slip).
TEST(DecoderThreads, PoolRestartAndFreeWaitForTasksLeftRunning) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  x265_stream::options o;
  o.source = "mandelbrot";
  o.width = 352;
  o.height = 288;
  o.frames = 4;
  o.x265 = "--wpp --ctu 16 --bframes 2 --aud";
  x265_stream::stream made(o);
  ASSERT_TRUE(made.ok()) << made.log();
  const std::vector<uint8_t> stream = made.bytes();
  const decoded sequential = decode(stream, 0, nullptr, true);
  ASSERT_EQ(sequential.pictures, 4);

  for (const bool restart : {true, false}) {
    decoder_context* decoder = hevc_dec_new();
    ASSERT_NE(decoder, nullptr);
    // One worker is still busy with the picture when the step returns.
    hevc_dec_start_threads(decoder, 1);
    hevc_dec_push_data(decoder, stream.data(), int(stream.size()), 0, nullptr);
    decoded out;
    take_output(decoder, nullptr, &out);
    if (!restart) {
      EXPECT_EQ(hevc_dec_free(decoder), HEVC_OK);
      continue;
    }
    EXPECT_EQ(hevc_dec_start_threads(decoder, 2), HEVC_OK);
    hevc_dec_push_end_of_stream(decoder);
    take_output(decoder, nullptr, &out);
    EXPECT_EQ(out.pictures, 4);
    EXPECT_TRUE(out.yuv == sequential.yuv);
    EXPECT_EQ(hevc_dec_free(decoder), HEVC_OK);
  }
}

}  // namespace
