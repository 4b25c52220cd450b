// Test helper: writes header syntax as plain bits, without emulation
// prevention, so that RBSP bytes can be compared and read back directly.
#ifndef VORLAN_TESTS_HEVC_RAW_BIT_WRITER_H
#define VORLAN_TESTS_HEVC_RAW_BIT_WRITER_H

#include <cstdint>
#include <vector>

#include "hevc/cabac_encoder.h"

using namespace vorlan::hevc;

class raw_bit_writer : public CABAC_encoder {
 public:
  std::vector<uint8_t> bytes;
  int bit_count = 0;

  int size() const override { return static_cast<int>(bytes.size()); }
  void reset() override {
    bytes.clear();
    bit_count = 0;
  }
  void write_bits(uint32_t value, int n) override {
    for (int i = n - 1; i >= 0; --i) {
      if (bit_count % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= 0x80 >> (bit_count % 8);
      ++bit_count;
    }
  }
  void write_startcode() override { write_bits(1, 24); }
  void skip_bits(int n) override {
    for (; n > 0; --n) write_bits(0, 1);
  }
  void encode_bin(context_model&, int) override {}
  void encode_bypass(int) override {}
  void encode_terminate(int) override {}

  // rbsp_trailing_bits(): the stop bit, then zero bits to the byte boundary.
  void write_trailing_bits() {
    write_bits(1, 1);
    while (bit_count % 8) write_bits(0, 1);
  }
};

#endif
