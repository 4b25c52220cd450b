// The encoder's streams and reconstructions stay byte for byte what they were
// when encoder_identity_table.txt was recorded, for every option set, size and
// picture-order structure of that table, and ffmpeg decodes every stream to
// exactly the reconstruction. Speed work must change neither.
//
// The content is made at test time by ffmpeg (lavfi sources with noise); the
// table also holds the MD5 of that content, so a different ffmpeg shows up as
// such and not as an encoder change.
//
// Regenerating the table (after a deliberate change of the streams): run the
// test binary directly, in one process,
//   VORLAN_ENCODER_IDENTITY_REGENERATE=NEW.txt build/bin/hevc_tests --gtest_filter='encoder_identity*'
// which writes the table with the MD5s of today's encoder to NEW.txt (comments
// and order kept) and checks nothing; then copy NEW.txt over the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "encoder_session.h"
#include "hevc/md5.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

const char kTablePath[] = VORLAN_SOURCE_DIR "/tests/hevc/encoder_identity_table.txt";

struct identity_row {
  std::string name;
  std::string tier;  // "quick" rows also run in unoptimised (sanitizer) builds
  int width = 0, height = 0, frames = 0;
  std::string source;
  std::string input_md5, stream_md5, recon_md5;
  encoder_settings settings;
  std::vector<std::string> option_words;  // as written, for regeneration
};

void PrintTo(const identity_row& row, std::ostream* os) { *os << row.name; }

