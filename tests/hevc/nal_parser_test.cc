/*
 * These tests feed byte streams and single units to the HEVC parser and compare the units that
 * come out with expected bytes, removed-byte positions and timestamps. Stream tests follow one
 * path: push_data one or more times, flush_data to close the last unit, then pop until it returns
 * null. The split and drain helpers wrap that path, so the same stream can be cut at different
 * places and must still give the same units. The remaining tests check memory use, recycling of
 * units, the end-of-frame mark, header fields and type ranges, and the choice of where a new
 * picture begins.
 */
#include "hevc/nal_parser.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/nal.h"

using namespace vorlan::hevc;

namespace {

using bytes = std::vector<uint8_t>;

// An owned copy of what a popped unit held, so results can be compared after the unit itself has
// gone back to the parser.
struct unit_result {
  bytes data;
  std::vector<int> removed;
  int64_t pts;
};

std::vector<unit_result> drain(nal_parser& parser) {
  std::vector<unit_result> units;
  // pop returns null once no finished unit is left, which ends the loop; units are collected in
  // the order the parser hands them out.
  while (std::unique_ptr<nal_unit> unit = parser.pop()) {
    units.push_back({bytes(unit->data.get(), unit->data.get() + unit->size), unit->removed_positions,
                     unit->pts});
    // The copy above must come first: the move gives the unit to the parser, and its buffer may no
    // longer be read here.
    parser.free_unit(std::move(unit));
  }
  return units;
}

// Splits `stream` into chunks of the given sizes (the last chunk takes the rest).
std::vector<unit_result> split(const bytes& stream, const std::vector<int>& chunks) {
  nal_parser parser;
  size_t offset = 0;
  for (int chunk : chunks) {
    // A chunk is cut to what is left of the stream, so a list may add up to more than the stream:
    // chunks 3, 4, 4 over 8 bytes push 3, 4 and 1.
    const int n = static_cast<int>(std::min<size_t>(chunk, stream.size() - offset));
    // The chunk's offset serves as its timestamp, so the pts of a unit depends on how the stream
    // was cut. Callers of this helper therefore compare data and removed positions but not pts.
    EXPECT_EQ(parser.push_data(stream.data() + offset, n, static_cast<int64_t>(offset), nullptr), 0);
    offset += n;
  }
  if (offset < stream.size()) {
    parser.push_data(stream.data() + offset, static_cast<int>(stream.size() - offset), 0, nullptr);
  }
  // No start code follows the last unit, so the flush is what ends it. It has to come before the
  // drain, or that unit would be absent from the result.
  parser.flush_data();
  EXPECT_FALSE(parser.has_pending_unit());
  return drain(parser);
}

// units and removed run in parallel, one entry per expected unit. A removed position is the index
// of the dropped 0x03 in the unit as it arrived, counted from the first byte after the start code.
struct split_case {
  const char* name;
  bytes stream;
  std::vector<bytes> units;
  std::vector<std::vector<int>> removed;
};

// In the first case the second start code is 00 00 00 01, and its first zero counts as the last
// byte of the unit before it, hence 0C 00. In the fourth case the escapes of 26 01 00 00 03 00 00
// 03 01 lie at 4 and 7: the second index still counts the first removed byte.
const split_case kSplitCases[] = {
    {"two units, four-byte second start code",
     {0x00, 0x00, 0x01, 0x40, 0x01, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x42, 0x01},
     {{0x40, 0x01, 0x0C, 0x00}, {0x42, 0x01}},
     {{}, {}}},
    {"emulation prevention removed",
     {0x00, 0x00, 0x01, 0x26, 0x01, 0xAA, 0x00, 0x00, 0x03, 0x01, 0xBB},
     {{0x26, 0x01, 0xAA, 0x00, 0x00, 0x01, 0xBB}},
     {{5}}},
    {"trailing zeros kept at the flush",
     {0x00, 0x00, 0x01, 0x26, 0x01, 0xAA, 0x00, 0x00},
     {{0x26, 0x01, 0xAA, 0x00, 0x00}},
     {{}}},
    {"leading garbage skipped, two escapes",
     {0x55, 0x00, 0x00, 0x00, 0x01, 0x26, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01},
     {{0x26, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}},
     {{4, 7}}},
    {"start code with one byte is no unit",
     {0x00, 0x00, 0x01, 0x26},
     {},
     {}},
};

TEST(NalParser, SplitsWholeByteByByteAndInRandomChunks) {
  // A fixed seed makes the random chunkings the same on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (const split_case& c : kSplitCases) {
    // The two extremes come first: the whole stream in one call, then one byte per call, which
    // puts a call boundary inside each start code and escape.
    std::vector<std::vector<int>> chunkings = {{static_cast<int>(c.stream.size())},
                                               std::vector<int>(c.stream.size(), 1)};
    for (int round = 0; round < 20; ++round) {
      std::vector<int> chunks;
      for (size_t total = 0; total < c.stream.size();) {
        const int n = 1 + static_cast<int>(rng() % 4);
        chunks.push_back(n);
        total += n;
      }
      chunkings.push_back(chunks);
    }
    for (const std::vector<int>& chunks : chunkings) {
      std::vector<unit_result> units = split(c.stream, chunks);
      // The assertion ends the test on a wrong count, because the loop below indexes the expected
      // vectors by the number of units received.
      ASSERT_EQ(units.size(), c.units.size()) << c.name;
      for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].data, c.units[i]) << c.name;
        EXPECT_EQ(units[i].removed, c.removed[i]) << c.name;
      }
    }
  }
}

