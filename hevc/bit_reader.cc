/*
 * Reads fixed-length and Exp-Golomb codes from a byte buffer through a 64-bit cache that refill
 * tops up in whole bytes. Reads of either kind end in get_bits, and the signed and range-checked
 * readers build on get_uvlc. init comes first; after prepare_for_cabac, data points at the next
 * whole byte for a reader that works on bytes.
 */
#include "hevc/bit_reader.h"

namespace vorlan::hevc {

void bit_reader::init(const uint8_t* bytes, int length) {
  data = bytes;
  bytes_remaining = length > 0 ? length : 0;
  cache = 0;
  bits_in_cache = 0;
  refill();
}

void bit_reader::refill() {
  while (bits_in_cache <= 56 && bytes_remaining > 0) {
    cache |= uint64_t{*data} << (56 - bits_in_cache);
    ++data;
    --bytes_remaining;
    bits_in_cache += 8;
  }
}

uint32_t bit_reader::get_bits(int n) {
  // A shift by 64 would be undefined, so an n of 0 ends here.
  if (n <= 0) return 0;
  if (bits_in_cache < n) refill();
  const uint32_t value = static_cast<uint32_t>(cache >> (64 - n));
  cache <<= n;
  // Bits beyond the end of the data were zeros taken from the empty cache.
  bits_in_cache = bits_in_cache > n ? bits_in_cache - n : 0;
  return value;
}

void bit_reader::skip_bits(int n) {
  while (n > 32) {
    get_bits(32);
    n -= 32;
  }
  get_bits(n);
}

int bit_reader::get_uvlc() {
  int leading_zeros = 0;
  while (get_bits(1) == 0) {
    if (++leading_zeros == 21) return kUvlcError;
  }
  if (leading_zeros == 0) return 0;
  // Bits 00101 give 2 zeros, then 3 + 1 = 4; at most 20 zeros keep the sum within int.
  return static_cast<int>((1u << leading_zeros) - 1 + get_bits(leading_zeros));
}

int bit_reader::get_svlc() {
  const int k = get_uvlc();
  if (k == kUvlcError) return kUvlcError;
  if (k == 0) return 0;
  return (k & 1) ? (k + 1) / 2 : -(k / 2);
}

bool read_ue(bit_reader& reader, int max, int* value) {
  const int v = reader.get_uvlc();
  if (v == kUvlcError || v > max) return false;
  *value = v;
  return true;
}

bool read_se(bit_reader& reader, int min, int max, int* value) {
  const int v = reader.get_svlc();
  if (v == kUvlcError || v < min || v > max) return false;
  *value = v;
  return true;
}

void bit_reader::prepare_for_cabac() {
  const int whole_bytes = bits_in_cache / 8;
  data -= whole_bytes;
  bytes_remaining += whole_bytes;
  cache = 0;
  bits_in_cache = 0;
}

}  // namespace vorlan::hevc
