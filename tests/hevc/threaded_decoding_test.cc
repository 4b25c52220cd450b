// Decoding on the worker pool against decoding on the calling thread: x265
// streams made at test time must decode to the same bytes at every thread
// count, and damaged ones must decode to the end without hanging.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "x265_stream.h"

namespace {

const int kThreadCounts[] = {1, 2, 4, 8, 32};

struct stream_case {
  const char* name;
  const char* source;
  int width, height, frames;
  const char* x265;
};

// Wavefront streams of several CTB sizes and shapes, with and without the
// in-loop filters, and one stream without wavefronts (decoded on the calling
// thread even with workers).
const stream_case kStreams[] = {
    {"intra_wpp_ctu16", "testsrc2", 128, 96, 3, "--keyint 1 --wpp --ctu 16"},
    {"wpp_b_frames", "mandelbrot", 160, 128, 6, "--wpp --ctu 16 --bframes 3 --ref 3"},
    {"wpp_slices", "testsrc2", 192, 128, 4, "--wpp --ctu 16 --slices 3 --bframes 2"},
    {"wpp_ctu32_cif", "mandelbrot", 352, 288, 4, "--wpp --ctu 32 --bframes 2 --preset medium"},
    {"wpp_ctu64_partial", "testsrc2", 200, 136, 3, "--wpp --ctu 64 --no-sao"},
    {"wpp_one_ctb_wide", "testsrc2", 16, 96, 3, "--wpp --ctu 16"},
    {"wpp_no_filters", "mandelbrot", 128, 64, 3, "--wpp --ctu 16 --no-deblock --no-sao"},
    {"no_wpp", "testsrc2", 128, 96, 3, "--ctu 16 --bframes 2"},
};

std::string decoder_binary() { return std::string(VORLAN_BIN_DIR) + "/hevc-decode"; }

struct decode_run {
  int exit_code = -1;  // -1: killed by a signal
  bool timed_out = false;
  std::string output;  // what the decoder printed
};

// Every run has a time limit: a decoder that hangs on a stream fails the test
// instead of stalling it.
decode_run decode(const std::string& input, int threads, const std::string& yuv) {
  int status = 0;
  decode_run run;
  run.output = x265_stream::run("timeout -s KILL 60 " + decoder_binary() + " -t " + std::to_string(threads) +
                                    " -o " + yuv + " " + input + " 2>&1",
                                &status);
  if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
    run.timed_out = run.exit_code == 124 || run.exit_code == 137;
  } else {
    run.timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  return run;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ThreadedDecoding : public ::testing::TestWithParam<stream_case> {};

TEST_P(ThreadedDecoding, SameOutputAtEveryThreadCount) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const stream_case& c = GetParam();
  x265_stream::options o;
  o.source = c.source;
  o.width = c.width;
  o.height = c.height;
  o.frames = c.frames;
  o.x265 = c.x265;
  x265_stream::stream s(o);
  ASSERT_TRUE(s.ok()) << s.log();

  const std::string sequential_yuv = s.path() + ".t0.yuv";
  const decode_run sequential = decode(s.path(), 0, sequential_yuv);
  ASSERT_EQ(sequential.exit_code, 0) << sequential.output;
  const std::vector<uint8_t> expected = x265_stream::read_file(sequential_yuv);
  ASSERT_FALSE(expected.empty());

  for (int threads : kThreadCounts) {
    const std::string yuv = s.path() + ".t" + std::to_string(threads) + ".yuv";
    const decode_run run = decode(s.path(), threads, yuv);
    EXPECT_FALSE(run.timed_out) << "-t " << threads;
    EXPECT_EQ(run.exit_code, 0) << "-t " << threads << "\n" << run.output;
    EXPECT_TRUE(x265_stream::read_file(yuv) == expected) << "output differs at -t " << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ThreadedDecoding, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<stream_case>& p) { return p.param.name; });

// Byte offsets of the NAL units of an Annex B stream (each at its first header
// byte) and their types.
struct nal_span {
  size_t begin, end;
  int type;
};

std::vector<nal_span> split_nal_units(const std::vector<uint8_t>& bytes) {
  std::vector<nal_span> units;
  for (size_t i = 0; i + 3 <= bytes.size(); i++) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      if (!units.empty()) units.back().end = i;
      if (i + 3 < bytes.size()) units.push_back({i + 3, bytes.size(), (bytes[i + 3] >> 1) & 0x3f});
      i += 2;
    }
  }
  return units;
}

bool is_slice(const nal_span& n) { return n.type < 32; }

// Ways to damage a stream; each keeps the parameter sets so that decoding has
// something to work on.
enum class damage {
  drop_slices,
  drop_first_segments,
  flip_bytes,
  truncate_slices,
  saturate_substreams,
  ffmpeg_drop_trail_r
};

