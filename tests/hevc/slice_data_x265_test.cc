// Parse-only run over the conformance matrix: the slice data of every x265
// stream are decoded without prediction, and every slice segment must end
// with end_of_slice_segment_flag = 1 exactly on the CTB before the next
// segment (or on the picture's last CTB), with every end_of_subset_one_bit 1.
// This checks context tables and binarisations independently of prediction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/decoder_context.h"
#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/nal_parser.h"
#include "hevc/picture.h"
#include "hevc/slice_data.h"
#include "hevc/slice_header.h"
#include "hevc/thread_context.h"
#include "x265_stream.h"

using namespace vorlan::hevc;

namespace {

// One row of the matrix. The table's columns are tier, name, source, size, frames and options; the
// tier only filters rows and is not kept.
struct matrix_entry {
  std::string name, source, size, options;
  int frames;
};

// Strips spaces and tabs at both ends; a string of nothing else gives "".
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The conformance harness's own table, next to this file's folder.
std::vector<matrix_entry> load_matrix() {
  // The table is found through the path the compiler recorded for this source, so the source tree
  // has to be reachable under that path at run time. If the table can't be opened, the loop reads
  // no line and the list is empty.
  std::string path = __FILE__;
  path = path.substr(0, path.rfind('/')) + "/../conformance/matrix.txt";
  const char* tier = std::getenv("VORLAN_CONFORMANCE");
  const bool large = tier && std::string(tier) == "large";
  std::vector<matrix_entry> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    std::vector<std::string> cols;
    for (size_t start = 0;;) {
      const size_t bar = line.find('|', start);
      // In the last column bar is npos; npos - start is still larger than what is left of the
      // line, so substr() stops at its end.
      cols.push_back(trim(line.substr(start, bar - start)));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    // Rows without exactly six columns are dropped silently, and "large" rows count only when
    // VORLAN_CONFORMANCE is "large".
    if (cols.size() != 6 || (cols[0] == "large" && !large)) continue;
    entries.push_back({cols[1], cols[2], cols[3], cols[5], std::atoi(cols[4].c_str())});
  }
  return entries;
}

class slice_data_x265_test : public ::testing::TestWithParam<matrix_entry> {
 protected:
  // The scan and context tables.
  static void SetUpTestSuite() { ASSERT_EQ(hevc_lib_init(), 0); }
  static void TearDownTestSuite() { hevc_lib_free(); }
};

// Decodes the slice data of each segment with the decoder's own headers and
// checks where each segment ended.
class parse_only_decoder {
 public:
  // Parameter sets go through the context's own decoder, other NAL types from 32 up are dropped,
  // and slice segments are set up and parsed here. A failed ASSERT leaves only this method, so the
  // caller has to check for it.
  void nal(std::unique_ptr<nal_unit> unit) {
    bit_reader reader;
    reader.init(unit->data.get(), unit->size);
    nal_header header;
    header.read(reader);
    // Set before the header is read, because the slice header syntax depends on the NAL type and
    // read() takes it from the context.
    ctx_.nal_unit_type = header.nal_unit_type;
    ctx_.is_idr = is_idr(header.nal_unit_type);
    ctx_.is_irap = is_irap(header.nal_unit_type);
    if (header.nal_unit_type >= NAL_VPS && header.nal_unit_type <= NAL_PPS) {
      // The reader points into the unit's data, so it must not be used after this move.
      ctx_.decode_nal(std::move(unit));
      return;
    }
    if (header.nal_unit_type >= 32) return;

    auto shdr = std::make_unique<slice_segment_header>();
    bool go_on = false;
    shdr->read(reader, ctx_, &go_on);
    ASSERT_TRUE(go_on) << "slice header refused";
    const pic_parameter_set& pps_in = ctx_.pps_table[shdr->slice_pic_parameter_set_id];
    if (shdr->first_slice_segment_in_pic_flag) start_picture(pps_in);
    // A dependent segment belongs to the slice of the last independent one. With segments at 0, 10
    // (dependent) and 20, SliceAddrRs is 0, 0 and 20.
    shdr->SliceAddrRs = shdr->dependent_slice_segment_flag ? SliceAddrRs_ : shdr->slice_segment_address;
    SliceAddrRs_ = shdr->SliceAddrRs;
    // A following dependent segment takes its fields from this copy. It is made before the entry
    // points are changed and the header is moved away below.
    ctx_.previous_header = *shdr;
    ctx_.previous_header_valid = true;

    // The picture's own PPS is used from here on: start_picture() computed its address tables
    // against the picture's SPS.
    const pic_parameter_set& pps = unit_->pps;
    const int start_ts = pps.CtbAddrRsToTs[size_t(shdr->slice_segment_address)];
    // Both are tile-scan addresses. If the last segment stopped at 40, this one must start at 40;
    // an end flag decoded too early or too late shows up as a gap or an overlap.
    EXPECT_EQ(start_ts, end_ts_) << "segment " << segments_ << " does not start where the last ended";

    // The header is followed by a one bit and then zeros up to the byte boundary, where the CABAC
    // data begin.
    reader.skip_bits(1);
    reader.prepare_for_cabac();
    const int header_length = int(reader.data - unit->data.get());
    // Coded entry points count the emulation prevention bytes, which the unit's data no longer
    // hold. An offset of 300 with two bytes removed before it becomes 298.
    for (int& offset : shdr->entry_point_offset) offset -= unit->removed_bytes_before(offset, header_length);
    shdr->header_index = int(unit_->headers.size());
    // Only the pointer changes owner in the push_back() below, so this reference stays valid.
    slice_segment_header& h = *shdr;
    unit_->headers.push_back(std::move(shdr));

    auto tctx = std::make_unique<thread_context>();
    tctx->img = unit_->pic;
    tctx->imgunit = unit_.get();
    tctx->shdr = &h;
    tctx->sps = &unit_->sps;
    tctx->pps = &pps;
    tctx->dsp = &ctx_.dsp;
    tctx->errors = &ctx_.errors;
    tctx->wpp_storage = unit_->wpp_storage.data();
    tctx->CtbAddrInTS = start_ts;
    tctx->last_QpY = h.SliceQpY;
    cabac_decoder_init(&tctx->cabac, unit->data.get() + header_length, unit->size - header_length);
    read_slice_segment_data(tctx.get());
    // The address where parsing stopped is what the next segment, or finish(), is checked against.
    end_ts_ = tctx->CtbAddrInTS;
    segments_++;
    // The message is evaluated only on failure, so warning(0) is asked for only when the count is
    // not 0.
    EXPECT_EQ(ctx_.errors.count(), 0) << "first warning " << ctx_.errors.warning(0);
  }

