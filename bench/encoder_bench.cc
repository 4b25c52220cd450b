// Encoder speed and quality: frames per second, bytes per frame and luma PSNR
// for the real-time wrapper's options and for the defaults, on a synthetic
// moving 352x288 picture; x265 ultrafast on the same frames for comparison
// when it is installed.
//   encoder-bench [frames, default 10]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hevc/hevc.h"

namespace {

// Runs the encoder in process once per option set, then x265 as a separate program. For each
// frame, run() generates samples, copies them into a picture obtained from the encoder, pushes and
// encodes it, and drains the packets, comparing each reconstruction with the frame still in
// memory. That comparison relies on the packets belonging to the frame just pushed. Only pushing
// and encoding are timed, whereas the x265 time also covers process start and file access.
constexpr int kWidth = 352, kHeight = 288;

// Options are applied by name before the encoder starts; empty lists leave its defaults in place.
struct option_set {
  const char* name;
  std::vector<std::pair<const char*, int>> ints;
  std::vector<std::pair<const char*, const char*>> choices;
};

// A gradient with moving bars and texture: smooth areas, edges and motion.
void fill_frame(std::vector<uint8_t>* frame, int t) {
  frame->resize(size_t(kWidth) * kHeight * 3 / 2);
  uint8_t* y = frame->data();
  for (int j = 0; j < kHeight; j++)
    for (int i = 0; i < kWidth; i++) {
      // Bars are 24 samples wide, and adding 3 * t moves them 3 samples to the left per frame.
      const int bar = ((i + 3 * t) / 24) & 1;
      y[j * kWidth + i] = uint8_t((i + j) / 3 + bar * 60 + ((i * j + t) % 7) * 2);
    }
  // Chroma takes 144 rows of 352 bytes, the same amount as two 176x144 planes, and its values stay
  // between 112 and 143.
  uint8_t* c = y + kWidth * kHeight;
  for (int j = 0; j < kHeight / 2; j++)
    for (int i = 0; i < kWidth; i++) c[j * kWidth + i] = uint8_t(128 + ((i + t) % 32) - 16);
}

// A zero error would divide by zero, so an exact match reports 99 dB. A mean squared error of 1
// gives 10 * log10(65025), about 48.1 dB.
double psnr(double sse, double samples) { return sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / sse); }

void run(const option_set& set, int frames) {
  encoder_context* enc = hevc_enc_new();
  for (const auto& o : set.ints) hevc_enc_set_param_int(enc, o.first, o.second);
  for (const auto& o : set.choices) hevc_enc_set_param_choice(enc, o.first, o.second);
  hevc_enc_start(enc);
  std::vector<uint8_t> frame;
  size_t bytes = 0;
  double sse = 0, seconds = 0;
  for (int t = 0; t < frames; t++) {
    fill_frame(&frame, t);
    picture* pic = hevc_enc_alloc_picture(enc, kWidth, kHeight, 0, t, nullptr);
    const uint8_t* src = frame.data();
    // The source planes are packed without gaps while the picture has its own stride, so rows are
    // copied one by one and src moves on by exactly w * h.
    for (int p = 0; p < 3; p++) {
      int stride = 0;
      uint8_t* dst = hevc_picture_plane(pic, p, &stride);
      const int w = hevc_picture_width(pic, p), h = hevc_picture_height(pic, p);
      for (int j = 0; j < h; j++) std::memcpy(dst + size_t(j) * stride, src + size_t(j) * w, size_t(w));
      src += size_t(w) * h;
    }
    const auto start = std::chrono::steady_clock::now();
    hevc_enc_push_picture(enc, pic);
    hevc_enc_encode(enc);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Packets are drained until none is left, and each is freed only after its reconstruction has
    // been read.
    while (encoded_packet* p = hevc_enc_get_packet(enc)) {
      bytes += size_t(p->length);
      if (p->reconstruction) {
        int stride = 0;
        const uint8_t* rec = hevc_picture_plane(p->reconstruction, 0, &stride);
        for (int j = 0; j < kHeight; j++)
          for (int i = 0; i < kWidth; i++) {
            const int d = rec[j * stride + i] - frame[size_t(j) * kWidth + i];
            sse += d * d;
          }
      }
      hevc_enc_free_packet(enc, p);
    }
  }
  hevc_enc_free(enc);
  std::printf("%-22s %7.2f frames/s %9.0f bytes/frame  Y-PSNR %.2f dB\n", set.name, frames / seconds,
              double(bytes) / frames, psnr(sse, double(frames) * kWidth * kHeight));
}

void run_x265(int frames) {
  // A missing x265 is no error; the comparison line is just left out.
  if (std::system("command -v x265 >/dev/null 2>&1") != 0) return;
  char dir[] = "/tmp/vorlan-encoder-bench-XXXXXX";
  // mkdtemp replaces the Xs in place, which is why dir is a writable array and not a pointer to a
  // literal.
  if (!mkdtemp(dir)) return;
  const std::string yuv = std::string(dir) + "/in.yuv", out = std::string(dir) + "/out.h265";
  std::FILE* f = std::fopen(yuv.c_str(), "wb");
  if (!f) return;
  std::vector<uint8_t> frame;
  for (int t = 0; t < frames; t++) {
    fill_frame(&frame, t);
    // x265 reads planar 4:2:0 with half-width chroma rows.
    std::fwrite(frame.data(), 1, size_t(kWidth) * kHeight, f);
    // Both chroma planes receive the left 176 bytes of each 352-byte row, so they are identical.
    for (int p = 0; p < 2; p++)
      for (int j = 0; j < kHeight / 2; j++)
        std::fwrite(frame.data() + size_t(kWidth) * kHeight + size_t(j) * kWidth, 1, kWidth / 2, f);
  }
  // Closing flushes the buffered samples, which must be on disk before x265 opens the file.
  std::fclose(f);
  // Frame threads, wavefronts and thread pools are limited or switched off, so the speed does not
  // come from extra cores.
  const std::string command = "x265 --input " + yuv + " --input-res 352x288 --fps 30 --preset ultrafast --qp 27 "
                              "--frame-threads 1 --no-wpp --pools none --log-level error --no-progress -o " + out;
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) == 0) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* o = std::fopen(out.c_str(), "rb");
    long size = 0;
    if (o) {
      // The position at the end of the file is its size; if the output cannot be opened, size
      // stays 0.
      std::fseek(o, 0, SEEK_END);
      size = std::ftell(o);
      std::fclose(o);
    }
    std::printf("%-22s %7.2f frames/s %9.0f bytes/frame  (process start included)\n", "x265 ultrafast qp27",
                frames / seconds, double(size) / frames);
  }
  // This also runs when x265 fails, so the directory and the large raw input do not stay behind.
  std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const option_set sets[] = {
      {"real-time options",
       {{"min-cb-size", 8}, {"max-cb-size", 16}, {"min-tb-size", 8}, {"max-tb-size", 16}},
       {{"TB-IntraPredMode", "min-residual"},
        {"TB-IntraPredMode-subset", "DC"},
        {"IntraPredMode-MinResidual-estimator", "ssd"},
        {"CB-IntraPartMode", "fixed"},
        {"CB-IntraPartMode-Fixed-partMode", "2Nx2N"},
        {"TB-Split-BruteForce-ZeroBlockPrune", "all"}}},
      {"defaults", {}, {}},
  };
  for (const option_set& set : sets) run(set, frames);
  run_x265(frames);
  return 0;
}
