// NAL splitting and VPS/SPS/PPS parsing on arbitrary bytes. The first byte
// picks the chunk size the byte stream is pushed in; every set that reads is
// written back (values the readers store unchecked, such as VPS ordering
// entries, need not survive that) and every PPS is derived for every SPS.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hevc/bit_reader.h"
#include "hevc/cabac_encoder.h"
#include "hevc/error_queue.h"
#include "hevc/hevc.h"
#include "hevc/nal.h"
#include "hevc/nal_parser.h"
#include "hevc/pps.h"
#include "hevc/sps.h"
#include "hevc/vps.h"

using namespace vorlan::hevc;

namespace {

void parse_units(nal_parser& parser, seq_parameter_set* sps_table) {
  error_queue errors;
  while (std::unique_ptr<nal_unit> unit = parser.pop()) {
    bit_reader reader;
    reader.init(unit->data.get(), unit->size);
    nal_header header;
    header.read(reader);
    CABAC_encoder_bitwriter out;
    if (header.nal_unit_type == NAL_VPS) {
      video_parameter_set vps;
      if (vps.read(errors, reader) == 0) vps.write(errors, out);
    } else if (header.nal_unit_type == NAL_SPS) {
      seq_parameter_set sps;
      if (sps.read(errors, reader) == 0) {
        sps_table[sps.seq_parameter_set_id] = sps;
        sps.write(errors, out);
      }
    } else if (header.nal_unit_type == NAL_PPS) {
      pic_parameter_set pps;
      if (pps.read(errors, reader, sps_table)) {
        pps.write(errors, out, sps_table[pps.pps_seq_parameter_set_id]);
        for (int id = 0; id < 16; ++id) {
          if (sps_table[id].sps_read) pps.compute_derived_values(sps_table[id]);
        }
      }
    }
    parser.free_unit(std::move(unit));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int initialised = hevc_lib_init();
  if (initialised != 0 || size < 1) return 0;
  const int chunk = 1 + data[0] * 4;
  ++data;
  --size;

  static seq_parameter_set sps_table[16];
  for (seq_parameter_set& sps : sps_table) sps = seq_parameter_set{};

  nal_parser parser;
  for (size_t offset = 0; offset < size; offset += chunk) {
    const size_t n = size - offset < static_cast<size_t>(chunk) ? size - offset : chunk;
    parser.push_data(data + offset, static_cast<int>(n), 0, nullptr);
  }
  parser.flush_data();
  parse_units(parser, sps_table);

  // The whole input as one NAL unit without start code.
  parser.push_nal(data, static_cast<int>(size), 0, nullptr);
  parse_units(parser, sps_table);
  return 0;
}