// Escapes a unit as an encoder does and records where the inserted bytes lie.
bytes escape(const bytes& unit, std::vector<int>* removed) {
  bytes out;
  // Length of the run of zeros just written to the output; an inserted 0x03 breaks the run.
  int zeros = 0;
  for (uint8_t b : unit) {
    // After two zeros a byte of 0 to 3 could be read as a start code or an escape, so 0x03 goes in
    // front of it. Four zeros become 00 00 03 00 00: the run restarts at the insertion and the
    // third zero counts as its first. The recorded position is the output size before the
    // insertion, here 2, which is the same indexing the parser reports.
    if (zeros >= 2 && b <= 3) {
      removed->push_back(static_cast<int>(out.size()));
      out.push_back(0x03);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

TEST(NalParser, LongPayloadsWithZerosSplitAnywhere) {
  // Long runs without zeros next to dense zeros and escapes, so that every
  // kind of byte meets a chunk boundary.
  std::mt19937 rng(777);
  bytes stream;
  std::vector<unit_result> expected;
  for (int u = 0; u < 6; ++u) {
    bytes unit = {0x26, 0x01};
    const int length = 1 + static_cast<int>(rng() % 3000);
    const bool dense = u % 2 == 0;
    for (int i = 0; i < length; ++i) {
      const unsigned r = rng() % 100;
      // In dense units about 40 of 100 bytes are zero and 15 more are drawn from 1 to 3, so
      // escapes are frequent. In the others about one in a hundred is zero, which leaves long
      // stretches without any.
      unit.push_back(r < (dense ? 40u : 1u) ? 0 : r < (dense ? 55u : 2u) ? uint8_t(1 + rng() % 3)
                                                                       : uint8_t(1 + rng() % 255));
    }
    unit.push_back(0x80);  // a unit ends with a non-zero byte
    std::vector<int> removed;
    const bytes escaped = escape(unit, &removed);
    // A four-byte start code's first zero stays with the unit before it.
    if (u % 3 == 1) {
      // This runs for units 1 and 4 only, so expected already holds the unit that gains the zero.
      // The zero is added after escaping and leaves that unit's removed positions unchanged.
      stream.push_back(0x00);
      expected.back().data.push_back(0x00);
    }
    stream.insert(stream.end(), {0x00, 0x00, 0x01});
    stream.insert(stream.end(), escaped.begin(), escaped.end());
    expected.push_back({unit, removed, 0});
  }
  for (int round = 0; round < 12; ++round) {
    std::vector<int> chunks;
    for (size_t total = 0; total < stream.size();) {
      // The first six rounds use chunks of 1 to 7 bytes, which often cut through start codes and
      // escapes; the other six use up to 4000 bytes, so a chunk can span more than one unit.
      const int n = 1 + static_cast<int>(rng() % (round < 6 ? 7 : 4000));
      chunks.push_back(n);
      total += n;
    }
    const std::vector<unit_result> units = split(stream, chunks);
    ASSERT_EQ(units.size(), expected.size()) << round;
    for (size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(units[i].data, expected[i].data) << round << " " << i;
      EXPECT_EQ(units[i].removed, expected[i].removed) << round << " " << i;
    }
  }
}

TEST(NalParser, ManyUnitsInOneCallTakeMemoryForTheirOwnBytes) {
  // A whole stream handed over in one call: each unit's buffer must be sized
  // by that unit, not by the call, or the call takes units x length bytes.
  std::mt19937 rng(99);
  bytes stream;
  std::vector<bytes> expected;
  for (int u = 0; u < 2000; ++u) {
    bytes unit = {0x26, 0x01};
    for (int i = 0, n = 1 + static_cast<int>(rng() % 80); i < n; ++i)
      unit.push_back(rng() % 8 == 0 ? 0 : uint8_t(1 + rng() % 255));
    unit.push_back(0x80);
    std::vector<int> removed;
    const bytes escaped = escape(unit, &removed);
    stream.insert(stream.end(), {0x00, 0x00, 0x01});
    stream.insert(stream.end(), escaped.begin(), escaped.end());
    expected.push_back(unit);
  }
  nal_parser parser;
  ASSERT_EQ(parser.push_data(stream.data(), static_cast<int>(stream.size()), 0, nullptr), 0);
  parser.flush_data();
  size_t capacities = 0;
  std::vector<bytes> units;
  // The units are not given back with free_unit, and the parser made them all before the first
  // pop, so each capacity counted belongs to a separate buffer.
  while (std::unique_ptr<nal_unit> unit = parser.pop()) {
    capacities += size_t(unit->capacity);
    units.emplace_back(unit->data.get(), unit->data.get() + unit->size);
  }
  EXPECT_EQ(units, expected);
  // The first unit has room for the whole call; every other one for its own
  // bytes and a few more.
  EXPECT_LE(capacities, 2 * stream.size() + 8 * expected.size());
}

TEST(NalParser, TruncatedUnitDoesNotLeakIntoTheNext) {
  nal_parser parser;
  // A start code and a single byte are too short for a unit, so the flush must drop the byte. If
  // it stayed behind, the next unit would begin with 0x26 or carry pts 0 instead of 7.
  const bytes truncated = {0x00, 0x00, 0x01, 0x26};
  parser.push_data(truncated.data(), 4, 0, nullptr);
  parser.flush_data();
  EXPECT_EQ(parser.number_of_units(), 0);
  EXPECT_FALSE(parser.has_pending_unit());

  const bytes next = {0x00, 0x00, 0x01, 0x40, 0x01, 0x0C};
  parser.push_data(next.data(), 6, 7, nullptr);
  parser.flush_data();
  std::vector<unit_result> units = drain(parser);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].data, (bytes{0x40, 0x01, 0x0C}));
  EXPECT_EQ(units[0].pts, 7);
}

TEST(NalParser, UnitCarriesThePtsOfTheCallThatOpenedIt) {
  nal_parser parser;
  const bytes first = {0x00, 0x00, 0x01, 0x40, 0x01};
  // The leading 0C still belongs to the unit opened by the first call, which therefore ends during
  // the second call but keeps pts 100. The start code after it opens the unit that gets 200.
  const bytes second = {0x0C, 0x00, 0x00, 0x01, 0x42, 0x01, 0x07};
  parser.push_data(first.data(), 5, 100, nullptr);
  parser.push_data(second.data(), 7, 200, nullptr);
  parser.flush_data();
  std::vector<unit_result> units = drain(parser);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].pts, 100);
  EXPECT_EQ(units[1].pts, 200);
}