struct identity_table {
  std::vector<std::string> lines;   // every line of the file, comments included
  std::vector<int> row_line;        // for each row, its line
  std::vector<identity_row> rows;
};

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Row: name tier WxH frames source input-md5 stream-md5 recon-md5 [option=value]...
// A value of digits only is an integer option, anything else a choice.
identity_table load_table() {
  identity_table table;
  std::ifstream in(kTablePath);
  std::string line;
  while (std::getline(in, line)) {
    table.lines.push_back(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    identity_row row;
    std::string size;
    words >> row.name >> row.tier >> size >> row.frames >> row.source >> row.input_md5 >> row.stream_md5 >>
        row.recon_md5;
    if (std::sscanf(size.c_str(), "%dx%d", &row.width, &row.height) != 2) continue;
    std::string word;
    while (words >> word) {
      row.option_words.push_back(word);
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
      if (all_digits(value))
        row.settings.ints.emplace_back(name, std::atoi(value.c_str()));
      else
        row.settings.choices.emplace_back(name, value);
    }
    table.row_line.push_back(int(table.lines.size()) - 1);
    table.rows.push_back(row);
  }
  return table;
}

identity_table& table() {
  static identity_table t = load_table();
  return t;
}

std::vector<identity_row> rows_to_run() {
  std::vector<identity_row> rows;
  for (const identity_row& row : table().rows) {
#ifndef NDEBUG
    if (row.tier != "quick") continue;
#endif
    rows.push_back(row);
  }
  return rows;
}

std::string md5_text(const std::vector<uint8_t>& bytes) {
  md5 m;
  m.add(bytes.data(), bytes.size());
  uint8_t digest[16];
  m.finish(digest);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

const char* regenerate_path() {
  const char* path = std::getenv("VORLAN_ENCODER_IDENTITY_REGENERATE");
  return path && *path ? path : nullptr;
}

std::string row_text(const identity_row& row) {
  std::string text = row.name + " " + row.tier + " " + std::to_string(row.width) + "x" +
                     std::to_string(row.height) + " " + std::to_string(row.frames) + " " + row.source + " " +
                     row.input_md5 + " " + row.stream_md5 + " " + row.recon_md5;
  for (const std::string& word : row.option_words) text += " " + word;
  return text;
}

// Writes the regenerated table once every row has run.
class regenerate_environment : public ::testing::Environment {
 public:
  void TearDown() override {
    const char* path = regenerate_path();
    if (!path) return;
    identity_table& t = table();
    for (size_t i = 0; i < t.rows.size(); i++) t.lines[size_t(t.row_line[i])] = row_text(t.rows[i]);
    std::ofstream out(path);
    for (const std::string& line : t.lines) out << line << "\n";
  }
};

[[maybe_unused]] const ::testing::Environment* const kRegenerate =
    ::testing::AddGlobalTestEnvironment(new regenerate_environment);

// A temporary directory of the test, with the content of each source, size and
// frame count made once.
class work_directory {
 public:
  work_directory() {
    char pattern[] = "/tmp/vorlan-identity-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~work_directory() {
    if (!path_.empty()) x265_stream::run("rm -rf " + path_);
  }
  const std::string& path() const { return path_; }

  // Raw I420 frames of a lavfi source with temporal noise, or empty.
  const std::vector<uint8_t>& content(const identity_row& row) {
    const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
    const std::string key = row.source + "-" + size + "-" + std::to_string(row.frames);
    auto found = contents_.find(key);
    if (found != contents_.end()) return found->second;
    const std::string file = path_ + "/" + key + ".yuv";
    int status = -1;
    x265_stream::run("timeout 60 ffmpeg -nostdin -v error -f lavfi -i " + row.source + "=size=" + size +
                         ":rate=25 -vf noise=alls=10:allf=t -frames:v " + std::to_string(row.frames) +
                         " -pix_fmt yuv420p -f rawvideo -y " + file + " 2>&1",
                     &status);
    std::vector<uint8_t> bytes;
    if (status == 0) bytes = x265_stream::read_file(file);
    return contents_[key] = bytes;
  }

 private:
  std::string path_;
  std::map<std::string, std::vector<uint8_t>> contents_;
};

work_directory& work() {
  static work_directory w;
  return w;
}

class encoder_identity : public ::testing::TestWithParam<identity_row> {};

TEST_P(encoder_identity, stream_and_reconstruction_unchanged_and_ffmpeg_decodes_the_reconstruction) {
  if (!x265_stream::tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not on PATH";
  const identity_row& row = GetParam();
  ASSERT_FALSE(work().path().empty());
  const std::vector<uint8_t>& frames = work().content(row);
  const size_t frame_size =
      size_t(row.width) * row.height + 2 * size_t((row.width + 1) / 2) * ((row.height + 1) / 2);
  ASSERT_EQ(frames.size(), frame_size * size_t(row.frames)) << "ffmpeg made no content";

  const encoder_output out = encode_frames(row.settings, frames, row.width, row.height);
  ASSERT_TRUE(out.settings_accepted);
  ASSERT_FALSE(out.stream.empty());
  const std::string stream_md5 = md5_text(out.stream), recon_md5 = md5_text(out.reconstruction);

  if (regenerate_path()) {
    identity_table& t = table();
    for (identity_row& stored : t.rows)
      if (stored.name == row.name) {
        stored.input_md5 = md5_text(frames);
        stored.stream_md5 = stream_md5;
        stored.recon_md5 = recon_md5;
      }
    return;
  }

  ASSERT_EQ(md5_text(frames), row.input_md5) << "ffmpeg made other content than when the table was recorded";
  EXPECT_EQ(stream_md5, row.stream_md5) << "the stream changed";
  EXPECT_EQ(recon_md5, row.recon_md5) << "the reconstruction changed";

  const std::string stream_file = work().path() + "/" + row.name + ".h265";
  const std::string decoded_file = work().path() + "/" + row.name + ".yuv";
  {
    std::FILE* f = std::fopen(stream_file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(out.stream.data(), 1, out.stream.size(), f);
    std::fclose(f);
  }
  int status = -1;
  const std::string log = x265_stream::run("timeout 60 ffmpeg -nostdin -v warning -i " + stream_file +
                                               " -f rawvideo -pix_fmt yuv420p -y " + decoded_file + " 2>&1",
                                           &status);
  EXPECT_EQ(status, 0) << log;
  EXPECT_EQ(log, "") << "ffmpeg has nothing to warn about";
  EXPECT_TRUE(x265_stream::read_file(decoded_file) == out.reconstruction)
      << "ffmpeg's pictures differ from the reconstruction";
  std::remove(stream_file.c_str());
  std::remove(decoded_file.c_str());
}

INSTANTIATE_TEST_SUITE_P(table, encoder_identity, ::testing::ValuesIn(rows_to_run()),
                         [](const ::testing::TestParamInfo<identity_row>& row) { return row.param.name; });

}  // namespace