std::vector<uint8_t> damaged(const std::vector<uint8_t>& bytes, damage kind, unsigned seed) {
  std::vector<nal_span> units = split_nal_units(bytes);
  std::vector<uint8_t> out;
  std::mt19937 random(seed);
  int slice_number = 0;
  for (const nal_span& n : units) {
    std::vector<uint8_t> unit(bytes.begin() + long(n.begin), bytes.begin() + long(n.end));
    if (is_slice(n)) {
      slice_number++;
      if (kind == damage::drop_slices && slice_number % 3 == 2) continue;
      // The pictures' later segments arrive without the first one: they must
      // not be decoded into the picture before, which may be filtered already.
      const bool first_segment = unit.size() > 2 && (unit[2] & 0x80);
      if (kind == damage::drop_first_segments && first_segment && slice_number % 2 == 0) continue;
      if (kind == damage::flip_bytes && unit.size() > 8)
        for (size_t k = 0; k < 1 + unit.size() / 200; k++)
          unit[4 + random() % (unit.size() - 4)] ^= uint8_t(1 + random() % 255);
      if (kind == damage::truncate_slices && slice_number % 2 == 0) unit.resize(2 + unit.size() / 3);
      // All-ones data makes the arithmetic decoder read end_of_slice_segment_flag
      // 1 at once: the substreams that start in this range end inside their
      // rows, and the rows below, whose own bytes are intact, must not wait for
      // the rest.
      if (kind == damage::saturate_substreams)
        std::fill(unit.begin() + long(unit.size() / 2), unit.begin() + long(unit.size() * 3 / 4), 0xff);
    }
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

struct damage_case {
  const char* name;
  damage kind;
  unsigned seed;
  const char* x265;
};

// Multi-slice wavefront pictures, so that lost and broken segments leave CTB
// rows that row tasks of later segments would wait on.
const char kFourSlices[] = "--wpp --ctu 16 --slices 4 --bframes 2 --keyint 4";
// Access unit delimiters tell that a picture has ended before the next one's
// first segment arrives, so that its in-loop filters run behind its last
// segment, and the next picture's later segments find it filtered.
const char kFourSlicesWithDelimiters[] = "--wpp --ctu 16 --slices 4 --bframes 2 --keyint 4 --aud";
// One segment per picture: the in-loop filter rows run behind its row tasks,
// which then stop early or start without contexts while the filters wait.
const char kOneSlice[] = "--wpp --ctu 16 --bframes 2 --keyint 4";
// One segment per picture without wavefronts: each picture decodes as one task
// while the pictures before it are still decoded and filtered, and predicts
// from rows of theirs that damage may leave undecoded.
const char kOneSliceNoWpp[] = "--no-wpp --ctu 16 --bframes 2 --keyint 8";

const damage_case kDamage[] = {
    {"drop_every_third_slice", damage::drop_slices, 0, kFourSlices},
    {"drop_first_segments", damage::drop_first_segments, 0, kFourSlicesWithDelimiters},
    {"flip_bytes_a", damage::flip_bytes, 1, kFourSlices},
    {"flip_bytes_b", damage::flip_bytes, 2, kFourSlices},
    {"flip_bytes_c", damage::flip_bytes, 3, kFourSlices},
    {"truncate_slices", damage::truncate_slices, 0, kFourSlices},
    {"saturate_substreams", damage::saturate_substreams, 0, kFourSlices},
    {"ffmpeg_drop_trail_r", damage::ffmpeg_drop_trail_r, 0, kFourSlices},
    {"last_segment_flip_bytes", damage::flip_bytes, 4, kOneSlice},
    {"one_segment_truncated", damage::truncate_slices, 0, kOneSlice},
    {"last_segment_saturated", damage::saturate_substreams, 0, kOneSlice},
    {"overlapping_drop_slices", damage::drop_slices, 0, kOneSliceNoWpp},
    {"overlapping_flip_bytes", damage::flip_bytes, 5, kOneSliceNoWpp},
    {"overlapping_truncated", damage::truncate_slices, 0, kOneSliceNoWpp},
    {"overlapping_saturated", damage::saturate_substreams, 0, kOneSliceNoWpp},
};

class DamagedThreadedDecoding : public ::testing::TestWithParam<damage_case> {};

TEST_P(DamagedThreadedDecoding, DecodesToTheEndAtEveryThreadCount) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265/ffmpeg not installed";
  const damage_case& c = GetParam();
  x265_stream::options o;
  o.source = "mandelbrot";
  o.width = 192;
  o.height = 128;
  o.frames = 8;
  o.x265 = c.x265;
  x265_stream::stream s(o);
  ASSERT_TRUE(s.ok()) << s.log();

  const std::string input = s.path() + ".damaged.h265";
  if (c.kind == damage::ffmpeg_drop_trail_r) {
    int status = -1;
    const std::string log =
        x265_stream::run("timeout 60 ffmpeg -nostdin -v error -i " + s.path() +
                             " -c:v copy -bsf:v filter_units=remove_types=1 -f hevc -y " + input + " 2>&1",
                         &status);
    ASSERT_EQ(status, 0) << log;
  } else {
    write_file(input, damaged(s.bytes(), c.kind, c.seed));
  }

  for (int threads : {0, 1, 2, 4, 8, 32}) {
    const decode_run run = decode(input, threads, input + ".yuv");
    EXPECT_FALSE(run.timed_out) << "hangs at -t " << threads;
    EXPECT_GE(run.exit_code, 0) << "crashes at -t " << threads << "\n" << run.output;
    EXPECT_LE(run.exit_code, 1) << "-t " << threads << "\n" << run.output;
    EXPECT_NE(run.output.find(" frames, "), std::string::npos) << "-t " << threads << "\n" << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedThreadedDecoding, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<damage_case>& p) { return p.param.name; });

}  // namespace
