// hevc-decode: decodes an H.265 byte stream to raw 8-bit I420, cropped to the
// conformance window, in output order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hevc/hevc.h"

namespace {

// The byte count of a chunk is cast to int when it is pushed, so this size has to stay within int
// range.
constexpr int kChunkBytes = 64 * 1024;

struct options {
  const char* input = nullptr;
  const char* output = nullptr;
  int threads = 0;
  bool check_hash = false;
  bool no_deblock = false;
  bool no_sao = false;
  bool quiet = false;
};

void usage() {
  std::fprintf(stderr,
               "usage: hevc-decode INPUT.h265 [-o OUTPUT.yuv] [-t THREADS] [--check-hash] [--no-deblock] "
               "[--no-sao] [-q]\n");
}

// An option that needs a value but comes last fails its i + 1 test, falls through to the final
// branch and is refused, as is a second input name.
bool parse(int argc, char** argv, options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      o->output = argv[++i];
    } else if (arg == "-t" && i + 1 < argc) {
      char* end = nullptr;
      o->threads = static_cast<int>(std::strtol(argv[++i], &end, 10));
      // strtol stops at the first character it cannot use: "4x" leaves end at 'x' and is refused,
      // while "4" leaves it at the terminator.
      if (*end != '\0' || o->threads < 0) return false;
    } else if (arg == "--check-hash") {
      o->check_hash = true;
    } else if (arg == "--no-deblock") {
      o->no_deblock = true;
    } else if (arg == "--no-sao") {
      o->no_sao = true;
    } else if (arg == "-q") {
      o->quiet = true;
    } else if (arg[0] != '-' && !o->input) {
      o->input = argv[i];
    } else {
      return false;
    }
  }
  return o->input != nullptr;
}

// A plane whose rows follow each other without padding goes out in one write,
// which stdio hands to the system straight from the picture; other planes go
// row by row through the stream's buffer.
bool write_picture(std::FILE* out, const picture* pic) {
  for (int plane = 0; plane < 3; ++plane) {
    int stride = 0;
    const uint8_t* row = hevc_picture_plane(pic, plane, &stride);
    const int width = hevc_picture_width(pic, plane);
    const int height = hevc_picture_height(pic, plane);
    if (stride == width) {
      const size_t bytes = size_t(width) * size_t(height);
      if (std::fwrite(row, 1, bytes, out) != bytes) return false;
      continue;
    }
    for (int y = 0; y < height; ++y, row += stride) {
      if (std::fwrite(row, 1, width, out) != static_cast<size_t>(width)) return false;
    }
  }
  return true;
}

// Borrows the decoder and the file; main frees and closes them. One session spans the whole
// stream, so the frame count and the failure flag add up over every run() call.
class decode_session {
 public:
  decode_session(decoder_context* decoder, std::FILE* out) : decoder_(decoder), out_(out) {}

  // Decodes until the decoder asks for input; false after a failed frame.
  bool run() {
    for (;;) {
      int more = 0;
      const int status = hevc_dec_decode(decoder_, &more);
      // Pictures are taken before the status is looked at, so those already finished are written
      // even when this step reports an error, and a full image buffer has been drained by the time
      // the loop tries again.
      if (!take_pictures()) return false;
      if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return true;
      if (status == HEVC_ERR_IMAGE_BUFFER_FULL) continue;
      if (status != HEVC_OK) {
        std::fprintf(stderr, "hevc-decode: %s (%d)\n", hevc_error_text(status), status);
        // Codes that hevc_is_ok accepts are only printed. Others are remembered here while the
        // loop goes on, so later pictures can still come out; run() itself returns false only when
        // writing fails.
        if (!hevc_is_ok(status)) failed_ = true;
      }
    }
  }

  int frames() const { return frames_; }
  bool failed() const { return failed_; }

 private:
  bool take_pictures() {
    while (const picture* pic = hevc_dec_next_picture(decoder_)) {
      // Counted before the write and also without an output file, so a run without -o still
      // reports its frames.
      ++frames_;
      if (out_ && !write_picture(out_, pic)) {
        std::fprintf(stderr, "hevc-decode: cannot write the output\n");
        return false;
      }
    }
    return true;
  }

  decoder_context* decoder_;
  std::FILE* out_;
  int frames_ = 0;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, &o)) {
    usage();
    return 2;
  }
  std::FILE* in = std::fopen(o.input, "rb");
  if (!in) {
    std::fprintf(stderr, "hevc-decode: cannot open %s\n", o.input);
    return 1;
  }
  std::FILE* out = nullptr;
  // The file is opened inside the condition only when -o was given; otherwise out stays null and
  // pictures are decoded but not written.
  if (o.output && !(out = std::fopen(o.output, "wb"))) {
    std::fprintf(stderr, "hevc-decode: cannot create %s\n", o.output);
    std::fclose(in);
    return 1;
  }

  decoder_context* decoder = hevc_dec_new();
  if (!decoder) {
    std::fprintf(stderr, "hevc-decode: %s\n", hevc_error_text(HEVC_ERR_LIBRARY_INITIALIZATION_FAILED));
    return 1;
  }
  hevc_dec_set_param_bool(decoder, HEVC_PARAM_CHECK_PICTURE_HASH, o.check_hash);
  hevc_dec_set_param_bool(decoder, HEVC_PARAM_DISABLE_DEBLOCKING, o.no_deblock);
  hevc_dec_set_param_bool(decoder, HEVC_PARAM_DISABLE_SAO, o.no_sao);
  // A failed start is reported but does not end the program. With 0, the default, no threads are
  // requested.
  if (o.threads > 0 && hevc_dec_start_threads(decoder, o.threads) != HEVC_OK) {
    std::fprintf(stderr, "hevc-decode: %s\n", hevc_error_text(HEVC_ERR_CANNOT_START_THREADPOOL));
  }

  const auto start = std::chrono::steady_clock::now();
  decode_session session(decoder, out);
  std::vector<uint8_t> chunk(kChunkBytes);
  bool ok = true;
  size_t n;
  while (ok && (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
    // run() follows only an accepted push and returns true once the decoder wants more data, which
    // is when the next chunk is read.
    ok = hevc_dec_push_data(decoder, chunk.data(), static_cast<int>(n), 0, nullptr) == HEVC_OK && session.run();
  }
  if (ok) {
    // Pictures held back for output order come out in the run() after this call.
    hevc_dec_push_end_of_stream(decoder);
    ok = session.run();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  hevc_dec_free(decoder);
  std::fclose(in);
  // fclose flushes what stdio still buffers, so a full disk may show up only here.
  if (out && std::fclose(out) != 0) ok = false;
  if (!o.quiet) {
    std::fprintf(stderr, "%d frames, %.3f s, %.1f fps\n", session.frames(), seconds,
                 seconds > 0 ? session.frames() / seconds : 0.0);
  }
  // ok covers refused pushes and failed writes; failed() adds decoding errors that did not stop
  // the loop.
  return ok && !session.failed() ? 0 : 1;
}
