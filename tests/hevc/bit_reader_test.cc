/*
 * Checks the bit reader against hand-made patterns: Exp-Golomb codes, bounded and fixed-length
 * reads, skips and the hand-over of the read position to CABAC. Each test points a reader at a
 * byte vector that must outlive it, then reads in sequence, every read starting where the last one
 * ended. Two limits recur: bits past the end read as zero, and a code with more than 20 leading
 * zeros yields kUvlcError.
 */
#include "hevc/bit_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorlan::hevc;

namespace {

// Packs a string of '0'/'1' characters into bytes, most significant bit first.
std::vector<uint8_t> pack(const std::string& bits) {
  // The size rounds up to whole bytes and unused low bits stay zero, so "010" becomes the single
  // byte 0x40.
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') bytes[i / 8] |= 0x80 >> (i % 8);
  }
  return bytes;
}

// A code with n leading zeros is worth 2^n - 1 plus the n bits after its first 1: 00111 has n = 2
// and suffix 3, so 3 + 3 = 6.
TEST(BitReader, ExpGolombCodes) {
  struct Case {
    const char* bits;
    int uvlc;
  } const cases[] = {
      {"1", 0},
      {"010", 1},
      {"011", 2},
      {"00111", 6},
      {"0001000", 7},
      // 20 leading zeros: the largest code, 2^21 - 2.
      {"000000000000000000001" "11111111111111111111", (1 << 21) - 2},
      {"000000000000000000001" "00000000000000000000", (1 << 20) - 1},
      // A 21st zero makes the code invalid.
      {"000000000000000000000" "1", kUvlcError},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = pack(c.bits);
    bit_reader reader;
    reader.init(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(reader.get_uvlc(), c.uvlc) << c.bits;
  }
}

TEST(BitReader, SignedExpGolombMapsAlternately) {
  // ue values 0..4 coded back to back: 1 010 011 00100 00101
  std::vector<uint8_t> bytes = pack("1" "010" "011" "00100" "00101");
  bit_reader reader;
  reader.init(bytes.data(), static_cast<int>(bytes.size()));
  // Odd ue values k map to (k + 1) / 2 and even ones to -k / 2, so 3 gives 2 and 4 gives -2.
  for (int expected : {0, 1, -1, 2, -2}) EXPECT_EQ(reader.get_svlc(), expected);
}

TEST(BitReader, InvalidSignedCodeStaysInvalid) {
  // With no 1 bit anywhere, the error value must come through as it is and not be mapped to a
  // signed number.
  std::vector<uint8_t> bytes(4, 0);
  bit_reader reader;
  reader.init(bytes.data(), 4);
  EXPECT_EQ(reader.get_svlc(), kUvlcError);
}

TEST(BitReader, BoundedExpGolombReads) {
  struct Case {
    const char* bits;
    bool is_signed;
    int min, max;
    bool accepted;
    int value;  // what *value holds afterwards; it starts at 77
  } const cases[] = {
      {"00111", false, 0, 6, true, 6},
      {"00111", false, 0, 5, false, 77},
      {"000000000000000000000" "1", false, 0, 1 << 30, false, 77},
      {"00100", true, -2, 2, true, 2},
      {"00101", true, -2, 2, true, -2},
      {"00101", true, -1, 2, false, 77},
      {"00100", true, -2, 1, false, 77},
      {"000000000000000000000" "1", true, -(1 << 30), 1 << 30, false, 77},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = pack(c.bits);
    bit_reader reader;
    reader.init(bytes.data(), static_cast<int>(bytes.size()));
    // No case decodes to 77, so finding it afterwards shows that a refused read left the output
    // alone.
    int value = 77;
    // read_ue takes no minimum, so min has no effect in the unsigned rows.
    const bool accepted = c.is_signed ? read_se(reader, c.min, c.max, &value) : read_ue(reader, c.max, &value);
    EXPECT_EQ(accepted, c.accepted) << c.bits;
    EXPECT_EQ(value, c.value) << c.bits;
  }
}

TEST(BitReader, FixedLengthReadsAcrossTheCache) {
  std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
  bit_reader reader;
  reader.init(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(reader.get_bits(0), 0u);
  EXPECT_EQ(reader.get_bits(4), 0x1u);
  // Starting four bits in, this read touches five bytes. The widths 4 + 32 + 32 + 12 use up
  // exactly the 80 bits present.
  EXPECT_EQ(reader.get_bits(32), 0x23456789u);
  EXPECT_EQ(reader.get_bits(32), 0xABCDEF01u);
  EXPECT_EQ(reader.get_bits(12), 0x122u);
  // Past the end the reader delivers zero bits.
  EXPECT_EQ(reader.get_bits(32), 0u);
  EXPECT_EQ(reader.get_uvlc(), kUvlcError);
}

TEST(BitReader, SkipBitsBeyondThirtyTwo) {
  std::vector<uint8_t> bytes = pack(std::string(44, '0') + "1011");
  bit_reader reader;
  reader.init(bytes.data(), static_cast<int>(bytes.size()));
  reader.skip_bits(44);
  EXPECT_EQ(reader.get_bits(4), 0xBu);
}

TEST(BitReader, PrepareForCabacMovesToTheNextByte) {
  std::vector<uint8_t> bytes(10, 0xFF);
  bit_reader reader;
  reader.init(bytes.data(), 10);
  reader.get_bits(3);
  reader.prepare_for_cabac();
  EXPECT_EQ(reader.data, bytes.data() + 1);
  EXPECT_EQ(reader.bytes_remaining, 9);

  reader.init(bytes.data(), 10);
  // Sixteen bits end on a byte boundary, so no further byte may be skipped, while the three bits
  // above gave up the other five of their byte.
  reader.get_bits(16);
  reader.prepare_for_cabac();
  EXPECT_EQ(reader.data, bytes.data() + 2);
}

TEST(BitReader, PrepareForCabacAfterOverreadStopsAtTheEnd) {
  std::vector<uint8_t> bytes(2, 0xFF);
  bit_reader reader;
  reader.init(bytes.data(), 2);
  // Asks for 32 bits where 16 exist. The position must stop at the end of the data and not at byte
  // 4, or CABAC would start outside the buffer.
  reader.get_bits(32);
  reader.prepare_for_cabac();
  EXPECT_EQ(reader.data, bytes.data() + 2);
  EXPECT_EQ(reader.bytes_remaining, 0);
}

}  // namespace
