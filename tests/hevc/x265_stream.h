// Test helper: makes small H.265 streams with x265 from ffmpeg's lavfi
// sources in a private temporary directory, and runs ffmpeg/ffprobe on them.
#ifndef VORLAN_TESTS_HEVC_X265_STREAM_H
#define VORLAN_TESTS_HEVC_X265_STREAM_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace x265_stream {

inline bool tool_available(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline bool tools_available() {
  return tool_available("x265") && tool_available("ffmpeg") && tool_available("ffprobe");
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command and returns what it printed on stdout (stderr with 2>&1).
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  // Leaves *status untouched when the pipe cannot be opened, so callers preset it to a failure
  // value.
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // This is the wait status, not the bare exit code; zero still means a normal exit with code 0.
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return output;
}

struct options {
  int width = 64;
  int height = 64;
  int frames = 3;
  std::string source = "testsrc2";
  std::string x265;  // extra x265 options
};

// The frame count comes before the size, so a call that changes just the size has to give frames
// too.
inline options with(const char* x265, int frames = 3, int width = 64, int height = 64) {
  options o;
  o.x265 = x265;
  o.frames = frames;
  o.width = width;
  o.height = height;
  return o;
}

// Owns a temporary directory with one encoded stream; removes it on destruction.
class stream {
 public:
  // Generates raw video with ffmpeg, then encodes it with x265. An early return leaves ok_ false;
  // log_ holds the output of the encoder step alone, so it is empty when ffmpeg fails.
  explicit stream(const options& o) {
    // A writable array, as mkdtemp replaces the XXXXXX in place.
    char pattern[] = "/tmp/vorlan-x265-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    const std::string yuv = dir_ + "/in.yuv";
    path_ = dir_ + "/out.h265";
    int status = -1;
    run("timeout 60 ffmpeg -nostdin -v error -f lavfi -i " + o.source + "=size=" + size + ":rate=25 -frames:v " +
            std::to_string(o.frames) + " -pix_fmt yuv420p -f rawvideo -y " + yuv + " 2>&1",
        &status);
    if (status != 0) return;
    log_ = run("timeout 60 x265 --input " + yuv + " --input-res " + size +
                   " --fps 25 --log-level error --no-progress --frame-threads 1 --no-wpp --preset ultrafast " +
                   o.x265 + " -o " + path_ + " 2>&1",
               &status);
    ok_ = status == 0;
  }
  ~stream() {
    // dir_ is empty if mkdtemp failed, and then nothing is removed.
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // reads from it.
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  const std::string& log() const { return log_; }
  std::vector<uint8_t> bytes() const { return read_file(path_); }

 private:
  std::string dir_;
  std::string path_;
  std::string log_;
  bool ok_ = false;
};

}  // namespace x265_stream

#endif