  // Checks that the current picture was covered to its last CTB. start_picture() calls it for the
  // picture before; the test calls it once more for the last one, which has no successor.
  void finish() {
    if (!unit_) return;
    EXPECT_EQ(end_ts_, unit_->sps.PicSizeInCtbsY) << "picture " << pictures_;
  }
  int segments() const { return segments_; }

 private:
  void start_picture(const pic_parameter_set& pps) {
    finish();
    pictures_++;
    unit_ = std::make_unique<image_unit>();
    // The picture keeps its own parameter sets, so a later NAL unit that replaces a table entry
    // doesn't alter them.
    unit_->pps = pps;
    unit_->sps = ctx_.sps_table[pps.pps_seq_parameter_set_id];
    const seq_parameter_set& sps = unit_->sps;
    ASSERT_TRUE(unit_->pps.compute_derived_values(sps));
    const picture_block_layout layout = {
        sps.MinCbLog2SizeY,    sps.CtbLog2SizeY,     sps.Log2MinTrafoSize,
        sps.PicWidthInMinCbsY, sps.PicHeightInMinCbsY, sps.PicWidthInCtbsY,
        sps.PicHeightInCtbsY,  sps.PicWidthInTbsY,   sps.PicHeightInTbsY};
    ASSERT_EQ(pic_.alloc(sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples, 1, {},
                         &layout, {}, 0, nullptr),
              0);
    pic_.MinTbAddrZs = unit_->pps.MinTbAddrZs;
    pic_.TileIdRs = unit_->pps.TileIdRs;
    // The same pic_ serves each picture in turn, so block data of the previous one must not remain
    // for the parser to find.
    pic_.clear_metadata();
    pic_.fill(128, 128, 128);
    unit_->pic = &pic_;
    unit_->wpp_storage.assign(size_t(sps.PicHeightInCtbsY), context_model_table{});
    end_ts_ = 0;
  }

