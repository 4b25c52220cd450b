/*
 * Encodes coefficient blocks with its own CABAC residual writer and checks that
 * decode_residual_block recovers the levels, the transform skip flag and the context states.
 * Writer and decoder each adapt a separate copy of the context models, so they stay in step only
 * if both treat every bin in the same order and with the same context. Random and hand-made blocks
 * pass through round_trip in the fixture, which also builds the scan and context tables that both
 * sides need. A last test decodes arbitrary bytes and checks only the bounds of the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "hevc/cabac_decoder.h"
#include "hevc/cabac_encoder.h"
#include "hevc/residual_coding.h"
#include "hevc/scan.h"
#include "tests/hevc/rbsp_bytes.h"

using namespace vorlan::hevc;

namespace {

// The encoder's side of residual_coding (7.3.8.11, binarisations of 9.3.3),
// written independently of the decoder from the standard's syntax.
class residual_writer {
 public:
  // Keeps references only: the encoder and the models must outlive the writer, and the models are
  // adapted in place from block to block.
  residual_writer(CABAC_encoder& w, context_model_table& m) : w_(w), m_(m) {}

  // coeff: nT * nT levels at x + y * nT; returns false for an all-zero block.
  // With sign hiding the hidden signs of coeff are adjusted to the parity.
  bool write(const residual_block_params& p, std::vector<int>& coeff, int transform_skip_flag) {
    const int s = p.log2TrafoSize, nT = 1 << s;
    const bool chroma = p.cIdx != 0;
    const scan_position* sb = scan_get_order(s - 2, p.scanIdx);
    const scan_position* sc = scan_get_order(2, p.scanIdx);
    // Maps sub-block i and position n within it, both in scan order, to the raster index. It
    // returns a reference because sign hiding changes levels through it.
    auto at = [&](int i, int n) -> int& { return coeff[(sb[i].x * 4 + sc[n].x) + (sb[i].y * 4 + sc[n].y) * nT]; };

    // Searches backwards in scan order for the last nonzero level, where coding starts. Both
    // values stay at -1 for an all-zero block, which this syntax cannot express.
    int lastSubBlock = -1, lastScanPos = -1;
    for (int i = (1 << (2 * (s - 2))) - 1; i >= 0 && lastSubBlock < 0; i--) {
      for (int n = 15; n >= 0; n--) {
        if (at(i, n) != 0) {
          lastSubBlock = i;
          lastScanPos = n;
          break;
        }
      }
    }
    if (lastSubBlock < 0) {
      return false;
    }
    if (p.transform_skip_enabled_flag && !p.cu_transquant_bypass_flag && s == 2) {
      w_.encode_bin(m_[CONTEXT_MODEL_TRANSFORM_SKIP_FLAG + chroma], transform_skip_flag);
    }
    int LastX = sb[lastSubBlock].x * 4 + sc[lastScanPos].x;
    int LastY = sb[lastSubBlock].y * 4 + sc[lastScanPos].y;
    // The vertical scan codes the position with its coordinates exchanged. The contexts below
    // still use the real x and y.
    if (p.scanIdx == 2) {
      std::swap(LastX, LastY);
    }
    const int px = prefix_of(LastX), py = prefix_of(LastY);
    // Both prefixes come before both suffixes, since the bypass-coded suffixes are grouped
    // together.
    write_last_prefix(px, s, p.cIdx, CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX);
    write_last_prefix(py, s, p.cIdx, CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX);
    write_last_suffix(px, LastX);
    write_last_suffix(py, LastY);

    // Large enough for the 8x8 sub-blocks of a 32x32 block. Sub-blocks are visited in reverse scan
    // order, so the right and lower neighbours of each are already filled in.
    bool coded[8][8] = {};
    int c1 = 1;
    for (int i = lastSubBlock; i >= 0; i--) {
      const int xS = sb[i].x, yS = sb[i].y;
      const bool right = xS + 1 < nT / 4 && coded[xS + 1][yS];
      const bool below = yS + 1 < nT / 4 && coded[xS][yS + 1];
      const int prevCsbf = right + 2 * below;
      bool any = false;
      for (int n = 0; n < 16; n++) {
        any |= at(i, n) != 0;
      }
      // Set when the sub-block flag was coded explicitly. If the other 15 positions then turn out
      // zero, the level at position 0 must be nonzero and its flag is left out.
      bool infer_dc = false;
      if (i > 0 && i < lastSubBlock) {
        w_.encode_bin(m_[CONTEXT_MODEL_CODED_SUB_BLOCK_FLAG + (right || below) + 2 * chroma], any);
        infer_dc = true;
      } else {
        // The first and last sub-blocks have no flag and count as coded, even if the first holds
        // no levels. The neighbour contexts depend on this value.
        any = true;
      }
      coded[xS][yS] = any;
      if (!any) {
        continue;
      }
      std::vector<int> sig;
      int n = 15;
      // The last position is already known to be nonzero and gets no significance flag.
      if (i == lastSubBlock) {
        sig.push_back(lastScanPos);
        n = lastScanPos - 1;
      }
      for (; n >= 0; n--) {
        if (n == 0 && infer_dc) {
          sig.push_back(0);
          break;
        }
        const int xC = xS * 4 + sc[n].x, yC = yS * 4 + sc[n].y;
        const int ctx = sig_ctx_table[sig_ctx_table_index(prevCsbf, p.scanIdx, p.cIdx, s)][xC + (yC << s)];
        w_.encode_bin(m_[CONTEXT_MODEL_SIG_COEFF_FLAG + ctx], at(i, n) != 0);
        if (at(i, n) != 0) {
          sig.push_back(n);
          infer_dc = false;
        }
      }
      // Possible only for sub-block 0, whose flag is inferred. c1 keeps its value.
      if (sig.empty()) {
        continue;
      }
      const int count = static_cast<int>(sig.size());
      // sig runs from the highest scan position to the lowest, so this is the distance between the
      // outermost levels. It must be at least 4 for a sign to be hidden.
      const bool hidden = p.sign_data_hiding_enabled_flag && !p.cu_transquant_bypass_flag && sig.front() - sig.back() > 3;
      if (hidden) {
        int sum = 0;
        for (int k : sig) {
          sum += std::abs(at(i, k));
        }
        // An even sum means plus and an odd sum minus. The change is written back to coeff, so
        // that the caller compares the decoder's output with what was really coded. Levels 1, 1,
        // 1, 1 sum to 4 and make the hidden one positive.
        int& hidden_level = at(i, sig.back());
        hidden_level = (sum & 1) ? -std::abs(hidden_level) : std::abs(hidden_level);
      }

      int ctxSet = (i == 0 || chroma) ? 0 : 2;
      // c1 is 0 if the previous sub-block with levels had one above 1, which selects the
      // neighbouring context set. It starts at 1, so the first coded sub-block is not shifted.
      ctxSet += c1 == 0;
      int g = 1, g2_index = -1;
      std::vector<int> g1(count, 0), g2(count, 0);
      // Only the first eight levels get a greater1 flag. g selects the context: it grows with each
      // 0 up to a cap of 3 and stays at 0 after the first 1, so flags 0, 0, 1, 0 use contexts 1,
      // 2, 3, 0.
      for (int k = 0; k < std::min(count, 8); k++) {
        g1[k] = std::abs(at(i, sig[k])) > 1;
        w_.encode_bin(m_[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + ctxSet * 4 + std::min(3, g) + 16 * chroma], g1[k]);
        if (g1[k]) {
          g = 0;
          if (g2_index < 0) g2_index = k;
        } else if (g > 0) {
          g++;
        }
      }
      c1 = g;
      // At most one greater2 flag per sub-block, for the first level above 1.
      if (g2_index >= 0) {
        g2[g2_index] = std::abs(at(i, sig[g2_index])) > 2;
        w_.encode_bin(m_[CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER2_FLAG + ctxSet + 4 * chroma], g2[g2_index]);
      }
      for (int k = 0; k < count; k++) {
        // The hidden sign belongs to the last entry, the lowest scan position.
        if (!(hidden && k == count - 1)) {
          w_.encode_bypass(at(i, sig[k]) < 0);
        }
      }
      int rice = 0;
      for (int k = 0; k < count; k++) {
        const int base = 1 + g1[k] + g2[k];
        // The largest value that the flags of this level can express. A remainder follows only
        // when base reaches it: levels 5 and 3 have bases 3 and 2 and send remainders 2 and 1,
        // while a first level of 2 stays below 3 and sends none.
        const int expected = k < 8 ? (k == g2_index ? 3 : 2) : 1;
        const int level = std::abs(at(i, sig[k]));
        if (base == expected) {
          write_remaining(level - base, rice);
          // The Rice parameter adapts only after a coded remainder. From 0, a level of 4 raises it
          // to 1, and the next rise needs a level above 6.
          if (level > 3 * (1 << rice)) {
            rice = std::min(rice + 1, 4);
          }
        }
      }
    }
    return true;
  }

 private:
  // Positions from 4 up share a prefix in groups: 4-5, 6-7, 8-11, 12-15, 16-23 and 24-31 have
  // prefixes 4 to 9. The loop advances while the next group's first position is not above v.
  static int prefix_of(int v) {
    if (v < 4) {
      return v;
    }
    int p = 4;
    while ((1 << (((p + 1) >> 1) - 1)) * (2 + ((p + 1) & 1)) <= v) {
      p++;
    }
    return p;
  }

  // Truncated unary: prefix ones and a closing zero, which is dropped at the maximum. In a 4x4
  // block cMax is 3, so prefix 3 is just three ones. The luma sizes use separate context ranges
  // starting at 0, 3, 6 and 10, and chroma starts at 15.
  void write_last_prefix(int prefix, int s, int cIdx, int first) {
    const int offset = cIdx == 0 ? 3 * (s - 2) + ((s - 1) >> 2) : 15;
    const int shift = cIdx == 0 ? (s + 1) >> 2 : s - 2;
    const int cMax = 2 * s - 1;
    for (int i = 0; i < std::min(prefix + 1, cMax); i++) {
      w_.encode_bin(m_[first + offset + (i >> shift)], i < prefix);
    }
  }

  // Codes the offset inside the prefix's group. Position 13 has prefix 7, whose group starts at 4
  // * 3 = 12, so the suffix is 1 in two bits.
  void write_last_suffix(int prefix, int v) {
    if (prefix > 3) {
      const int bits = (prefix >> 1) - 1;
      w_.encode_fl_bypass(v - (1 << bits) * (2 + (prefix & 1)), bits);
    }
  }

  // 9.3.3.11: a truncated Rice prefix of up to four 1 bins, then EG(k + 1).
  void write_remaining(int value, int rice) {
    if ((value >> rice) < 4) {
      w_.encode_tu_bypass(value >> rice, 4);
      w_.encode_fl_bypass(value & ((1 << rice) - 1), rice);
      return;
    }
    // With rice 0 and value 7, v is 3 and k is 1: four ones, another one that takes off 2 and
    // raises k to 2, a zero, then the rest 1 in two bits.
    int v = value - (4 << rice), k = rice + 1;
    for (int i = 0; i < 4; i++) w_.encode_bypass(1);
    while (v >= (1 << k)) {
      w_.encode_bypass(1);
      v -= 1 << k;
      k++;
    }
    w_.encode_bypass(0);
    w_.encode_fl_bypass(v, k);
  }

  CABAC_encoder& w_;
  context_model_table& m_;
};

// The writer and the decoder depend on these tables, so they must exist before any block is coded.
class ResidualCoding : public ::testing::Test {
 protected:
  void SetUp() override {
    build_scan_orders();
    ASSERT_TRUE(build_sig_ctx_table());
  }
  void TearDown() override { free_sig_ctx_table(); }

  struct block {
    residual_block_params params;
    std::vector<int> coeff;
    int transform_skip_flag;
  };

  // Encodes the blocks back to back into one substream, decodes them and
  // checks levels, positions, transform_skip_flag and the final contexts.
  void round_trip(std::vector<block>& blocks, int initType, int QP) {
    context_model_table enc_models, dec_models;
    enc_models.init(initType, QP);
    // Copied before the first bin, so that the decoder starts from the same states.
    dec_models = enc_models;
    CABAC_encoder_bitwriter w;
    residual_writer writer(w, enc_models);
    for (block& b : blocks) {
      // Every block needs a nonzero level, and coeff may come back with one sign changed.
      ASSERT_TRUE(writer.write(b.params, b.coeff, b.transform_skip_flag));
    }
    // The end bin and the flush push out the arithmetic coder's pending bits; without them the
    // last bins could not be decoded.
    w.encode_terminate(1);
    w.flush_cabac();
    const std::vector<uint8_t> bytes = rbsp_bytes(w);
    cabac_decoder d;
    cabac_decoder_init(&d, bytes.data(), static_cast<int>(bytes.size()));
    cabac_decoder_start(&d);
    coeff_list out;
    for (size_t bi = 0; bi < blocks.size(); bi++) {
      SCOPED_TRACE(::testing::Message() << "block " << bi);
      const block& b = blocks[bi];
      const int skip = decode_residual_block(&d, &dec_models, b.params, &out);
      const bool skip_coded = b.params.transform_skip_enabled_flag && !b.params.cu_transquant_bypass_flag &&
                              b.params.log2TrafoSize == 2;
      EXPECT_EQ(skip, skip_coded ? b.transform_skip_flag : 0);
      // The maps make the comparison independent of the order in which levels are listed. out is
      // reused, so entries left from an earlier block would also show up here.
      std::map<int, int> expected, decoded;
      for (size_t pos = 0; pos < b.coeff.size(); pos++) {
        if (b.coeff[pos] != 0) expected[static_cast<int>(pos)] = b.coeff[pos];
      }
      for (int k = 0; k < out.count; k++) {
        EXPECT_EQ(decoded.count(out.position[k]), 0u) << "position twice";
        decoded[out.position[k]] = out.value[k];
      }
      ASSERT_EQ(decoded, expected);
    }
    EXPECT_EQ(cabac_decode_terminate(&d), 1);
    // The decoder must end exactly behind the last byte, with nothing left over or read too far.
    EXPECT_EQ(cabac_decoder_position(&d) - d.start, static_cast<long>(bytes.size()));
    EXPECT_TRUE(enc_models == dec_models);
  }
};

std::vector<int> random_block(std::mt19937& rng, int s, double density) {
  std::vector<int> coeff(1u << (2 * s), 0);
  std::uniform_real_distribution<double> u(0, 1);
  for (int& c : coeff) {
    if (u(rng) < density) {
      const double r = u(rng);
      // Half the levels are 1 and a quarter 2; the rest reach 12, 509 and, in about one case in a
      // hundred, 32767, which exercises the long remainder codes.
      int mag = r < 0.5 ? 1 : r < 0.75 ? 2 : r < 0.9 ? 3 + static_cast<int>(rng() % 10)
                              : r < 0.99 ? 10 + static_cast<int>(rng() % 500) : 1 + static_cast<int>(rng() % 32767);
      c = (rng() & 1) ? -mag : mag;
    }
  }
  // A sparse block can end up empty, which write refuses, so one level is then set to 1.
  bool any = std::any_of(coeff.begin(), coeff.end(), [](int c) { return c != 0; });
  if (!any) {
    coeff[rng() % coeff.size()] = 1;
  }
  return coeff;
}

TEST_F(ResidualCoding, RandomBlocksRoundTrip) {
  std::mt19937 rng(11);
  for (int run = 0; run < 60; run++) {
    SCOPED_TRACE(run);
    std::vector<block> blocks;
    for (int i = 0; i < 40; i++) {
      block b{};
      b.params.log2TrafoSize = 2 + static_cast<int>(rng() % 4);
      b.params.cIdx = static_cast<int>(rng() % 3);
      // Mode-dependent scans exist only for 4x4 and 8x8 blocks.
      b.params.scanIdx = b.params.log2TrafoSize <= 3 ? static_cast<int>(rng() % 3) : 0;
      b.params.transform_skip_enabled_flag = rng() & 1;
      // Bypass suppresses both the transform skip flag and sign hiding, whatever their enable
      // flags say.
      b.params.cu_transquant_bypass_flag = (rng() % 4) == 0;
      b.params.sign_data_hiding_enabled_flag = rng() & 1;
      b.transform_skip_flag = static_cast<int>(rng() & 1);
      const double densities[] = {0.02, 0.1, 0.4, 0.9};
      b.coeff = random_block(rng, b.params.log2TrafoSize, densities[rng() % 4]);
      blocks.push_back(std::move(b));
    }
    round_trip(blocks, static_cast<int>(rng() % 3), static_cast<int>(rng() % 52));
  }
}

TEST_F(ResidualCoding, EdgeBlocks) {
  auto make = [](int s, int cIdx, int scanIdx, std::vector<std::pair<int, int>> levels) {
    block b{};
    // Sign hiding is on in all these blocks. The nine ones below span more than three positions
    // and have an odd sum, so the level at position 0 is turned into -1 before it is compared.
    b.params = {s, cIdx, scanIdx, false, false, true};
    b.coeff.assign(1u << (2 * s), 0);
    for (auto [pos, level] : levels) b.coeff[pos] = level;
    return b;
  };
  std::vector<block> blocks = {
      make(2, 0, 0, {{0, 5}}),                          // DC only: prefixes 0 and 0, no sig_coeff_flag
      make(5, 0, 0, {{0, -1}}),                         // LastX = LastY = 0 in a 32x32 block
      make(3, 0, 2, {{1 + 6 * 8, 2}, {0, 1}}),          // vertical scan: the x prefix carries the row
      make(4, 1, 0, {{0, 1}, {12 + 12 * 16, 3}}),       // chroma: uncoded sub-blocks between two coded ones
      make(4, 0, 0, {{4 * 16 + 4, 7}, {15 * 16 + 15, 1}}),  // sub-block (1,1) coded, DC inferred
      make(3, 0, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {16, 1}}),  // nine levels
      make(2, 2, 0, {{0, 1}, {5, 1}, {10, 1}, {15, -1}}),  // sign hidden: first and last 15 apart
      make(2, 0, 0, {{0, 32767}, {1, -32767}, {4, 3000}}),
  };
  round_trip(blocks, 0, 26);
}

// A damaged substream still yields a bounded list and every loop ends.
TEST_F(ResidualCoding, DamagedDataEnds) {
  std::mt19937 rng(5);
  for (int run = 0; run < 300; run++) {
    // The length runs from 0 to 39 bytes, so empty input and reads past the end both occur.
    std::vector<uint8_t> bytes(static_cast<size_t>(rng() % 40));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(run % 3 == 0 ? 0xFF : rng());
    cabac_decoder d;
    cabac_decoder_init(&d, bytes.data(), static_cast<int>(bytes.size()));
    cabac_decoder_start(&d);
    context_model_table models;
    models.init(static_cast<int>(rng() % 3), 30);
    coeff_list out;
    // Six blocks in a row continue from whatever state the previous one left, with all sizes and
    // components mixed.
    for (int i = 0; i < 6; i++) {
      const int s = 2 + static_cast<int>(rng() % 4);
      const residual_block_params p{s, static_cast<int>(rng() % 3), s <= 3 ? static_cast<int>(rng() % 3) : 0,
                                    true, false, true};
      decode_residual_block(&d, &models, p, &out);
      // No more levels than the block has positions, and each position inside it, so that a caller
      // can store them by index.
      ASSERT_LE(out.count, 1 << (2 * s));
      for (int k = 0; k < out.count; k++) {
        ASSERT_LT(out.position[k], 1 << (2 * s));
      }
    }
  }
}

}  // namespace
