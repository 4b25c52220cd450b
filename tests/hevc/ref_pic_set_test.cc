/*
 * Checks how short-term reference picture sets are parsed and written, by laying down each syntax
 * structure bit by bit in a raw_bit_writer and handing its bytes to the parser. Explicit sets are
 * tested for their count limit, accumulation and 16-bit range; predicted sets start from a
 * reference built with set_of and are tested for dropped entries, order and the same limits. The
 * raw bits carry no field markers, so every test must write its fields in exact syntax order. A
 * refusal shows up as a false return and a numbered warning in the error queue.
 */
#include "hevc/ref_pic_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "hevc/bit_reader.h"
#include "hevc/error_queue.h"
#include "hevc/sps.h"
#include "raw_bit_writer.h"

using namespace vorlan::hevc;

namespace {

// Entry 0 is the picture limit that these tests vary. A set may hold as many pictures as this
// value: seven entries pass with 7, while three entries fail with 2.
seq_parameter_set sps_with_buffer(int pictures) {
  seq_parameter_set sps;
  sps.set_defaults();
  sps.sps_max_dec_pic_buffering[0] = pictures;
  return sps;
}

// A nonzero idx makes the syntax begin with the inter prediction flag, and in_slice_header adds
// delta_idx_minus1 when that flag is set. The reader gets whole bytes, so unused low bits of the
// last one read as zeros.
bool read_set(const seq_parameter_set& sps, const raw_bit_writer& bits, ref_pic_set* set, int idx,
              const std::vector<ref_pic_set>& sets, bool in_slice_header, error_queue* errors) {
  bit_reader reader;
  reader.init(bits.bytes.data(), static_cast<int>(bits.bytes.size()));
  return read_short_term_ref_pic_set(*errors, sps, reader, set, idx, sets, in_slice_header);
}

TEST(RefPicSet, ExplicitSetBoundByTheBuffer) {
  struct Case {
    int buffer, negative, positive;
    bool accepted;
  } const cases[] = {
      {1, 1, 0, true},  // one above H.265's bound: the system's encoder relies on it
      {1, 2, 0, false},
      {1, 1, 1, false},
      {16, 8, 8, true},
      {16, 16, 1, false},
  };
  for (const Case& c : cases) {
    raw_bit_writer bits;
    bits.write_uvlc(c.negative);
    bits.write_uvlc(c.positive);
    // Each entry steps one picture further and is marked used, so only the counts can cause a
    // refusal.
    for (int i = 0; i < c.negative + c.positive; ++i) {
      bits.write_uvlc(0);
      bits.write_bit(1);
    }
    error_queue errors;
    ref_pic_set set;
    // A stale count, to show that a refused set comes back empty and not with its old contents.
    set.NumNegativePics = 3;
    EXPECT_EQ(read_set(sps_with_buffer(c.buffer), bits, &set, 0, {}, false, &errors), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(set.NumDeltaPocs, c.negative + c.positive);
      EXPECT_EQ(errors.count(), 0);
    } else {
      EXPECT_EQ(set.NumDeltaPocs, 0);
      EXPECT_EQ(set.NumNegativePics, 0);
      ASSERT_EQ(errors.count(), 1);
      EXPECT_EQ(errors.warning(0), 1018);
    }
  }
}

// Each code is the distance from the previous entry minus one, and each side starts from the
// current picture. Codes 0 and 1 give -1 and then -1 - 2 = -3; the positive code 2 starts again
// from zero and gives +3. The second used flag is 0, hence two used pictures out of three.
TEST(RefPicSet, ExplicitDeltasAccumulate) {
  raw_bit_writer bits;
  bits.write_uvlc(2);
  bits.write_uvlc(1);
  bits.write_uvlc(0);
  bits.write_bit(1);
  bits.write_uvlc(1);
  bits.write_bit(0);
  bits.write_uvlc(2);
  bits.write_bit(1);
  error_queue errors;
  ref_pic_set set;
  ASSERT_TRUE(read_set(sps_with_buffer(4), bits, &set, 0, {}, false, &errors));
  EXPECT_EQ(set.DeltaPocS0[0], -1);
  EXPECT_EQ(set.DeltaPocS0[1], -3);
  EXPECT_EQ(set.DeltaPocS1[0], 3);
  EXPECT_EQ(set.NumDeltaPocs, 3);
  EXPECT_EQ(set.NumUsedByCurrPic, 2);
}

// Builds a set as the parser would leave it, with each list running from the nearest picture
// outwards and every entry marked used. The counts are stored before compute_derived_values so
// that the totals can follow from them.
ref_pic_set set_of(std::vector<int> negative, std::vector<int> positive) {
  ref_pic_set set;
  for (size_t i = 0; i < negative.size(); ++i) {
    set.DeltaPocS0[i] = static_cast<int16_t>(negative[i]);
    set.UsedByCurrPicS0[i] = 1;
  }
  for (size_t i = 0; i < positive.size(); ++i) {
    set.DeltaPocS1[i] = static_cast<int16_t>(positive[i]);
    set.UsedByCurrPicS1[i] = 1;
  }
  set.NumNegativePics = static_cast<uint8_t>(negative.size());
  set.NumPositivePics = static_cast<uint8_t>(positive.size());
  set.compute_derived_values();
  return set;
}

TEST(RefPicSet, InterPredictedSet) {
  // R = {-1, -3}; deltaRps -1; flags used 1, 0 (use_delta 0), 1.
  raw_bit_writer bits;
  bits.write_bit(1);   // inter_ref_pic_set_prediction_flag
  bits.write_bit(1);   // delta_rps_sign
  bits.write_uvlc(0);  // abs_delta_rps_minus1
  bits.write_bit(1);
  // These two zeros are used and use_delta for the entry -3, which would otherwise become -4.
  bits.write_bit(0);
  bits.write_bit(0);
  bits.write_bit(1);
  // The target is itself an element of sets, so the vector must not be resized while the pointer
  // is in use. Outside a slice header no delta_idx_minus1 is coded, and set 1 predicts from set 0.
  std::vector<ref_pic_set> sets = {set_of({-1, -3}, {}), ref_pic_set{}};
  error_queue errors;
  ASSERT_TRUE(read_set(sps_with_buffer(4), bits, &sets[1], 1, sets, false, &errors));
  EXPECT_EQ(sets[1].NumNegativePics, 2);
  EXPECT_EQ(sets[1].NumPositivePics, 0);
  EXPECT_EQ(sets[1].DeltaPocS0[0], -1);
  EXPECT_EQ(sets[1].DeltaPocS0[1], -2);
  EXPECT_EQ(sets[1].UsedByCurrPicS0[0], 1);
  EXPECT_EQ(sets[1].UsedByCurrPicS0[1], 1);
}

TEST(RefPicSet, InterPredictedSetMovesPicturesAcrossTheCurrentOne) {
  // R = {-2 | +1, +3}; deltaRps +2: -2 -> 0 (dropped), +1 -> +3, +3 -> +5, and
  // deltaRps itself -> +2.
  raw_bit_writer bits;
  bits.write_bit(1);
  bits.write_bit(0);
  bits.write_uvlc(1);
  // One flag for each of the three reference entries and a last one for deltaRps. A used flag of 1
  // has no use_delta flag after it.
  for (int j = 0; j <= 3; ++j) bits.write_bit(1);
  std::vector<ref_pic_set> sets = {set_of({-2}, {1, 3}), ref_pic_set{}};
  error_queue errors;
  ASSERT_TRUE(read_set(sps_with_buffer(8), bits, &sets[1], 1, sets, false, &errors));
  EXPECT_EQ(sets[1].NumNegativePics, 0);
  ASSERT_EQ(sets[1].NumPositivePics, 3);
  // The result is ordered by distance: deltaRps has the last flag but is the nearest picture.
  EXPECT_EQ(sets[1].DeltaPocS1[0], 2);
  EXPECT_EQ(sets[1].DeltaPocS1[1], 3);
  EXPECT_EQ(sets[1].DeltaPocS1[2], 5);
}

TEST(RefPicSet, InterPredictionBounds) {
  struct Case {
    const char* name;
    int delta_idx_minus1;
    int buffer;
    int warning;
  } const cases[] = {
      {"reference before the first set", 1, 16, 1015},
      {"derived set larger than the buffer", 0, 2, 1018},
  };
  for (const Case& c : cases) {
    raw_bit_writer bits;
    bits.write_bit(1);
    // Coded only because the set is read as in a slice header. 1 - (1 + 1) = -1 lies before the
    // first set, while 1 - (0 + 1) selects set 0, which yields -1, -2 and -4: three pictures
    // against a limit of two.
    bits.write_uvlc(c.delta_idx_minus1);
    bits.write_bit(1);   // deltaRps -1
    bits.write_uvlc(0);
    for (int j = 0; j <= 2; ++j) bits.write_bit(1);
    std::vector<ref_pic_set> sets = {set_of({-1, -3}, {})};
    error_queue errors;
    ref_pic_set set;
    EXPECT_FALSE(read_set(sps_with_buffer(c.buffer), bits, &set, 1, sets, true, &errors)) << c.name;
    EXPECT_EQ(set.NumDeltaPocs, 0) << c.name;
    ASSERT_EQ(errors.count(), 1) << c.name;
    EXPECT_EQ(errors.warning(0), c.warning) << c.name;
  }
}

TEST(RefPicSet, InterPredictionFromAFullSetKeepsSixteenEntries) {
  std::vector<int> negative;
  for (int i = 1; i <= 16; ++i) negative.push_back(-i);
  raw_bit_writer bits;
  bits.write_bit(1);
  bits.write_bit(1);   // deltaRps -1 makes 17 candidates
  bits.write_uvlc(0);
  // The entries shift to -2 through -17 and deltaRps adds -1, one picture more than the limit of
  // sixteen.
  for (int j = 0; j <= 16; ++j) bits.write_bit(1);
  std::vector<ref_pic_set> sets = {set_of(negative, {})};
  error_queue errors;
  ref_pic_set set;
  EXPECT_FALSE(read_set(sps_with_buffer(16), bits, &set, 1, sets, false, &errors));
  EXPECT_EQ(errors.warning(0), 1018);
}

// delta_poc_sX_minus1 lies in 0..2^15-1 (7.4.8), an undecodable code is no
// delta, and every DeltaPoc must fit the set's 16-bit entries.
TEST(RefPicSet, ExplicitDeltasOutOfRangeAreRefused) {
  // The negative side reaches one further, as 16-bit values do: 0x7FFF + 1 gives -32768, and
  // 0x7FFE + 1 gives 32767. Two steps of 0x4001 are each in range but add up to 32770.
  struct Case {
    const char* name;
    std::vector<int> negative, positive;  // delta_poc_sX_minus1, -1 for an undecodable code
    bool accepted;
  } const cases[] = {
      {"largest delta", {0x7FFF}, {0x7FFE}, true},
      {"delta of 2^15 + 1", {0x8000}, {}, false},
      {"positive delta of 2^15 + 1", {}, {0x8000}, false},
      {"sum beyond 16 bits", {0x4000, 0x4000}, {}, false},
      {"undecodable delta", {-1}, {}, false},
  };
  for (const Case& c : cases) {
    raw_bit_writer bits;
    bits.write_uvlc(static_cast<int>(c.negative.size()));
    bits.write_uvlc(static_cast<int>(c.positive.size()));
    for (const std::vector<int>* deltas : {&c.negative, &c.positive}) {
      for (int delta : *deltas) {
        if (delta < 0) {
          bits.write_bits(0, 21);  // more leading zeros than any code has
        } else {
          bits.write_uvlc(delta);
        }
        bits.write_bit(1);
      }
    }
    error_queue errors;
    ref_pic_set set;
    EXPECT_EQ(read_set(sps_with_buffer(4), bits, &set, 0, {}, false, &errors), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(set.DeltaPocS0[0], -32768) << c.name;
      EXPECT_EQ(set.DeltaPocS1[0], 32767) << c.name;
    } else {
      EXPECT_EQ(set.NumDeltaPocs, 0) << c.name;
      ASSERT_EQ(errors.count(), 1) << c.name;
      EXPECT_EQ(errors.warning(0), 1018) << c.name;
    }
  }
}

TEST(RefPicSet, InterPredictedDeltasBeyondSixteenBitsAreRefused) {
  // 32767 + 1 and -32768 - 1 both leave the int16_t range. Stored without a check, they would wrap
  // to the opposite sign and name a picture on the other side of the current one.
  struct Case {
    int delta_rps_sign;
    std::vector<int> negative, positive;
  } const cases[] = {{0, {}, {32767}}, {1, {-32768}, {}}};
  for (const Case& c : cases) {
    raw_bit_writer bits;
    bits.write_bit(1);  // inter_ref_pic_set_prediction_flag
    bits.write_bit(c.delta_rps_sign);
    bits.write_uvlc(0);  // |deltaRps| 1 moves the entry just out of range
    bits.write_bit(1);
    bits.write_bit(0);  // deltaRps itself is not used
    bits.write_bit(0);
    std::vector<ref_pic_set> sets = {set_of(c.negative, c.positive)};
    error_queue errors;
    ref_pic_set set;
    EXPECT_FALSE(read_set(sps_with_buffer(4), bits, &set, 1, sets, false, &errors)) << c.delta_rps_sign;
    EXPECT_EQ(set.NumDeltaPocs, 0);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.warning(0), 1018);
  }
}

