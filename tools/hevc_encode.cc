// hevc-encode: encodes raw 8-bit I420 to an H.265 Annex B byte stream. Every
// codec option is given as --NAME VALUE by the encoder's own option names and
// taken by the option itself, so the command line refuses exactly what the
// encoder refuses.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hevc/dsp.h"
#include "hevc/encoder/distortion.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

namespace {

struct options {
  const char* input = nullptr;
  const char* output = nullptr;
  const char* recon = nullptr;
  int width = 0, height = 0;
  long frames = -1;  // all
};

void usage() {
  std::fprintf(stderr,
               "usage: hevc-encode -i IN.yuv -s WxH [-n FRAMES] [-o OUT.h265] [--recon REC.yuv] "
               "[--OPTION VALUE]...\n"
               "codec options:\n");
}

void list_options(const option_table& table) {
  for (const option_base* option : table.options())
    std::fprintf(stderr, "  --%s %s (default %s)\n", option->full_name().c_str(), option->type_text().c_str(),
                 option->default_text().c_str());
}

// The codec option that a command-line word names: --NAME, or the option's
// short name (--qp) or short letter (-q).
option_base* find_codec_option(const option_table& table, const std::string& word) {
  if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
    if (option_base* option = table.find(word.substr(2))) return option;
    for (option_base* option : table.options())
      if (option->short_name && word.substr(2) == option->short_name) return option;
  } else if (word.size() == 2 && word[0] == '-') {
    for (option_base* option : table.options())
      if (option->short_letter && option->short_letter == word[1]) return option;
  }
  return nullptr;
}

bool parse_size(const char* text, int* width, int* height) {
  char tail = 0;
  return std::sscanf(text, "%dx%d%c", width, height, &tail) == 2 && *width > 0 && *height > 0;
}

// False with a message on stderr when the command line is not usable.
bool parse(int argc, char** argv, const option_table& table, options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "-i" && has_value) {
      o->input = argv[++i];
    } else if (arg == "-o" && has_value) {
      o->output = argv[++i];
    } else if (arg == "--recon" && has_value) {
      o->recon = argv[++i];
    } else if (arg == "-s" && has_value) {
      if (!parse_size(argv[++i], &o->width, &o->height)) {
        std::fprintf(stderr, "hevc-encode: -s wants WIDTHxHEIGHT, not %s\n", argv[i]);
        return false;
      }
    } else if (arg == "-n" && has_value) {
      char* end = nullptr;
      o->frames = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || end == argv[i] || o->frames < 0) {
        std::fprintf(stderr, "hevc-encode: -n wants a frame count, not %s\n", argv[i]);
        return false;
      }
    } else if (option_base* option = find_codec_option(table, arg)) {
      if (!has_value) {
        std::fprintf(stderr, "hevc-encode: %s needs a value %s\n", arg.c_str(), option->type_text().c_str());
        return false;
      }
      char* value[] = {argv[++i]};
      int count = 1;
      if (!option->take_from_args(value, &count, 0)) {
        std::fprintf(stderr, "hevc-encode: %s refuses %s; it takes %s\n", arg.c_str(), argv[i],
                     option->type_text().c_str());
        return false;
      }
    } else {
      std::fprintf(stderr, "hevc-encode: unknown option %s\n", arg.c_str());
      return false;
    }
  }
  if (!o->input || !o->width) {
    std::fprintf(stderr, "hevc-encode: -i and -s are needed\n");
    return false;
  }
  return true;
}

// The squared error of a w x h block a row at a time: a row's sum fits 32
// bits at any picture width.
uint64_t edge_ssd(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int w, int h) {
  uint64_t sum = 0;
  for (int y = 0; y < h; y++, a += stride_a, b += stride_b) sum += compute_ssd(a, stride_a, b, stride_b, w, 1);
  return sum;
}

// The squared error of two planes: square tiles through the encoder's SSD
// kernels, 32 x 32 and then smaller ones for the last rows, only what is left
// at the edges sample by sample.
uint64_t plane_ssd(const dsp_function_table& dsp, const uint8_t* a, int stride_a, const uint8_t* b, int stride_b,
                   int w, int h) {
  uint64_t sum = 0;
  int y = 0;
  for (int log2_size = 5; log2_size >= 2; log2_size--) {
    const int n = 1 << log2_size;
    for (; h - y >= n; y += n) {
      const uint8_t* const row_a = a + size_t(y) * stride_a;
      const uint8_t* const row_b = b + size_t(y) * stride_b;
      int x = 0;
      for (; w - x >= n; x += n) sum += dsp.ssd[log2_size - 2](row_a + x, stride_a, row_b + x, stride_b);
      sum += edge_ssd(row_a + x, stride_a, row_b + x, stride_b, w - x, n);
    }
  }
  return sum + edge_ssd(a + size_t(y) * stride_a, stride_a, b + size_t(y) * stride_b, stride_b, w, h - y);
}

// Writes the output of the encoder and sums the luma error of each picture.
class packet_sink {
 public:
  packet_sink(const dsp_function_table& dsp, std::FILE* stream, std::FILE* recon)
      : dsp_(dsp), stream_(stream), recon_(recon) {}

