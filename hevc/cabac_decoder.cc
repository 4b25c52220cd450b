// CABAC arithmetic decoding, H.265 9.3.4.3.
#include "hevc/cabac_decoder.h"

#include "hevc/cabac_tables.h"

namespace vorlan::hevc {

namespace {

// The largest Exp-Golomb order reached by the prefix: a corrupt run of 1 bins
// ends there, so the value stays below 2^31 and the suffix within 32 bits.
constexpr int kMaxEgkOrder = 30;

}  // namespace

void cabac_decoder_init(cabac_decoder* decoder, const uint8_t* data, int length) {
  decoder->start = data;
  decoder->current = data;
  decoder->end = data + (length > 0 ? length : 0);
  decoder->range = 510;
  decoder->value = 0;
  decoder->bits_needed = 8;
}

// Two bytes, as a byte-wise window would take them: cabac_decoder_position
// stays exact from the first bin on.
void cabac_decoder_start_at(cabac_decoder* decoder, const uint8_t* position) {
  decoder->current = position;
  decoder->range = 510;
  decoder->value = 0;
  decoder->bits_needed = 8;
  if (decoder->current < decoder->end) {
    decoder->value = uint64_t(*decoder->current++) << (kCabacWindowShift + 1);
    decoder->bits_needed = 0;
    if (decoder->current < decoder->end) {
      decoder->value |= uint64_t(*decoder->current++) << (kCabacWindowShift - 7);
      decoder->bits_needed = -8;
    }
  }
}

int cabac_decode_terminate(cabac_decoder* d) {
  d->range -= 2;
  if (d->value >= uint64_t(d->range) << kCabacWindowShift) {
    return 1;
  }
  if (d->range < 256) {
    d->range <<= 1;
    d->value <<= 1;
    d->bits_needed++;
    cabac_refill(d);
  }
  return 0;
}

int cabac_decode_tu_bypass(cabac_decoder* d, int cMax) {
  for (int i = 0; i < cMax; i++) {
    if (cabac_decode_bypass(d) == 0) {
      return i;
    }
  }
  return cMax;
}

int cabac_decode_egk_bypass(cabac_decoder* d, int k) {
  int sum = 0;
  while (k < kMaxEgkOrder && cabac_decode_bypass(d) != 0) {
    sum += 1 << k;
    k++;
  }
  return sum + static_cast<int>(cabac_decode_fl_bypass(d, k));
}

}  // namespace vorlan::hevc
