// The CABAC arithmetic decoding engine (H.265 9.3.4.3) on one substream.
// The offset is kept scaled by 2^31 in a 64-bit window refilled four bytes at
// a time, so that the refill branch is rarely taken (and mispredicted); the
// last bytes of the data come in one by one.
#ifndef VORLAN_HEVC_CABAC_DECODER_H
#define VORLAN_HEVC_CABAC_DECODER_H

#include <cstdint>

#include "hevc/cabac_tables.h"
#include "hevc/context_model.h"

namespace vorlan::hevc {

// The scale of the offset in the window: 31 bits of look-ahead at most.
constexpr int kCabacWindowShift = 31;

struct cabac_decoder {
  const uint8_t* start;    // first byte of the substream
  const uint8_t* current;  // next byte not yet read into the window
  const uint8_t* end;      // one past the last byte
  uint32_t range;          // ivlCurrRange, 256..510 between bins
  uint64_t value;          // ivlOffset << kCabacWindowShift plus look-ahead bits
  // -32..-1 between bins; a refill is due at 0 or above. The next bit not yet
  // in the window belongs at bit bits_needed + kCabacWindowShift.
  int32_t bits_needed;
};

// Binds the decoder to data[0, length); reads nothing.
void cabac_decoder_init(cabac_decoder* decoder, const uint8_t* data, int length);
// The next byte as a window refilled byte by byte would have it, that is
// less the whole bytes of look-ahead: after a terminating bin of 1, what
// follows (PCM samples, the next substream) starts there.
inline const uint8_t* cabac_decoder_position(const cabac_decoder* decoder) {
  const int lookahead_bits = -1 - decoder->bits_needed;
  return decoder->current - (lookahead_bits > 0 ? lookahead_bits >> 3 : 0);
}
// (Re)starts arithmetic decoding (9.3.2.5) at position, which lies between
// start and end.
void cabac_decoder_start_at(cabac_decoder* decoder, const uint8_t* position);
// ... at cabac_decoder_position.
inline void cabac_decoder_start(cabac_decoder* decoder) {
  cabac_decoder_start_at(decoder, cabac_decoder_position(decoder));
}

// One bin with a context, and one bypass bin: inline, because residual coding
// spends most of its time in them.
inline int cabac_decode_bin(cabac_decoder* decoder, context_model* model);
inline int cabac_decode_bypass(cabac_decoder* decoder);
// On 1 the engine stays as it is; cabac_decoder_start must follow before
// further bins.
int cabac_decode_terminate(cabac_decoder* decoder);
// n from 1 to 8 bypass bins at once, most significant first.
inline int cabac_decode_bypass_bits(cabac_decoder* decoder, int n);
// The next 8 bypass bins, most significant first, without consuming them;
// only for a window below the scaled range, which every valid stream keeps.
inline uint32_t cabac_peek_bypass_byte(const cabac_decoder* decoder);
// Consumes n from 1 to 8 bypass bins whose values, bins, a peek gave.
inline void cabac_skip_bypass_bins(cabac_decoder* decoder, int n, uint32_t bins);
// n bypass bins, most significant first; n is taken as 0 to 32. Always
// inline: residual coding keeps the engine in registers for a whole block,
// which one out-of-line call taking its address would prevent.
[[gnu::always_inline]] inline uint32_t cabac_decode_fl_bypass(cabac_decoder* decoder, int n);
// Truncated unary in bypass bins: the 1 bins before the first 0, at most cMax.
int cabac_decode_tu_bypass(cabac_decoder* decoder, int cMax);
// k-th order Exp-Golomb in bypass bins (9.3.3.3).
int cabac_decode_egk_bypass(cabac_decoder* decoder, int k);

// Inline, tail included: residual coding keeps the engine in registers, which
// one out-of-line call taking its address would prevent.
inline void cabac_refill(cabac_decoder* d) {
  if (d->bits_needed >= 0) {
    if (__builtin_expect(d->end - d->current >= 4, 1)) {
      // One big-endian load, as compilers recognise it.
      const uint8_t* p = d->current;
      const uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      d->value |= uint64_t(word) << d->bits_needed;
      d->current += 4;
      d->bits_needed -= 32;
    } else {
      // The last bytes one by one, and zero bits past the end: never a read
      // past it. bits_needed stays at -8 or above, which
      // cabac_decoder_position relies on there.
      if (d->current < d->end) {
        d->value |= uint64_t(*d->current++) << (d->bits_needed + kCabacWindowShift - 7);
      }
      d->bits_needed -= 8;
    }
  }
}

// Whether the window lies below the scaled range, as in every valid stream.
inline bool cabac_window_in_range(const cabac_decoder* d) {
  return d->value < uint64_t(d->range) << kCabacWindowShift;
}

// Without branches on the decoded value: whether a bin is the MPS is as good as
// random for many contexts, and a mispredicted branch costs more than the
// selects below. Every bin waits for the range and value of the one before, so
// that chain is kept short: the LPS range and its shift come out of one table
// row, which loads before the range is known; both next states load before
// the comparison too (a context used by consecutive bins waits for its stored
// state), each with the bin value it goes with; and the comparison picks
// range, value, shift and state with one conditional move each.
inline int cabac_decode_bin(cabac_decoder* d, context_model* model) {
  // Unsigned, so that indexing with it needs no sign extension.
  const uint32_t state = model->state;
  const cabac_decode_step& step = cabac_decode_step_table.entry[state];
  const uint32_t after_mps = step.after[0], after_lps = step.after[1];
  const uint64_t lps_entry = step.lps >> ((d->range >> 3) & 24);
  const uint32_t lps = uint32_t(lps_entry) & 0xFF;
  const uint32_t mps_range = d->range - lps;
  const uint64_t scaled = uint64_t(mps_range) << kCabacWindowShift;
  // Renormalisation (9.3.4.3.3): an MPS leaves a range of 256..510 or, below
  // 256, doubles it; an LPS shifts by the table's count.
  const uint32_t mps_shift = mps_range < 256;
  const uint32_t lps_shift = uint32_t(lps_entry >> 32) & 0xFF;
  uint64_t value = d->value;
  uint32_t range = mps_range;
  uint32_t n = mps_shift;
  uint32_t after = after_mps;
#if defined(__GNUC__) && defined(__x86_64__)
  // The compiler turns the conditional expressions below into a branch.
  const uint64_t lps_value = value - scaled;
  asm("cmpq %[scaled], %[value]\n\t"
      "cmovael %[lps], %[range]\n\t"
      "cmovael %[lps_shift], %[n]\n\t"
      "cmovaeq %[lps_value], %[value]\n\t"
      "cmovael %[after_lps], %[after]"
      : [value] "+r"(value), [range] "+r"(range), [n] "+r"(n), [after] "+r"(after)
      : [scaled] "r"(scaled), [lps] "r"(lps), [lps_shift] "r"(lps_shift), [lps_value] "r"(lps_value),
        [after_lps] "r"(after_lps)
      : "cc");
#else
  if (value >= scaled) {
    value -= scaled;
    range = lps;
    n = lps_shift;
    after = after_lps;
  }
#endif
  model->state = uint8_t(after);
  d->range = range << n;
  d->value = value << n;
  d->bits_needed += int(n);
  cabac_refill(d);
  return int(after >> 8);
}

// Branch-free as well: bypass bins (signs, suffixes) are as good as random.
inline int cabac_decode_bypass(cabac_decoder* d) {
  d->value <<= 1;
  d->bits_needed++;
  cabac_refill(d);
  const uint64_t scaled = uint64_t(d->range) << kCabacWindowShift;
  uint64_t value = d->value;
  bool bin;
#if defined(__GNUC__) && defined(__x86_64__)
  const uint64_t one_value = value - scaled;
  asm("cmpq %[scaled], %[value]\n\t"
      "cmovaeq %[one_value], %[value]"
      : [value] "+r"(value), "=@ccae"(bin)
      : [scaled] "r"(scaled), [one_value] "r"(one_value));
#else
  bin = value >= scaled;
  if (bin) value -= scaled;
#endif
  d->value = value;
  return bin;
}

inline int cabac_decode_bypass_bits(cabac_decoder* d, int n) {
  d->value <<= n;
  d->bits_needed += n;
  cabac_refill(d);
  // The quotient by the scaled range, from the offset part alone: a 32-bit
  // division.
  uint32_t q = uint32_t(d->value >> kCabacWindowShift) / d->range;
  // A window that no valid stream produces (the first bytes of a corrupt
  // substream) would give more than n bits.
  const uint32_t max = (1u << n) - 1;
  if (q > max) {
    q = max;
  }
  d->value -= uint64_t(q * d->range) << kCabacWindowShift;
  return static_cast<int>(q);
}

// Bin by bin, n bypass bins divide the window shifted by n by the scaled
// range; the first n of 8 peeked bins are the same quotient, because the bits
// the shift by 8 pulls in early lie below the scaled range's zero low bits.
// The next byte is needed only while the window holds fewer than 8 look-ahead
// bits; with more, it lands wholly below those zero bits.
inline uint32_t cabac_peek_bypass_byte(const cabac_decoder* d) {
  const uint64_t next = d->current < d->end ? *d->current : 0;
  const uint64_t window = (d->value << 8) | (next << (d->bits_needed + kCabacWindowShift + 1));
  return uint32_t(window >> kCabacWindowShift) / d->range;
}

inline void cabac_skip_bypass_bins(cabac_decoder* d, int n, uint32_t bins) {
  d->value <<= n;
  d->bits_needed += n;
  cabac_refill(d);
  d->value -= uint64_t(bins * d->range) << kCabacWindowShift;
}

inline uint32_t cabac_decode_fl_bypass(cabac_decoder* d, int n) {
  if (n <= 0) {
    return 0;
  }
  if (n > 32) {
    n = 32;
  }
  if (n <= 8) {
    return static_cast<uint32_t>(cabac_decode_bypass_bits(d, n));
  }
  uint32_t value = static_cast<uint32_t>(cabac_decode_bypass_bits(d, 8));
  for (int i = 8; i < n; i++) {
    value = (value << 1) | static_cast<uint32_t>(cabac_decode_bypass(d));
  }
  return value;
}

}  // namespace vorlan::hevc

#endif
