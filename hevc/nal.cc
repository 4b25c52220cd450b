#include "hevc/nal.h"

#include <cstring>
#include <new>

#include "hevc/bit_reader.h"
#include "hevc/cabac_encoder.h"

namespace vorlan::hevc {

bool nal_unit::reserve(int min_capacity) {
  if (min_capacity <= capacity) return true;
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[min_capacity]);
  if (!grown) return false;
  if (size > 0) std::memcpy(grown.get(), data.get(), size);
  data = std::move(grown);
  capacity = min_capacity;
  return true;
}

void nal_unit::remove_emulation_prevention() {
  uint8_t* const bytes = data.get();
  int i = 0;
  while (i < size - 2) {
    if (bytes[i + 2] != 0x00 && bytes[i + 2] != 0x03) {
      i += 3;  // no 00 00 03 can start at i, i+1 or i+2
    } else if (bytes[i] == 0x00 && bytes[i + 1] == 0x00 && bytes[i + 2] == 0x03) {
      removed_positions.push_back(static_cast<int>(removed_positions.size()) + i + 2);
      std::memmove(bytes + i + 2, bytes + i + 3, size - i - 3);
      --size;
      i += 2;
    } else {
      i += 1;
    }
  }
}

int nal_unit::removed_bytes_before(int position, int header_length) const {
  // Entry points count the slice data's bytes as they arrived, so only bytes
  // removed from the data count; those removed from the header had already
  // moved the data's start. Positions are escaped ones: the data begins at
  // the unescaped header length plus the header's removed bytes.
  int data_start = header_length;
  int count = 0;
  for (int p : removed_positions) {
    if (p < data_start) {
      ++data_start;
    } else if (p - data_start <= position) {
      ++count;
    } else {
      break;
    }
  }
  return count;
}

void nal_header::read(bit_reader& reader) {
  reader.skip_bits(1);  // forbidden_zero_bit
  nal_unit_type = static_cast<uint8_t>(reader.get_bits(6));
  nuh_layer_id = static_cast<uint8_t>(reader.get_bits(6));
  nuh_temporal_id = static_cast<uint8_t>(reader.get_bits(3) - 1);
}

void nal_header::write(CABAC_encoder& out) const {
  out.write_bit(0);
  out.write_bits(nal_unit_type, 6);
  out.write_bits(nuh_layer_id, 6);
  out.write_bits(static_cast<uint8_t>(nuh_temporal_id + 1), 3);
}

picture_boundary picture_boundary_of(const uint8_t* data, int size) {
  if (size < 2) return picture_boundary::unknown;
  const int type = (data[0] >> 1) & 0x3F;
  if (type < 32) {
    // first_slice_segment_in_pic_flag is the first bit after the header.
    if (size < 3) return picture_boundary::unknown;
    return data[2] & 0x80 ? picture_boundary::new_picture : picture_boundary::same_picture;
  }
  const bool opens_access_unit = (type >= NAL_VPS && type <= NAL_EOB) || type == NAL_PREFIX_SEI ||
                                 (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
  return opens_access_unit ? picture_boundary::new_picture : picture_boundary::neither;
}

}  // namespace vorlan::hevc