  decoder_context ctx_;
  std::unique_ptr<image_unit> unit_;
  picture pic_;
  int SliceAddrRs_ = 0;
  int end_ts_ = 0;
  int segments_ = 0;
  int pictures_ = 0;
};

TEST_P(slice_data_x265_test, every_segment_ends_on_its_last_ctb) {
  if (!x265_stream::tools_available()) GTEST_SKIP() << "x265 or ffmpeg missing";
  const matrix_entry& e = GetParam();
  char pattern[] = "/tmp/vorlan-parse-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // Size and rate must go to the source filter, ahead of any filter chained after a comma: "a,b"
  // with size 64x64 becomes "a=size=64x64:rate=25,b".
  std::string lavfi = e.source.substr(0, e.source.find(',')) + "=size=" + e.size + ":rate=25";
  if (e.source.find(',') != std::string::npos) lavfi += e.source.substr(e.source.find(','));
  int status = -1;
  x265_stream::run("ffmpeg -nostdin -v error -f lavfi -i '" + lavfi + "' -frames:v " +
                       std::to_string(e.frames) + " -pix_fmt yuv420p -f rawvideo -y " + dir +
                       "/in.yuv 2>&1",
                   &status);
  ASSERT_EQ(status, 0);
  // x265 3.5 now and then dies on multi-slice pictures: three tries.
  std::string log;
  // status is still 0 from ffmpeg here, so the first attempt needs its own condition or x265 would
  // not run at all.
  for (int attempt = 0; attempt < 3 && (attempt == 0 || status != 0); attempt++)
    log = x265_stream::run(
        "timeout 60 x265 --input " + dir + "/in.yuv --input-res " + e.size + " --fps 25 --frames " +
            std::to_string(e.frames) +
            " --log-level error --no-progress --frame-threads 1 --no-wpp --no-deblock --no-sao " +
            e.options + " -o " + dir + "/s.h265 2>&1",
        &status);
  ASSERT_EQ(status, 0) << log;
  const std::vector<uint8_t> stream = x265_stream::read_file(dir + "/s.h265");
  std::system(("rm -rf " + dir).c_str());

  nal_parser parser;
  ASSERT_EQ(parser.push_data(stream.data(), int(stream.size()), 0, nullptr), 0);
  // No start code follows the last NAL unit to mark its end, so the parser must be told that the
  // data are over.
  parser.flush_data();
  parse_only_decoder decoder;
  while (std::unique_ptr<nal_unit> unit = parser.pop()) {
    decoder.nal(std::move(unit));
    if (HasFatalFailure()) return;
  }
  decoder.finish();
  // Each frame has at least one segment; this fails a run in which slices went missing or none
  // were parsed.
  EXPECT_GE(decoder.segments(), e.frames);
}

INSTANTIATE_TEST_SUITE_P(matrix, slice_data_x265_test, ::testing::ValuesIn(load_matrix()),
                         [](const ::testing::TestParamInfo<matrix_entry>& entry) {
                           // GoogleTest allows only letters, digits and underscores here, so "a-b"
                           // becomes "a_b". Names must still differ after that.
                           std::string name = entry.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
