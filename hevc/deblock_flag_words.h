// deblock_flags of up to eight 4x4 units of a row as one 64-bit word, byte k
// for unit k: the passes over the flags test a whole run of units for edges or
// strengths at once.
#ifndef VORLAN_HEVC_DEBLOCK_FLAG_WORDS_H
#define VORLAN_HEVC_DEBLOCK_FLAG_WORDS_H

#include <cstdint>
#include <cstring>

namespace vorlan::hevc {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's byte k is the flags byte at offset k");

// Every unit of a word, or the units at even offsets (vertical edges lie on
// even unit columns): multiplied by a flag value, the mask of that flag.
constexpr uint64_t deblock_every_unit = 0x0101010101010101, deblock_every_other_unit = 0x0001000100010001;

// The flags of count units (1..8) from f on, zero past count.
inline uint64_t deblock_load_flags(const uint8_t* f, int count) {
  uint64_t v = 0;
  if (count == 8)
    std::memcpy(&v, f, 8);
  else
    for (int k = 0; k < count; k++) v |= uint64_t(f[k]) << 8 * k;
  return v;
}

inline void deblock_store_flags(uint8_t* f, int count, uint64_t v) {
  if (count == 8)
    std::memcpy(f, &v, 8);
  else
    for (int k = 0; k < count; k++) f[k] = uint8_t(v >> 8 * k);
}

// Sets the bits of `bits` to those of `values` in the flags of count units from
// f on: a coding block's row of units takes one or two wide stores.
inline void deblock_assign_bits(uint8_t* f, int count, uint8_t bits, uint8_t values) {
  using bytes16 = uint8_t __attribute__((vector_size(16)));
  const uint8_t keep = uint8_t(~bits), set = uint8_t(values & bits);
  int k = 0;
  for (; k + 16 <= count; k += 16) {
    bytes16 v;
    std::memcpy(&v, f + k, 16);
    v = (v & keep) | set;
    std::memcpy(f + k, &v, 16);
  }
  if (k + 8 <= count) {
    uint64_t v;
    std::memcpy(&v, f + k, 8);
    v = (v & deblock_every_unit * keep) | deblock_every_unit * set;
    std::memcpy(f + k, &v, 8);
    k += 8;
  }
  if (k + 4 <= count) {
    uint32_t v;
    std::memcpy(&v, f + k, 4);
    v = (v & uint32_t(deblock_every_unit) * keep) | uint32_t(deblock_every_unit) * set;
    std::memcpy(f + k, &v, 4);
    k += 4;
  }
  for (; k < count; k++) f[k] = uint8_t((f[k] & keep) | set);
}

}  // namespace vorlan::hevc

#endif