TEST(NalParser, PushNalRemovesEmulationPrevention) {
  // push_nal takes one unit without a start code. An escape at the very end is removed too, and in
  // 00 00 03 03 only the first 03 goes, since the second no longer follows two zeros. In the last
  // case 00 03 stays because a single zero precedes it.
  struct Case {
    bytes in;
    bytes out;
    std::vector<int> removed;
  } const cases[] = {
      {{0x26, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01},
       {0x26, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
       {4, 7}},
      {{0x26, 0x01, 0x00, 0x00, 0x03}, {0x26, 0x01, 0x00, 0x00}, {4}},
      {{0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}, {2}},
      {{0x26, 0x01}, {0x26, 0x01}, {}},
      {{0x26, 0x01, 0x00, 0x03, 0x00, 0x00, 0x02}, {0x26, 0x01, 0x00, 0x03, 0x00, 0x00, 0x02}, {}},
  };
  for (const Case& c : cases) {
    nal_parser parser;
    EXPECT_EQ(parser.push_nal(c.in.data(), static_cast<int>(c.in.size()), 0, nullptr), 0);
    std::vector<unit_result> units = drain(parser);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].data, c.out);
    EXPECT_EQ(units[0].removed, c.removed);
  }
}

TEST(NalParser, RemovedBytesBeforeCountsPayloadPositions) {
  nal_unit unit;
  // With a 2-byte header that lost nothing, the removed bytes lie at payload positions 3, 7 and
  // 18. A byte counts as soon as the position reaches its own, so 6 gives 1 and 7 gives 2.
  unit.removed_positions = {5, 9, 20};
  struct Case {
    int position;
    int expected;
  } const cases[] = {{0, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {18, 3}};
  for (const Case& c : cases) EXPECT_EQ(unit.removed_bytes_before(c.position, 2), c.expected) << c.position;
}

// Entry points count escaped bytes of the slice data alone: an emulation
// prevention byte inside the slice header moves the data's start, not the
// entry points.
TEST(NalParser, RemovedBytesBeforeSkipsTheHeadersRemovedBytes) {
  // 26 01 | header 00 00 03 01 80 | data AA 00 00 03 01 BB 00 00 03 02 CC, as
  // it arrives: the header's 03 sits at 4, the data starts at escaped byte 7.
  const std::vector<uint8_t> escaped = {0x26, 0x01, 0x00, 0x00, 0x03, 0x01, 0x80, 0xAA, 0x00,
                                        0x00, 0x03, 0x01, 0xBB, 0x00, 0x00, 0x03, 0x02, 0xCC};
  nal_parser parser;
  parser.push_nal(escaped.data(), int(escaped.size()), 0, nullptr);
  std::unique_ptr<nal_unit> unit = parser.pop();
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->removed_positions, (std::vector<int>{4, 10, 15}));
  const int header_length = 6;  // unescaped: 26 01 00 00 01 80
  // The header takes 7 bytes as it arrived, so the removed bytes at 10 and 15 are data positions 3
  // and 8, where the expected count steps up. Subtracting the unescaped length 6 alone would put
  // those steps one position too late.
  struct Case {
    int position, expected;
  } const cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {7, 1}, {8, 2}, {10, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(unit->removed_bytes_before(c.position, header_length), c.expected) << c.position;
  // The unescaped byte at an entry point is the one that arrived there.
  const int entry = 5;  // escaped data byte 5 is BB
  // One byte was removed before data position 5, so the index is 6 + 5 - 1 = 10, which holds BB;
  // without the correction index 11 would give 00.
  EXPECT_EQ(unit->data[header_length + entry - unit->removed_bytes_before(entry, header_length)], 0xBB);
  parser.free_unit(std::move(unit));
}

TEST(NalParser, FreeListKeepsAtMostSixteenUnits) {
  nal_parser parser;
  std::vector<std::unique_ptr<nal_unit>> units;
  // All 17 units are held at once before the first is returned, so the returns in the next line
  // exceed the limit by one.
  for (int i = 0; i < 17; ++i) units.push_back(parser.alloc_unit(8));
  for (auto& unit : units) parser.free_unit(std::move(unit));
  EXPECT_EQ(parser.free_units(), nal_parser::kMaxFreeUnits);
}

TEST(NalParser, EndOfFrameMarkClearedByPushes) {
  nal_parser parser;
  parser.set_end_of_frame();
  const bytes nal = {0x40, 0x01};
  parser.push_nal(nal.data(), 2, 0, nullptr);
  EXPECT_FALSE(parser.end_of_frame());
  // The mark is set again because the push before has cleared it, so push_data is tested on its
  // own. Its two bytes contain no start code, yet the call must still clear the mark.
  parser.set_end_of_frame();
  parser.push_data(nal.data(), 2, 0, nullptr);
  EXPECT_FALSE(parser.end_of_frame());
}

TEST(NalHeader, ReadsFieldsAndTemporalIdZero) {
  // The type is the six bits after the first, the layer the next six, and the last three hold the
  // temporal id plus one. So 03 F9 gives type 1, layer 63 and id 0, while 02 00 has zero in the
  // last three bits and the id wraps to 255.
  struct Case {
    bytes header;
    int type, layer, temporal_id;
  } const cases[] = {
      {{0x40, 0x01}, 32, 0, 0},
      {{0x26, 0x01}, 19, 0, 0},
      {{0x02, 0x03}, 1, 0, 2},
      {{0x02, 0x00}, 1, 0, 255},
      {{0x03, 0xF9}, 1, 63, 0},
  };
  for (const Case& c : cases) {
    bit_reader reader;
    reader.init(c.header.data(), 2);
    nal_header header;
    header.read(reader);
    EXPECT_EQ(header.nal_unit_type, c.type);
    EXPECT_EQ(header.nuh_layer_id, c.layer);
    EXPECT_EQ(header.nuh_temporal_id, c.temporal_id);
  }
}

TEST(NalHeader, TypePredicates) {
  // The loop covers all 64 values of the six-bit type, so types from 24 up are also checked to be
  // neither; below 16 only the odd ones are references.
  for (int type = 0; type < 64; ++type) {
    EXPECT_EQ(is_irap(type), type >= 16 && type <= 23) << type;
    EXPECT_EQ(is_sublayer_reference(type), (type < 16 && type % 2 == 1) || (type >= 16 && type <= 23)) << type;
  }
  // 18 and 19 are the two sides of the border between the BLA and IDR types.
  EXPECT_TRUE(is_bla(18));
  EXPECT_FALSE(is_bla(19));
  EXPECT_TRUE(is_idr(20));
  EXPECT_TRUE(is_rasl(8));
  EXPECT_TRUE(is_radl(7));
}

// H.265 7.4.2.4.4: which units that follow a slice segment open a new picture.
TEST(NalHeader, PictureBoundaryOfTheUnitAfterASegment) {
  // The type is the first byte shifted right by one. Below 32 the top bit of the third byte
  // decides, even for reserved type 31, so fewer than three bytes leave the answer unknown. From
  // 32 up the two header bytes are enough, and the numbered rows test the ends of the ranges.
  struct Case {
    bytes unit;
    picture_boundary expected;
  } const cases[] = {
      {{}, picture_boundary::unknown},
      {{0x02}, picture_boundary::unknown},
      {{0x02, 0x01}, picture_boundary::unknown},             // TRAIL_R without its slice header yet
      {{0x02, 0x01, 0x80}, picture_boundary::new_picture},   // first_slice_segment_in_pic_flag 1
      {{0x02, 0x01, 0x7F}, picture_boundary::same_picture},  // a later segment
      {{0x2A, 0x01, 0xC0}, picture_boundary::new_picture},   // CRA
      {{0x3E, 0x01, 0x00}, picture_boundary::same_picture},  // reserved VCL type 31
      {{0x40, 0x01}, picture_boundary::new_picture},         // VPS
      {{0x42, 0x01}, picture_boundary::new_picture},         // SPS
      {{0x44, 0x01}, picture_boundary::new_picture},         // PPS
      {{0x46, 0x01}, picture_boundary::new_picture},         // access unit delimiter
      {{0x48, 0x01}, picture_boundary::new_picture},         // end of sequence
      {{0x4A, 0x01}, picture_boundary::new_picture},         // end of bitstream
      {{0x4C, 0x01}, picture_boundary::neither},             // filler data
      {{0x4E, 0x01}, picture_boundary::new_picture},         // prefix SEI
      {{0x50, 0x01}, picture_boundary::neither},             // suffix SEI
      {{0x52, 0x01}, picture_boundary::new_picture},         // 41
      {{0x58, 0x01}, picture_boundary::new_picture},         // 44
      {{0x5A, 0x01}, picture_boundary::neither},             // 45
      {{0x5E, 0x01}, picture_boundary::neither},             // 47
      {{0x60, 0x01}, picture_boundary::new_picture},         // 48
      {{0x6E, 0x01}, picture_boundary::new_picture},         // 55
      {{0x70, 0x01}, picture_boundary::neither},             // 56
      {{0x7E, 0x01}, picture_boundary::neither},             // 63
  };
  for (const Case& c : cases) {
    // The failure message prints type -1 for the empty unit, which has no first byte to read.
    EXPECT_EQ(picture_boundary_of(c.unit.data(), int(c.unit.size())), c.expected)
        << "type " << (c.unit.empty() ? -1 : c.unit[0] >> 1) << ", " << c.unit.size() << " bytes";
  }
}

}  // namespace

namespace {

TEST(NalParser, InputTooLargeToHoldIsOutOfMemory) {
  nal_parser parser;
  const uint8_t input[4] = {0, 0, 1, 0x40};
  // The parser reserves the worst case before copying: a length it cannot
  // reserve is refused before a byte is read.
  EXPECT_EQ(parser.push_data(input, INT_MAX - 1, 0, nullptr), 7);
  // The refused call must leave the parser usable. This push succeeds and opens a unit with 0x40,
  // so the next oversized call is refused while a unit is already under way.
  EXPECT_EQ(parser.push_data(input, 4, 0, nullptr), 0);
  EXPECT_EQ(parser.push_data(input, INT_MAX - 2, 0, nullptr), 7);
}

}  // namespace
