// Bit writer, arithmetic encoder (H.265 9.3.4.3 run in the encoding direction
// with a 64-bit low) and the bit-cost estimator.
#include "hevc/cabac_encoder.h"

#include <array>
#include <climits>
#include <cstdlib>

#include "hevc/cabac_tables.h"
#include "hevc/hevc.h"

namespace vorlan::hevc {

namespace {

// ue(v) of a codeNum up to 2^32 - 2: d zero bits, then codeNum + 1 in d + 1
// bits. Split in two writes so that no write is wider than 32 bits.
void write_exp_golomb(CABAC_encoder& out, uint32_t codeNum) {
  // A codeNum of 4 gives value 5 and d = 2, so 00 and then 101 go out.
  const uint32_t value = codeNum + 1;
  int d = 0;
  while (d < 31 && (value >> (d + 1)) != 0) {
    d++;
  }
  out.write_bits(0, d);
  out.write_bits(value, d + 1);
}

// The state holds pStateIdx above the MPS value in bit 0. An LPS at pStateIdx 0, where both values
// are about equally likely, swaps the MPS.
void update_model(context_model& model, int pStateIdx, bool lps) {
  int valMps = model.valMps();
  if (lps) {
    if (pStateIdx == 0) {
      valMps = 1 - valMps;
    }
    pStateIdx = transIdxLps[pStateIdx];
  } else {
    pStateIdx = transIdxMps[pStateIdx];
  }
  model.state = static_cast<uint8_t>((pStateIdx << 1) | valMps);
}

}  // namespace

// ---- Base behaviour -------------------------------------------------------

void CABAC_encoder::write_uvlc(int value) {
  write_exp_golomb(*this, static_cast<uint32_t>(value));
}

void CABAC_encoder::write_svlc(int value) {
  // 9.2.2: positive v maps to 2v - 1, negative v to -2v; computed unsigned so
  // that every int but INT_MIN stays exact.
  const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  write_exp_golomb(*this, value > 0 ? 2 * magnitude - 1 : 2 * magnitude);
}

void CABAC_encoder::encode_tu_bypass(int value, int cMax) {
  for (int i = 0; i < value; i++) {
    encode_bypass(1);
  }
  // At cMax the closing 0 is left out, because the reader stops by count: with cMax 4, 2 is 110
  // and 4 is 1111.
  if (value < cMax) {
    encode_bypass(0);
  }
}

void CABAC_encoder::encode_fl_bypass(int value, int n) {
  for (int i = n - 1; i >= 0; i--) {
    encode_bypass((value >> i) & 1);
  }
}

// ---- Bit writer -----------------------------------------------------------

CABAC_encoder_bitwriter::~CABAC_encoder_bitwriter() { std::free(data_); }

// One doubling is enough, because the callers here ask for at most 3 bytes and the first block has
// 4096. When realloc fails the old block stays valid and owned by data_; the caller drops its
// bytes, and status_ keeps the error until reset.
bool CABAC_encoder_bitwriter::reserve(int extra) {
  if (capacity_ >= size_ + extra) {
    return true;
  }
  if (capacity_ > INT_MAX / 2) {
    status_ = HEVC_ERR_OUT_OF_MEMORY;
    return false;
  }
  const int new_capacity = capacity_ == 0 ? 4096 : 2 * capacity_;
  void* grown = std::realloc(data_, static_cast<size_t>(new_capacity));
  if (grown == nullptr) {
    status_ = HEVC_ERR_OUT_OF_MEMORY;
    return false;
  }
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = new_capacity;
  return true;
}

void CABAC_encoder_bitwriter::append_byte(int byte) {
  // Room for the byte and an emulation-prevention byte before it.
  if (!reserve(2)) {
    return;
  }
  // Two zero bytes must not be followed by a byte of 0 to 3, so 00 00 01 goes out as 00 00 03 01.
  // The 03 breaks the run, and a zero byte after it counts as the first of a new one.
  if (byte > 3) {
    zero_count_ = 0;
  } else if (zero_count_ == 2) {
    push(0x03);
    zero_count_ = byte == 0 ? 1 : 0;
  } else if (byte == 0) {
    zero_count_++;
  } else {
    zero_count_ = 0;
  }
  push(static_cast<uint8_t>(byte));
}

// n is 0 to 32. At most 7 bits stay pending between calls, so the buffer never holds more than 39.
void CABAC_encoder_bitwriter::write_bits(uint32_t value, int n) {
  const uint64_t mask = (uint64_t{1} << n) - 1;
  vlc_buffer_ = (vlc_buffer_ << n) | (value & mask);
  vlc_pending_bits_ += n;
  while (vlc_pending_bits_ >= 8) {
    vlc_pending_bits_ -= 8;
    append_byte(static_cast<int>((vlc_buffer_ >> vlc_pending_bits_) & 0xFF));
  }
  vlc_buffer_ &= (uint64_t{1} << vlc_pending_bits_) - 1;
}

void CABAC_encoder_bitwriter::write_startcode() {
  if (!reserve(3)) {
    return;
  }
  // Pushed directly, since append_byte would put a 03 before the 01. Bits still pending would come
  // out after the start code, so the writer must be byte-aligned here.
  push(0x00);
  push(0x00);
  push(0x01);
  zero_count_ = 0;
}

void CABAC_encoder_bitwriter::skip_bits(int n) {
  for (int i = 0; i < n / 8; i++) {
    write_bits(0, 8);
  }
  if (n % 8 != 0) {
    write_bits(0, n % 8);
  }
}

void CABAC_encoder_bitwriter::pad_to_byte() {
  if (vlc_pending_bits_ > 0) {
    append_byte(static_cast<int>((vlc_buffer_ << (8 - vlc_pending_bits_)) & 0xFF));
  }
  vlc_buffer_ = 0;
  vlc_pending_bits_ = 0;
}

void CABAC_encoder_bitwriter::reset() {
  size_ = 0;
  status_ = HEVC_OK;
  zero_count_ = 0;
  vlc_buffer_ = 0;
  vlc_pending_bits_ = 0;
  init_cabac();
}

// zero_count_ is left alone, so emulation prevention still sees the bytes written before.
// bits_left_ falls by one per shift of low_, and a carry shows at bit 64 - bits_left_, at first
// bit 9.
void CABAC_encoder_bitwriter::init_cabac() {
  range_ = 510;
  low_ = 0;
  bits_left_ = 55;
  buffered_byte_ = 0xFF;
  num_buffered_bytes_ = 0;
}

void CABAC_encoder_bitwriter::encode_terminate(int bin) {
  range_ -= 2;
  if (bin != 0) {
    // The terminating 1 takes the top 2 of the range, and 7 doublings bring that back to 256;
    // flush_cabac expects this shift to have been made.
    low_ += range_;
    low_ <<= 7;
    range_ = 2 << 7;
    bits_left_ = static_cast<int8_t>(bits_left_ - 7);
  } else if (range_ < 256) {
    // The range is at least 254 here, so one doubling is enough.
    low_ <<= 1;
    range_ <<= 1;
    bits_left_--;
  }
  if (bits_left_ < kFreeBitsAfterWriteOut) {
    low_ = write_out(low_, bits_left_);
    bits_left_ = static_cast<int8_t>(bits_left_ + 8);
  }
}

// Moves the top byte of low out. A byte of 0xFF may still receive a carry, so
// it and its predecessor are held back until a byte below 0xFF settles them.
uint64_t CABAC_encoder_bitwriter::write_out(uint64_t low, int bits_left) {
  // The next byte with its carry as bit 8: for bits_left 12, the byte is in bits 44 to 51 of low
  // and the carry in bit 52.
  const uint32_t lead = uint32_t(low >> (56 - bits_left));
  // Most bytes settle one held-back byte without a carry, which room and its
  // value keep clear of emulation prevention: a path without calls or saved
  // registers.
  if (lead >= 0xFF || num_buffered_bytes_ != 1 || buffered_byte_ <= 3 || capacity_ - size_ < 2)
    return settle(low, bits_left);
  zero_count_ = 0;
  push(buffered_byte_);
  buffered_byte_ = static_cast<uint8_t>(lead);
  return low & (~uint64_t{0} >> (bits_left + 8));
}

// num_buffered_bytes_ counts buffered_byte_ and the 0xFF bytes after it. With 0x4A and two 0xFF
// held, a lead of 0x112 writes 4B 00 00 and a lead of 0x12 writes 4A FF FF; either way 0x12 is
// held next.
uint64_t CABAC_encoder_bitwriter::settle(uint64_t low, int bits_left) {
  const uint32_t lead = uint32_t(low >> (56 - bits_left));
  if (lead == 0xFF) {
    num_buffered_bytes_++;
  } else if (num_buffered_bytes_ > 0) {
    const uint32_t carry = lead >> 8;
    append_settled_byte(static_cast<int>((buffered_byte_ + carry) & 0xFF));
    buffered_byte_ = static_cast<uint8_t>(lead & 0xFF);
    const int run = static_cast<int>((0xFF + carry) & 0xFF);
    while (num_buffered_bytes_ > 1) {
      append_byte(run);
      num_buffered_bytes_--;
    }
  } else {
    buffered_byte_ = static_cast<uint8_t>(lead);
    num_buffered_bytes_ = 1;
  }
  // Drops the byte taken and its carry, keeping the 56 - bits_left bits below; the caller then
  // adds 8 to its count.
  return low & (~uint64_t{0} >> (bits_left + 8));
}

void CABAC_encoder_bitwriter::write_out_pending() { engine(*this).write_out_bytes(); }

// 9.3.4.3.5 EncodeFlush: the held-back bytes settle, then the top 56 - bits_left
// bits of low (down to the standard's bit 8 of ivlLow) and the stop bit, which
// takes the place of ivlLow's bit 7; zero bits complete the byte.
void CABAC_encoder_bitwriter::flush_cabac() {
  // A carry still standing in low_ goes into the held-back bytes, as in settle, and is then
  // removed from low_.
  if ((low_ >> (64 - bits_left_)) != 0) {
    append_byte((buffered_byte_ + 1) & 0xFF);
    while (num_buffered_bytes_ > 1) {
      append_byte(0x00);
      num_buffered_bytes_--;
    }
    low_ -= uint64_t{1} << (64 - bits_left_);
  } else {
    if (num_buffered_bytes_ > 0) {
      append_byte(buffered_byte_);
    }
    while (num_buffered_bytes_ > 1) {
      append_byte(0xFF);
      num_buffered_bytes_--;
    }
  }
  num_buffered_bytes_ = 0;
  // After init_cabac and a lone encode_terminate(1), low_ was 508 << 7 and the flushed bytes are
  // FE 80, the 80 being the stop bit and its padding.
  write_bits(uint32_t(low_ >> 8), 56 - bits_left_);
  write_bits(1, 1);
  pad_to_byte();
}

// ---- Estimator ------------------------------------------------------------

const uint32_t cabac_entropy_table[128] = {
    32019, 33365,  30520, 34543,  28715, 37722,  27110, 40063,  //
    25320, 41671,  23576, 44581,  22066, 46884,  20804, 49245,  //
    19423, 52466,  18317, 54651,  17069, 56961,  16205, 58552,  //
    15005, 62577,  14293, 64598,  13506, 66102,  12710, 68956,  //
    11874, 72500,  11296, 73908,  10680, 76109,  10129, 79329,  //
    9570,  81463,  8973,  83197,  8595,  86217,  8029,  89248,  //
    7655,  90873,  7215,  93593,  6798,  96915,  6490,  98385,  //
    6153,  100196, 5706,  103520, 5433,  106272, 5202,  107621,  //
    4923,  111650, 4620,  113893, 4368,  115604, 4173,  118873,  //
    3979,  120651, 3828,  122832, 3600,  124627, 3391,  129317,  //
    3268,  130471, 3138,  132088, 2936,  135037, 2812,  138710,  //
    2654,  140313, 2587,  141918, 2441,  145238, 2331,  148005,  //
    2255,  149274, 2137,  152339, 2068,  154983, 1974,  156959,  //
    1902,  157820, 1799,  163239, 1749,  164210, 1625,  166216,  //
    1559,  169925, 1501,  172767, 1473,  173441, 1396,  175449,  //
    1339,  179109, 1292,  181654, 1257,  183688, 1024,  184320,
};

namespace {

cabac_bin_step bin_step(int state, int bin) {
  context_model model{static_cast<uint8_t>(state)};
  const int pStateIdx = model.pStateIdx();
  const bool is_lps = (bin != 0) != (model.valMps() != 0);
  cabac_bin_step step;
  // The cost, in 1/32768 bit, belongs to the state before the bin. From state 0, bin 0 costs 32019
  // and leads to state 2; bin 1 costs 33365 and leads to state 1.
  step.cost = cabac_entropy_table[2 * pStateIdx + is_lps];
  update_model(model, pStateIdx, is_lps);
  step.next_state = model.state;
  return step;
}

std::array<cabac_bin_step, 256> all_bin_steps() {
  std::array<cabac_bin_step, 256> steps;
  for (int state = 0; state < 128; state++)
    for (int bin = 0; bin < 2; bin++) steps[2 * state + bin] = bin_step(state, bin);
  return steps;
}

std::array<std::array<uint32_t, 32>, 128> all_bin_runs() {
  std::array<std::array<uint32_t, 32>, 128> runs;
  for (int state = 0; state < 128; state++) {
    runs[state][0] = 0;
    for (int len = 0; len <= 4; len++)
      for (int bins = 0; bins < (1 << len); bins++) {
        uint32_t cost = 0;
        int after = state;
        for (int k = 0; k < len; k++) {
          const cabac_bin_step step = bin_step(after, (bins >> k) & 1);
          cost += step.cost;
          after = step.next_state;
        }
        // The leading 1 of the index marks the length and bit 0 is the first bin: 1 then 0 is
        // index 4 | 1 = 5. Four bins cost at most 4 * 184320 = 737280, which fits the 24 bits
        // above the state.
        runs[state][(1 << len) | bins] = cost << 8 | uint32_t(after);
      }
  }
  return runs;
}

std::array<cabac_state_codings, 128> all_bin_codings() {
  std::array<cabac_state_codings, 128> codings;
  for (int state = 0; state < 128; state++) {
    const int pStateIdx = state >> 1;
    for (int bin = 0; bin < 2; bin++) {
      const bool lps_bin = bin != (state & 1);
      cabac_bin_coding& coding = codings[state][bin];
      coding.ranges = 0;
      for (int q = 0; q < 4; q++) {
        const uint64_t lps = rangeTabLps[pStateIdx][q];
        // Byte q holds the LPS range and byte q + 4 its shift, so a right shift by 8q lines up
        // both, as in cabac_decode_bin. An MPS needs at most one doubling, hence 1.
        const uint64_t shift = lps_bin ? cabac_lps_renorm_shift[lps >> 3] : 1;
        coding.ranges |= (lps | shift << 32) << (8 * q);
      }
      coding.next_state = bin_step(state, bin).next_state;
      coding.next_offset = uint16_t(cabac_bin_coding_offset(coding.next_state));
      // One mask is all ones and the other zero, also when sign-extended, so an AND can select
      // without a branch.
      coding.lps_mask = int8_t(lps_bin ? -1 : 0);
      coding.mps_mask = int8_t(~coding.lps_mask);
    }
  }
  return codings;
}

}  // namespace

// Filled by function calls, so static initialisers in other source files must not rely on these
// tables. Their own order is free, as none reads another.
const std::array<cabac_state_codings, 128> cabac_bin_codings = all_bin_codings();
const std::array<cabac_bin_step, 256> cabac_bin_steps = all_bin_steps();
const std::array<std::array<uint32_t, 32>, 128> cabac_bin_runs = all_bin_runs();

float cabac_estimate_bin_bits(context_model model, int bin) {
  const bool is_lps = (bin != 0) != (model.valMps() != 0);
  // Bin 1 at state 0 costs 33365 / 32768, about 1.02 bits. model is a copy, so the caller's
  // context does not advance.
  return static_cast<float>(cabac_entropy_table[2 * model.pStateIdx() + is_lps]) * (1.0f / 32768.0f);
}

}  // namespace vorlan::hevc
