// The CABAC engine and residual_coding on arbitrary slice-data bytes. The
// first four bytes choose the context initialisation and how each block is
// coded; the rest is the substream, decoded from a copy of exactly its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "hevc/cabac_decoder.h"
#include "hevc/context_model.h"
#include "hevc/hevc.h"
#include "hevc/residual_coding.h"

using namespace vorlan::hevc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int initialised = hevc_lib_init();
  if (initialised != 0 || size < 4) return 0;
  const int initType = data[0] % 3;
  const int QP = data[1] % 64 - 6;
  uint32_t choices = data[2] | (data[3] << 8);
  data += 4;
  size -= 4;

  std::unique_ptr<uint8_t[]> substream(new uint8_t[size + 1]);
  for (size_t i = 0; i < size; i++) substream[i] = data[i];
  cabac_decoder decoder;
  cabac_decoder_init(&decoder, substream.get(), static_cast<int>(size));
  cabac_decoder_start(&decoder);
  context_model_table models;
  models.init(initType, QP);

  static coeff_list out;
  for (int block = 0; block < 64; block++) {
    const int log2TrafoSize = 2 + (choices & 3);
    residual_block_params params{log2TrafoSize,
                                 static_cast<int>((choices >> 2) % 3),
                                 log2TrafoSize <= 3 ? static_cast<int>((choices >> 4) % 3) : 0,
                                 (choices & 0x40) != 0,
                                 (choices & 0x80) != 0,
                                 (choices & 0x100) != 0};
    decode_residual_block(&decoder, &models, params, &out);
    const int positions = 1 << (2 * log2TrafoSize);
    if (out.count > positions) std::abort();
    for (int k = 0; k < out.count; k++) {
      if (out.position[k] >= positions) std::abort();
    }
    // Syntax of other elements between blocks: Exp-Golomb and fixed-length
    // bypass values and a terminating bin.
    cabac_decode_egk_bypass(&decoder, static_cast<int>(choices >> 9) % 6);
    cabac_decode_fl_bypass(&decoder, static_cast<int>(choices >> 11) % 33);
    if (cabac_decode_terminate(&decoder)) cabac_decoder_start(&decoder);
    if (decoder.current > decoder.end) std::abort();
    choices = choices * 1103515245u + 12345u;
  }
  return 0;
}
