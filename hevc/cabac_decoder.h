// The CABAC arithmetic decoding engine (H.265 9.3.4.3) on one substream.
// The offset is kept scaled by 2^7 in a window refilled a byte at a time.
#ifndef VORLAN_HEVC_CABAC_DECODER_H
#define VORLAN_HEVC_CABAC_DECODER_H

#include <cstdint>

#include "hevc/context_model.h"

struct cabac_decoder {
  const uint8_t* start;    // first byte of the substream
  const uint8_t* current;  // next byte not yet read
  const uint8_t* end;      // one past the last byte
  uint32_t range;          // ivlCurrRange, 256..510 between bins
  uint32_t value;          // ivlOffset << 7 plus look-ahead bits
  int16_t bits_needed;     // -8..-1 between bins; a byte is due at 0 or above
};

// Binds the decoder to data[0, length); reads nothing.
void cabac_decoder_init(cabac_decoder* decoder, const uint8_t* data, int length);
// (Re)starts arithmetic decoding at current (9.3.2.5).
void cabac_decoder_start(cabac_decoder* decoder);

int cabac_decode_bin(cabac_decoder* decoder, context_model* model);
int cabac_decode_bypass(cabac_decoder* decoder);
// On 1 the engine stays as it is; cabac_decoder_start must follow before
// further bins.
int cabac_decode_terminate(cabac_decoder* decoder);
// n from 1 to 8 bypass bins at once, most significant first.
int cabac_decode_bypass_bits(cabac_decoder* decoder, int n);
// n bypass bins, most significant first; n is taken as 0 to 32.
uint32_t cabac_decode_fl_bypass(cabac_decoder* decoder, int n);
// Truncated unary in bypass bins: the 1 bins before the first 0, at most cMax.
int cabac_decode_tu_bypass(cabac_decoder* decoder, int cMax);
// k-th order Exp-Golomb in bypass bins (9.3.3.3).
int cabac_decode_egk_bypass(cabac_decoder* decoder, int k);

#endif