  bool take(encoder_context* encoder) {
    bool ok = true;
    while (encoded_packet* packet = hevc_enc_get_packet(encoder)) {
      static const uint8_t start_code[4] = {0, 0, 0, 1};
      bytes_ += 4 + size_t(packet->length);
      if (stream_)
        ok &= std::fwrite(start_code, 1, 4, stream_) == 4 &&
              std::fwrite(packet->data, 1, size_t(packet->length), stream_) == size_t(packet->length);
      if (packet->reconstruction) {
        ++frames_;
        if (packet->input) add_luma_error(packet->input, packet->reconstruction);
        if (recon_) ok &= write_picture(packet->reconstruction);
      }
      hevc_enc_free_packet(encoder, packet);
    }
    return ok;
  }

  long frames() const { return frames_; }
  size_t bytes() const { return bytes_; }
  // Luma PSNR over all pictures from the summed squared error.
  double psnr() const {
    if (!samples_) return 0;
    if (!squared_error_) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * double(samples_) / double(squared_error_));
  }

 private:
  void add_luma_error(const picture* input, const picture* recon) {
    int in_stride = 0, rec_stride = 0;
    const uint8_t* in = hevc_picture_plane(input, 0, &in_stride);
    const uint8_t* rec = hevc_picture_plane(recon, 0, &rec_stride);
    const int w = hevc_picture_width(recon, 0), h = hevc_picture_height(recon, 0);
    squared_error_ += plane_ssd(dsp_, in, in_stride, rec, rec_stride, w, h);
    samples_ += uint64_t(w) * h;
  }

  bool write_picture(const picture* pic) {
    for (int plane = 0; plane < 3; ++plane) {
      int stride = 0;
      const uint8_t* row = hevc_picture_plane(pic, plane, &stride);
      const int w = hevc_picture_width(pic, plane), h = hevc_picture_height(pic, plane);
      for (int y = 0; y < h; ++y, row += stride)
        if (std::fwrite(row, 1, size_t(w), recon_) != size_t(w)) return false;
    }
    return true;
  }

  const dsp_function_table& dsp_;
  std::FILE* stream_;
  std::FILE* recon_;
  long frames_ = 0;
  size_t bytes_ = 0;
  uint64_t squared_error_ = 0;
  uint64_t samples_ = 0;
};

// Reads one I420 frame into a new input picture, each row straight into its
// plane; null at the end of the input.
picture* read_frame(encoder_context* encoder, std::FILE* in, int width, int height) {
  const int next = std::fgetc(in);
  if (next == EOF) return nullptr;
  std::ungetc(next, in);
  picture* pic = hevc_enc_alloc_picture(encoder, width, height, 0, 0, nullptr);
  if (!pic) {
    std::fprintf(stderr, "hevc-encode: no picture of %dx%d\n", width, height);
    return nullptr;
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
    int stride = 0;
    uint8_t* row = hevc_picture_plane(pic, plane, &stride);
    for (int y = 0; y < h; ++y, row += stride)
      if (std::fread(row, 1, size_t(w), in) != size_t(w)) {
        std::fprintf(stderr, "hevc-encode: the input ends inside a frame\n");
        delete pic;
        return nullptr;
      }
  }
  return pic;
}

}  // namespace

int main(int argc, char** argv) {
  encoder_context* encoder = hevc_enc_new();
  if (!encoder) {
    std::fprintf(stderr, "hevc-encode: %s\n", hevc_error_text(HEVC_ERR_LIBRARY_INITIALIZATION_FAILED));
    return 1;
  }
  options o;
  if (!parse(argc, argv, encoder->options, &o)) {
    usage();
    list_options(encoder->options);
    hevc_enc_free(encoder);
    return 2;
  }
  std::FILE* in = std::fopen(o.input, "rb");
  std::FILE* out = o.output ? std::fopen(o.output, "wb") : nullptr;
  std::FILE* recon = o.recon ? std::fopen(o.recon, "wb") : nullptr;
  if (!in || (o.output && !out) || (o.recon && !recon)) {
    std::fprintf(stderr, "hevc-encode: cannot open %s\n", !in ? o.input : (o.output && !out) ? o.output : o.recon);
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    if (recon) std::fclose(recon);
    hevc_enc_free(encoder);
    return 1;
  }

  // What the choice options printed while taking their values comes before the summary.
  std::fflush(stdout);
  hevc_enc_start(encoder);
  packet_sink sink(encoder->dsp, out, recon);
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  for (long n = 0; ok && (o.frames < 0 || n < o.frames); ++n) {
    picture* pic = read_frame(encoder, in, o.width, o.height);
    if (!pic) break;
    int status = hevc_enc_push_picture(encoder, pic);
    if (status == HEVC_OK) status = hevc_enc_encode(encoder);
    if (status != HEVC_OK) {
      std::fprintf(stderr, "hevc-encode: %s (%d)\n", hevc_error_text(status), status);
      ok = false;
    }
    if (!sink.take(encoder)) {
      std::fprintf(stderr, "hevc-encode: cannot write the output\n");
      ok = false;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  hevc_enc_free(encoder);
  std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  if (recon && std::fclose(recon) != 0) ok = false;
  std::fprintf(stderr, "%ld frames, %.3f s, %.2f fps, %zu bytes, PSNR-Y %.3f dB\n", sink.frames(), seconds,
               seconds > 0 ? double(sink.frames()) / seconds : 0.0, sink.bytes(), sink.psnr());
  return ok ? 0 : 1;
}
