// The payload of a bit writer with its emulation-prevention bytes removed:
// what the CABAC decoder reads after NAL unit parsing.
#ifndef VORLAN_TESTS_HEVC_RBSP_BYTES_H
#define VORLAN_TESTS_HEVC_RBSP_BYTES_H

#include <cstdint>
#include <vector>

#include "hevc/cabac_encoder.h"

using namespace vorlan::hevc;

inline std::vector<uint8_t> rbsp_bytes(const CABAC_encoder_bitwriter& w) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (int i = 0; i < w.size(); i++) {
    const uint8_t b = w.data()[i];
    if (zeros >= 2 && b == 0x03) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

#endif
