// Test helper: an x265 stream cut into frames the way the real-time path
// carries them — NAL units without start codes and one fragmentation entry
// each (sender side), or one Annex B byte stream (receiver side).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/kit/encoded_image.h"
#include "tests/hevc/x265_stream.h"

namespace webrtc {
namespace test {

struct NalUnits {
  std::vector<std::vector<uint8_t>> units;
};

inline int NalType(const std::vector<uint8_t>& unit) { return unit.empty() ? -1 : (unit[0] >> 1) & 0x3f; }

// The NAL units of an Annex B stream, grouped into access units: a new one
// starts at a parameter set, AUD or prefix SEI that follows a slice, and at
// every slice that follows a slice (x265 writes one slice per picture here).
inline std::vector<NalUnits> SplitAccessUnits(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> units;
  size_t i = 0;
  size_t start = std::string::npos;
  while (i + 2 < stream.size()) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        while (end > start && stream[end - 1] == 0) end--;
        units.emplace_back(stream.begin() + start, stream.begin() + end);
      }
      i += 3;
      start = i;
    } else {
      i++;
    }
  }
  if (start != std::string::npos) units.emplace_back(stream.begin() + start, stream.end());

  std::vector<NalUnits> frames;
  bool after_slice = true;
  for (auto& unit : units) {
    const int type = NalType(unit);
    const bool slice = type >= 0 && type < 32;
    if (frames.empty() || (after_slice && (slice || type == 32 || type == 33 || type == 34 || type == 35 ||
                                           type == 39)))
      frames.emplace_back();
    frames.back().units.push_back(std::move(unit));
    after_slice = slice;
  }
  return frames;
}

// A frame as the encoder wrapper hands it on.
struct SenderFrame {
  std::vector<uint8_t> data;
  RTPFragmentationHeader fragmentation;
};

inline SenderFrame ToSenderFrame(const NalUnits& frame) {
  SenderFrame out;
  out.fragmentation.VerifyAndAllocateFragmentationHeader(uint16_t(frame.units.size()));
  for (size_t i = 0; i < frame.units.size(); i++) {
    out.fragmentation.fragmentation_offset[i] = uint32_t(out.data.size());
    out.fragmentation.fragmentation_length[i] = uint32_t(frame.units[i].size());
    out.data.insert(out.data.end(), frame.units[i].begin(), frame.units[i].end());
  }
  return out;
}

// A frame as the jitter buffer hands it on.
inline std::vector<uint8_t> ToAnnexB(const NalUnits& frame) {
  std::vector<uint8_t> out;
  for (const auto& unit : frame.units) {
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

}  // namespace test
}  // namespace webrtc
