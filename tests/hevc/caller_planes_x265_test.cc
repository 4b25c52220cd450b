// A caller's planes with the stride equal to the width, as a frame of a width
// that is a multiple of 16 has them, and nothing readable after their last
// row: the decoder decodes straight into them, allocates once per picture,
// and reads nothing past them (a guard page follows every plane).
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "hevc/hevc.h"
#include "encoder_session.h"
#include "x265_stream.h"

namespace {

struct guarded_allocator {
  struct mapping {
    void* base;
    size_t size;
  };
  std::map<const uint8_t*, mapping> live;
  int requests = 0;

  // A plane of stride x rows bytes that ends where an inaccessible page starts.
  uint8_t* map_plane(int stride, int rows) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = size_t(stride) * size_t(rows);
    const size_t pages = (bytes + page - 1) / page;
    void* base = mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    uint8_t* guard = static_cast<uint8_t*>(base) + pages * page;
    mprotect(guard, page, PROT_NONE);
    uint8_t* plane = guard - bytes;
    live[plane] = {base, (pages + 1) * page};
    return plane;
  }

  static int allocate(decoder_context*, const picture_spec* spec, picture* pic, void* user_data) {
    auto* self = static_cast<guarded_allocator*>(user_data);
    self->requests++;
    for (int plane = 0; plane < 3; plane++) {
      const int stride = plane ? spec->width / 2 : spec->width;
      const int rows = plane ? (spec->height + 1) / 2 : spec->height;
      uint8_t* pixels = self->map_plane(stride, rows);
      if (!pixels) return 0;
      hevc_picture_set_plane(pic, plane, pixels, stride, pixels);
    }
    return 1;
  }
  static void release(decoder_context*, picture* pic, void* user_data) {
    auto* self = static_cast<guarded_allocator*>(user_data);
    for (int plane = 0; plane < 3; plane++) {
      auto* pixels = static_cast<uint8_t*>(hevc_picture_plane_user_data(pic, plane));
      auto it = self->live.find(pixels);
      if (it == self->live.end()) continue;
      munmap(it->second.base, it->second.size);
      self->live.erase(it);
    }
  }
};

const picture_alloc_hooks kGuardedHooks = {guarded_allocator::allocate, guarded_allocator::release};

struct decoded {
  std::vector<uint8_t> yuv;
  int pictures = 0;
  int in_caller_planes = 0;
};

decoded decode(const std::vector<uint8_t>& stream, int threads, guarded_allocator* allocator) {
  decoded out;
  decoder_context* decoder = hevc_dec_new();
  if (allocator) hevc_dec_set_alloc_hooks(decoder, &kGuardedHooks, allocator);
  hevc_dec_start_threads(decoder, threads);
  auto drain = [&] {
    for (int step = 0; step < 100000; ++step) {
      int more = 0;
      const int status = hevc_dec_decode(decoder, &more);
      while (const picture* pic = hevc_dec_next_picture(decoder)) {
        out.pictures++;
        if (allocator && allocator->live.count(hevc_picture_plane(pic, 0, nullptr))) out.in_caller_planes++;
        for (int plane = 0; plane < 3; plane++) append_plane(&out.yuv, pic, plane);
      }
      if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return;
    }
    ADD_FAILURE() << "the decoder did not ask for input";
  };
  hevc_dec_push_data(decoder, stream.data(), int(stream.size()), 0, nullptr);
  drain();
  hevc_dec_push_end_of_stream(decoder);
  drain();
  hevc_dec_free(decoder);
  return out;
}

TEST(CallerPlanes, StrideEqualToTheWidthWithoutTailBytes) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not on PATH";
  // Still areas at the picture's bottom-right corner give integer motion
  // vectors whose blocks end at the plane's last sample.
  x265_stream::options o = x265_stream::with("--bframes 3 --ref 3 --wpp --ctu 32 --sao --keyint 12", 10, 416, 240);
  o.source = "mandelbrot";
  x265_stream::stream s(o);
  ASSERT_TRUE(s.ok()) << s.log();
  const std::vector<uint8_t> stream = s.bytes();
  const decoded reference = decode(stream, 0, nullptr);
  ASSERT_EQ(reference.pictures, 10);

  for (const int threads : {0, 4}) {
    guarded_allocator allocator;
    const decoded out = decode(stream, threads, &allocator);
    EXPECT_EQ(out.pictures, 10) << "-t " << threads;
    EXPECT_EQ(out.in_caller_planes, 10) << "-t " << threads;
    EXPECT_EQ(allocator.requests, 10) << "-t " << threads << ": one allocation per picture";
    EXPECT_TRUE(out.yuv == reference.yuv) << "-t " << threads;
    EXPECT_TRUE(allocator.live.empty()) << "-t " << threads;
  }
}

}  // namespace