TEST(RefPicSet, WriterCodesExplicitly) {
  // The unused bits of the last byte stay zero: 010111 becomes 01011100, or 0x5C, and with the
  // leading flag 0010111 becomes 00101110, or 0x2E. Comparing bit_count as well separates the code
  // from this padding.
  struct Case {
    ref_pic_set set;
    int idx;
    std::vector<uint8_t> bytes;
    int bits;
  } const cases[] = {
      // ue(1) ue(0) ue(0) u(1): 010 1 1 1
      {set_of({-1}, {}), 0, {0x5C}, 6},
      // inter_ref_pic_set_prediction_flag 0 first
      {set_of({-1}, {}), 1, {0x2E}, 7},
  };
  for (const Case& c : cases) {
    error_queue errors;
    raw_bit_writer out;
    EXPECT_TRUE(write_short_term_ref_pic_set(errors, out, c.set, c.idx));
    EXPECT_EQ(out.bit_count, c.bits);
    EXPECT_EQ(out.bytes, c.bytes);
  }
}

TEST(RefPicSet, WriteThenReadRoundTrip) {
  const ref_pic_set original = set_of({-1, -2, -5, -9}, {1, 4, 6});
  error_queue errors;
  raw_bit_writer out;
  write_short_term_ref_pic_set(errors, out, original, 0);
  ref_pic_set set;
  // Seven pictures sit exactly at the limit of seven. The index must match the one given to the
  // writer, since it decides whether a prediction flag comes first.
  ASSERT_TRUE(read_set(sps_with_buffer(7), out, &set, 0, {}, false, &errors));
  EXPECT_EQ(set.NumNegativePics, 4);
  EXPECT_EQ(set.NumPositivePics, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(set.DeltaPocS0[i], original.DeltaPocS0[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(set.DeltaPocS1[i], original.DeltaPocS1[i]);
}

}  // namespace
