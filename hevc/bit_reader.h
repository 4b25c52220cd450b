// Fixed-length and Exp-Golomb reader over an unescaped NAL unit (H.265 7.2, 9.2).
#ifndef VORLAN_HEVC_BIT_READER_H
#define VORLAN_HEVC_BIT_READER_H

#include <cstdint>

namespace vorlan::hevc {

// Returned by get_uvlc / get_svlc for a code with more than 20 leading zeros.
constexpr int kUvlcError = -99999;

// Reads most significant bit first. Past the end of the data every read
// delivers zero bits; callers detect truncation through their own checks.
struct bit_reader {
  const uint8_t* data = nullptr;  // next byte not yet in the cache
  int bytes_remaining = 0;
  uint64_t cache = 0;             // unread bits aligned to the most significant end
  int bits_in_cache = 0;

  void init(const uint8_t* bytes, int length);
  uint32_t get_bits(int n);  // n from 0 to 32
  void skip_bits(int n);     // any n >= 0
  int get_uvlc();
  int get_svlc();
  // Drops the bits left of the current byte boundary and returns whole cached
  // bytes to the byte pointer, so byte-level reading starts at the next byte.
  void prepare_for_cabac();

 private:
  void refill();
};

// ue(v) in 0..max and se(v) in min..max; false, leaving *value as it was, when
// the code is undecodable or outside the range.
bool read_ue(bit_reader& reader, int max, int* value);
bool read_se(bit_reader& reader, int min, int max, int* value);

}  // namespace vorlan::hevc

#endif
