// SEI reading on arbitrary bytes, and the picture hash check of what was read.
// The first byte picks the SPS the message is read with: none, 4:0:0 or 4:2:0.
#include <cstddef>
#include <cstdint>

#include "hevc/bit_reader.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "hevc/sei.h"
#include "hevc/sps.h"

using namespace vorlan::hevc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int sps_choice = data[0] % 3;
  ++data;
  --size;

  seq_parameter_set sps;
  sps.chroma_format_idc = sps_choice == 1 ? 0 : 1;
  bit_reader reader;
  reader.init(data, static_cast<int>(size));
  sei_message message;
  if (read_sei_message(reader, message, sps_choice ? &sps : nullptr) != HEVC_OK) return 0;

  static picture pic;
  if (!pic.planes[0] && pic.alloc(24, 16, sps.chroma_format_idc, {}, nullptr, {}, 0, nullptr) != HEVC_OK)
    return 0;
  pic.PicOutputFlag = true;
  process_sei_message(message, pic, true);
  return 0;
}
