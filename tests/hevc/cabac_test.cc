#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "hevc/cabac_decoder.h"
#include "hevc/cabac_encoder.h"
#include "hevc/cabac_tables.h"
#include "hevc/context_model.h"
#include "hevc/hevc.h"
#include "tests/hevc/rbsp_bytes.h"

using namespace vorlan::hevc;

namespace {

// EGk in bypass bins as the syntax writers binarise it (9.3.3.3).
void encode_egk_bypass(CABAC_encoder& w, uint32_t value, int k) {
  while (value >= (1u << k)) {
    w.encode_bypass(1);
    value -= 1u << k;
    k++;
  }
  w.encode_bypass(0);
  for (int i = k - 1; i >= 0; i--) {
    w.encode_bypass((value >> i) & 1);
  }
}

// Decoding from a copy of exactly the coded bytes, so that the sanitizers see
// any read past the end.
struct substream {
  std::unique_ptr<uint8_t[]> bytes;
  int length;
  cabac_decoder decoder;

  explicit substream(const std::vector<uint8_t>& data)
      : bytes(new uint8_t[data.empty() ? 1 : data.size()]), length(static_cast<int>(data.size())) {
    std::copy(data.begin(), data.end(), bytes.get());
    cabac_decoder_init(&decoder, bytes.get(), length);
    cabac_decoder_start(&decoder);
  }
  int consumed() const { return static_cast<int>(cabac_decoder_position(&decoder) - decoder.start); }
};

// The decoder reads slice data after emulation-prevention removal.
std::vector<uint8_t> bytes_of(const CABAC_encoder_bitwriter& w) { return rbsp_bytes(w); }

enum op_kind { kContextBin, kBypass, kZeroRun, kFixedLength, kTruncatedUnary, kExpGolomb, kTerminate0, kEndOfSubstream };

struct op {
  op_kind kind;
  int ctxIdx;
  uint32_t value;
  int n;  // width, cMax or k
};

// Random syntax with skewed context bins, so that states climb high and the
// LPS path, carries and 0xFF runs all occur.
std::vector<op> random_ops(std::mt19937& rng, int count, const std::vector<double>& p_one) {
  std::vector<op> ops;
  std::uniform_int_distribution<int> kind(0, 99);
  for (int i = 0; i < count; i++) {
    const int k = kind(rng);
    op o{};
    if (k < 70) {
      o.kind = kContextBin;
      o.ctxIdx = static_cast<int>(rng() % CONTEXT_MODEL_TABLE_LENGTH);
      o.value = std::bernoulli_distribution(p_one[o.ctxIdx])(rng);
    } else if (k < 79) {
      o.kind = kBypass;
      o.value = rng() & 1;
    } else if (k < 80) {
      // Zero bytes in a row: the payload gets emulation-prevention bytes.
      o.kind = kZeroRun;
      o.n = 24 + static_cast<int>(rng() % 17);
    } else if (k < 86) {
      o.kind = kFixedLength;
      o.n = 1 + static_cast<int>(rng() % 32);
      o.value = static_cast<uint32_t>(rng()) >> (32 - o.n);
    } else if (k < 91) {
      o.kind = kTruncatedUnary;
      o.n = static_cast<int>(rng() % 9);
      o.value = static_cast<uint32_t>(rng() % (o.n + 1));
    } else if (k < 96) {
      o.kind = kExpGolomb;
      o.n = static_cast<int>(rng() % 6);
      o.value = static_cast<uint32_t>(rng()) >> (rng() % 32);
      o.value &= 0x3FFFFFFF >> o.n;
    } else if (k < 99) {
      o.kind = kTerminate0;
    } else {
      o.kind = kEndOfSubstream;
    }
    ops.push_back(o);
  }
  return ops;
}

TEST(Cabac, RandomRoundTripEndsInTheSameState) {
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<double> p_one(CONTEXT_MODEL_TABLE_LENGTH);
    for (double& p : p_one) {
      const int skew = static_cast<int>(rng() % 3);
      p = skew == 0 ? 0.5 : skew == 1 ? 0.03 : 0.97;
    }
    const int initType = static_cast<int>(rng() % 3);
    const int QP = static_cast<int>(rng() % 52);
    const std::vector<op> ops = random_ops(rng, 20000, p_one);

    // Each substream ends with a terminating 1 and a flush, like a slice
    // segment or an end_of_subset_one_bit; the next starts byte-aligned.
    context_model_table enc_models;
    enc_models.init(initType, QP);
    std::vector<std::vector<uint8_t>> streams;
    CABAC_encoder_bitwriter w;
    auto finish = [&]() {
      w.encode_terminate(1);
      w.flush_cabac();
      ASSERT_EQ(w.status(), 0);
      streams.push_back(bytes_of(w));
      w.reset();
    };
    for (const op& o : ops) {
      switch (o.kind) {
        case kContextBin: w.encode_bin(enc_models[o.ctxIdx], static_cast<int>(o.value)); break;
        case kBypass: w.encode_bypass(static_cast<int>(o.value)); break;
        case kZeroRun:
          for (int b = 0; b < o.n; b++) w.encode_bypass(0);
          break;
        case kFixedLength:
          // Wider than 31 bits through two calls: the interface takes int values.
          w.encode_fl_bypass(static_cast<int>(o.value >> 16), o.n > 16 ? o.n - 16 : 0);
          w.encode_fl_bypass(static_cast<int>(o.value & 0xFFFF), o.n > 16 ? 16 : o.n);
          break;
        case kTruncatedUnary: w.encode_tu_bypass(static_cast<int>(o.value), o.n); break;
        case kExpGolomb: encode_egk_bypass(w, o.value, o.n); break;
        case kTerminate0: w.encode_terminate(0); break;
        case kEndOfSubstream: finish(); break;
      }
    }
    finish();

    context_model_table dec_models;
    dec_models.init(initType, QP);
    size_t stream_index = 0;
    auto s = std::make_unique<substream>(streams[0]);
    auto end_substream = [&]() {
      ASSERT_EQ(cabac_decode_terminate(&s->decoder), 1);
      // After the terminating bin the engine sits on the byte that follows the
      // stop bit's byte: exactly the end of what the encoder wrote.
      EXPECT_EQ(s->consumed(), s->length);
      stream_index++;
      if (stream_index < streams.size()) {
        s = std::make_unique<substream>(streams[stream_index]);
      }
    };
    for (size_t i = 0; i < ops.size(); i++) {
      const op& o = ops[i];
      SCOPED_TRACE(i);
      switch (o.kind) {
        case kContextBin:
          ASSERT_EQ(cabac_decode_bin(&s->decoder, &dec_models[o.ctxIdx]), static_cast<int>(o.value));
          break;
        case kBypass: ASSERT_EQ(cabac_decode_bypass(&s->decoder), static_cast<int>(o.value)); break;
        case kZeroRun:
          for (int b = 0; b < o.n; b++) ASSERT_EQ(cabac_decode_bypass(&s->decoder), 0);
          break;
        case kFixedLength: ASSERT_EQ(cabac_decode_fl_bypass(&s->decoder, o.n), o.value); break;
        case kTruncatedUnary: ASSERT_EQ(cabac_decode_tu_bypass(&s->decoder, o.n), static_cast<int>(o.value)); break;
        case kExpGolomb: ASSERT_EQ(cabac_decode_egk_bypass(&s->decoder, o.n), static_cast<int>(o.value)); break;
        case kTerminate0: ASSERT_EQ(cabac_decode_terminate(&s->decoder), 0); break;
        case kEndOfSubstream: end_substream(); break;
      }
    }
    end_substream();
    EXPECT_EQ(stream_index, streams.size());
    EXPECT_TRUE(enc_models == dec_models);

    // The estimator evolves the models exactly as the coder does.
    context_model_table est_models;
    est_models.init(initType, QP);
    CABAC_encoder_estim e;
    for (const op& o : ops) {
      if (o.kind == kContextBin) {
        e.encode_bin(est_models[o.ctxIdx], static_cast<int>(o.value));
      }
    }
    EXPECT_TRUE(est_models == enc_models);
  }
}

// H.265 9.3.4.3 as the standard writes it: a 10-bit ivlLow, PutBit with
// outstanding bits and the first bit dropped, EncodeFlush after the
// terminating bin; then emulation prevention.
class reference_encoder {
 public:
  void bin(context_model& m, int b) {
    const int s = m.pStateIdx();
    const uint32_t lps = rangeTabLps[s][(range_ >> 6) & 3];
    range_ -= lps;
    if (b != m.valMps()) {
      low_ += range_;
      range_ = lps;
      if (s == 0) m.state ^= 1;
      m.state = static_cast<uint8_t>((transIdxLps[s] << 1) | m.valMps());
    } else {
      m.state = static_cast<uint8_t>((transIdxMps[s] << 1) | m.valMps());
    }
    renorm();
  }
  void bypass(int b) {
    low_ <<= 1;
    if (b) low_ += range_;
    if (low_ >= 1024) {
      put(1);
      low_ -= 1024;
    } else if (low_ < 512) {
      put(0);
    } else {
      low_ -= 512;
      outstanding_++;
    }
  }
  void terminate(int b) {
    range_ -= 2;
    if (b) {
      low_ += range_;
      range_ = 2;
      renorm();
      put((low_ >> 9) & 1);
      bits_.push_back((low_ >> 8) & 1);
      bits_.push_back(1);  // bit 7 of ivlLow written as 1: the stop bit
      while (bits_.size() % 8) bits_.push_back(0);
    } else {
      renorm();
    }
  }
  std::vector<uint8_t> payload() const {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < bits_.size(); i += 8) {
      int byte = 0;
      for (int j = 0; j < 8; j++) byte = (byte << 1) | bits_[i + j];
      if (zeros >= 2 && byte <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(static_cast<uint8_t>(byte));
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void put(int b) {
    if (first_) {
      first_ = false;
    } else {
      bits_.push_back(b);
    }
    for (; outstanding_ > 0; outstanding_--) bits_.push_back(1 - b);
  }
  void renorm() {
    while (range_ < 256) {
      if (low_ < 256) {
        put(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        put(1);
      } else {
        low_ -= 256;
        outstanding_++;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }
  uint32_t low_ = 0, range_ = 510;
  int outstanding_ = 0;
  bool first_ = true;
  std::vector<int> bits_;
};

TEST(Cabac, BytesEqualTheStandardEncoder) {
  for (uint32_t seed = 1; seed <= 30; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    context_model_table coded, reference;
    coded.init(static_cast<int>(seed % 3), static_cast<int>(rng() % 52));
    reference = coded;
    CABAC_encoder_bitwriter w;
    reference_encoder r;
    const int bins = 1 + static_cast<int>(rng() % 5000);
    const int bypass_share = static_cast<int>(rng() % 100);
    for (int i = 0; i < bins; i++) {
      const int kind = static_cast<int>(rng() % 100);
      if (kind < bypass_share) {
        const int b = (rng() % 8) == 0;  // runs of zeros too
        w.encode_bypass(b);
        r.bypass(b);
      } else if (kind < bypass_share + 3) {
        // Runs of bypass bins coded at once: as wide as the interface takes,
        // all ones (the largest multiple of range) or random.
        const int n = static_cast<int>(rng() % 32);
        const uint32_t value = (rng() & 1 ? 0x7FFFFFFFu : static_cast<uint32_t>(rng())) & ((1u << n) - 1);
        w.encode_fl_bypass(static_cast<int>(value), n);
        for (int bit = n - 1; bit >= 0; bit--) r.bypass((value >> bit) & 1);
      } else if (kind < bypass_share + 4) {
        const int cMax = static_cast<int>(rng() % 20);
        const int value = static_cast<int>(rng() % (cMax + 1));
        w.encode_tu_bypass(value, cMax);
        for (int one = 0; one < value; one++) r.bypass(1);
        if (value < cMax) r.bypass(0);
      } else if (kind < bypass_share + 5) {
        w.encode_terminate(0);
        r.terminate(0);
      } else {
        const int ctx = static_cast<int>(rng() % 20);
        const int b = (rng() % 16) < static_cast<uint32_t>(ctx % 16);
        w.encode_bin(coded[ctx], b);
        r.bin(reference[ctx], b);
      }
    }
    w.encode_terminate(1);
    w.flush_cabac();
    r.terminate(1);
    ASSERT_EQ(std::vector<uint8_t>(w.data(), w.data() + w.size()), r.payload());
    EXPECT_TRUE(coded == reference);
  }
}

// The arithmetic coder's edge cases in long runs, each against the standard's
// encoder: the largest renormalising shifts, runs of held-back 0xFF bytes that
// a carry settles or not, and emulation prevention where the buffer grows.
TEST(Cabac, PatternedBinsEqualTheStandardEncoder) {
  struct coder_pair {
    CABAC_encoder_bitwriter w;
    reference_encoder r;
    context_model_table coded, reference;
    void bin(int ctx, int b) {
      w.encode_bin(coded[ctx], b);
      r.bin(reference[ctx], b);
    }
    void bypass(int b) {
      w.encode_bypass(b);
      r.bypass(b);
    }
    void fl(uint32_t value, int n) {
      w.encode_fl_bypass(static_cast<int>(value), n);
      for (int bit = n - 1; bit >= 0; bit--) r.bypass((value >> bit) & 1);
    }
    // len bins with one context through the engine, which keeps its state
    // in a register from one to the next.
    void run(int ctx, unsigned bins, int len) {
      CABAC_encoder_bitwriter::engine e(w);
      e.encode_bin_run(coded[ctx], bins, len);
      for (int k = 0; k < len; k++) r.bin(reference[ctx], (bins >> k) & 1);
    }
    // As many bins as may code before a write-out, each an LPS of the
    // largest shift.
    void lps_burst() {
      CABAC_encoder_bitwriter::engine e(w);
      for (int k = 0; k < CABAC_encoder_bitwriter::engine::kBinsPerWriteOut; k++) {
        coded[3 + k] = reference[3 + k] = context_model{(62 << 1) | 1};
        e.code_bin(coded[3 + k], 0);
        r.bin(reference[3 + k], 0);
      }
      e.write_out_bytes();
    }
  };
  // The most certain state, valMps 1: MPS bins shift by one now and then, an
  // LPS by six.
  const context_model certain{(62 << 1) | 1};
  struct pattern {
    const char* name;
    void (*code)(coder_pair& c, std::mt19937& rng);
  };
  const pattern patterns[] = {
      {"MPS runs in the most certain state",
       [](coder_pair& c, std::mt19937&) {
         for (int i = 0; i < 20000; i++) c.bin(0, 1);
       }},
      {"an LPS after each climb back to certainty",
       [](coder_pair& c, std::mt19937& rng) {
         for (int i = 0; i < 300; i++) {
           for (int k = 0; k < 40 + static_cast<int>(rng() % 30); k++) c.bin(0, 1);
           c.bin(0, 0);
         }
       }},
      {"LPS runs from the most certain state",
       [](coder_pair& c, std::mt19937& rng) {
         for (int i = 0; i < 300; i++) {
           c.coded[1] = c.reference[1] = context_model{(62 << 1) | 1};
           for (int k = 0; k < 1 + static_cast<int>(rng() % 8); k++) c.bin(1, 0);
         }
       }},
      {"the largest shifts between write-outs",
       [](coder_pair& c, std::mt19937& rng) {
         for (int i = 0; i < 300; i++) {
           c.lps_burst();
           for (int k = 0; k < static_cast<int>(rng() % 4); k++) c.bypass(static_cast<int>(rng() & 1));
         }
       }},
      {"every state with both bins, from ranges of each quarter",
       [](coder_pair& c, std::mt19937& rng) {
         // State 63 is the terminating bin's; no context reaches it.
         for (int state = 0; state < (63 << 1); state++)
           for (int b = 0; b < 2; b++)
             for (int k = 0; k < 16; k++) {
               for (int i = 0; i < 1 + static_cast<int>(rng() % 3); i++) c.bin(2, static_cast<int>(rng() & 1));
               c.coded[1] = c.reference[1] = context_model{static_cast<uint8_t>(state)};
               c.bin(1, b);
               // A bin from the state after it, which the bytes then show.
               c.bin(1, static_cast<int>(rng() & 1));
             }
       }},
      {"runs of bins with one context, of every length from every state",
       [](coder_pair& c, std::mt19937& rng) {
         for (int state = 0; state < (63 << 1); state++)
           for (int len = 0; len <= CABAC_encoder_bitwriter::engine::kBinsPerWriteOut; len++) {
             c.coded[1] = c.reference[1] = context_model{static_cast<uint8_t>(state)};
             c.run(1, static_cast<unsigned>(rng()) & ((1u << len) - 1), len);
             // A bin from the state after the run, which the bytes then show.
             c.bin(1, static_cast<int>(rng() & 1));
           }
       }},
      {"0xFF runs, settled by context bins",
       [](coder_pair& c, std::mt19937& rng) {
         for (int run = 0; run < 20; run++) {
           for (int i = 0; i < 200 + static_cast<int>(rng() % 800); i++) c.bypass(1);
           for (int i = 0; i < static_cast<int>(rng() % 50); i++) c.bin(2, static_cast<int>(rng() & 1));
         }
       }},
      {"0xFF runs in whole bytes, settled by bypass bins",
       [](coder_pair& c, std::mt19937& rng) {
         for (int run = 0; run < 20; run++) {
           for (int i = 0; i < 20 + static_cast<int>(rng() % 200); i++) c.fl(0xFF, 8);
           c.fl(rng() & 0xFFFF, 16);
         }
       }},
      {"zero bytes where the buffer grows",
       [](coder_pair& c, std::mt19937& rng) {
         for (int i = 0; i < 8 * 4096 - 80 + static_cast<int>(rng() % 160); i++) c.bypass(static_cast<int>(rng() & 1));
         for (int i = 0; i < 8 * 4096 + static_cast<int>(rng() % 64); i++) c.bypass(0);
         for (int i = 0; i < 8 * 4096; i++) c.fl(rng() % 4, 8);
       }},
  };
  for (const pattern& p : patterns) {
    for (uint32_t seed = 1; seed <= 4; seed++) {
      SCOPED_TRACE(testing::Message() << p.name << ", seed " << seed);
      std::mt19937 rng(seed);
      coder_pair c;
      c.coded.init(0, 30);
      for (int ctx = 0; ctx < 3; ctx++) c.coded[ctx] = certain;
      c.reference = c.coded;
      p.code(c, rng);
      c.w.encode_terminate(1);
      c.w.flush_cabac();
      c.r.terminate(1);
      ASSERT_EQ(c.w.status(), HEVC_OK);
      ASSERT_EQ(std::vector<uint8_t>(c.w.data(), c.w.data() + c.w.size()), c.r.payload());
      EXPECT_TRUE(c.coded == c.reference);
    }
  }
}

// A carry into held-back bytes: after 0xFF bytes are buffered, a final
// terminate and flush must turn them into 0x00 and still decode.
TEST(Cabac, CarryThroughHeldBackBytes) {
  int carries_seen = 0;
  for (uint32_t seed = 0; seed < 2000 && carries_seen < 20; seed++) {
    std::mt19937 rng(seed);
    CABAC_encoder_bitwriter w;
    std::vector<int> bins;
    for (int i = 0; i < 64; i++) {
      bins.push_back(static_cast<int>(rng() & 1));
      w.encode_bypass(bins.back());
    }
    w.encode_terminate(1);
    w.flush_cabac();
    std::vector<uint8_t> out = bytes_of(w);
    for (size_t i = 1; i < out.size(); i++) {
      carries_seen += out[i - 1] != 0xFF && out[i] == 0x00;
    }
    substream s(out);
    for (size_t i = 0; i < bins.size(); i++) {
      ASSERT_EQ(cabac_decode_bypass(&s.decoder), bins[i]) << "seed " << seed << " bin " << i;
    }
    ASSERT_EQ(cabac_decode_terminate(&s.decoder), 1);
    EXPECT_EQ(s.consumed(), s.length);
  }
  EXPECT_GT(carries_seen, 0);
}

TEST(Cabac, LpsInStateZeroInvertsValMps) {
  for (int valMps = 0; valMps < 2; valMps++) {
    for (int pStateIdx : {0, 1, 30}) {
      SCOPED_TRACE(pStateIdx);
      const context_model start{static_cast<uint8_t>((pStateIdx << 1) | valMps)};
      context_model coded = start;
      CABAC_encoder_bitwriter w;
      w.encode_bin(coded, 1 - valMps);
      context_model estimated = start;
      CABAC_encoder_estim e;
      e.encode_bin(estimated, 1 - valMps);
      EXPECT_EQ(e.cost, cabac_entropy_table[2 * pStateIdx + 1]);
      const int expected_mps = pStateIdx == 0 ? 1 - valMps : valMps;
      for (context_model m : {coded, estimated}) {
        EXPECT_EQ(m.valMps(), expected_mps);
        EXPECT_EQ(m.pStateIdx(), transIdxLps[pStateIdx]);
      }
      w.encode_terminate(1);
      w.flush_cabac();
      substream s(bytes_of(w));
      context_model decoded = start;
      EXPECT_EQ(cabac_decode_bin(&s.decoder, &decoded), 1 - valMps);
      EXPECT_EQ(decoded, coded);
    }
  }
}

TEST(Cabac, EstimatedBinBits) {
  const context_model mps1_state10{(10 << 1) | 1};
  EXPECT_FLOAT_EQ(cabac_estimate_bin_bits(mps1_state10, 1), 17069 / 32768.0f);
  EXPECT_FLOAT_EQ(cabac_estimate_bin_bits(mps1_state10, 0), 56961 / 32768.0f);
  EXPECT_FLOAT_EQ(cabac_estimate_bin_bits(context_model{0}, 0), 32019 / 32768.0f);
  // The price of a bin only falls as the state grows more certain.
  for (int s = 1; s < 64; s++) {
    EXPECT_LE(cabac_entropy_table[2 * s], cabac_entropy_table[2 * s - 2]);
    EXPECT_GE(cabac_entropy_table[2 * s + 1], cabac_entropy_table[2 * s - 1]);
  }
  // The estimator prices a bin as cabac_estimate_bin_bits does and moves on.
  CABAC_encoder_estim e;
  context_model m = mps1_state10;
  e.encode_bin(m, 1);
  e.encode_bin(m, 1);
  EXPECT_EQ(e.cost, uint64_t{17069} + cabac_entropy_table[2 * 11]);
  EXPECT_EQ(m.pStateIdx(), 12);
  e.encode_terminate(1);
  e.flush_cabac();
  EXPECT_EQ(e.cost, uint64_t{17069} + cabac_entropy_table[2 * 11]);
}

// The costs of real arithmetic coding approach the estimate over a long run.
TEST(Cabac, EstimateMatchesCodedSize) {
  std::mt19937 rng(7);
  context_model_table coded_models, estimated_models;
  coded_models.init(0, 30);
  estimated_models = coded_models;
  CABAC_encoder_bitwriter w;
  CABAC_encoder_estim e;
  for (int i = 0; i < 200000; i++) {
    const int ctx = static_cast<int>(rng() % 8);
    const int bin = std::bernoulli_distribution(0.05 + 0.1 * ctx)(rng);
    w.encode_bin(coded_models[ctx], bin);
    e.encode_bin(estimated_models[ctx], bin);
  }
  w.encode_terminate(1);
  w.flush_cabac();
  const double coded_bits = 8.0 * w.size();
  const double estimated_bits = static_cast<double>(e.cost) / 32768.0;
  EXPECT_NEAR(coded_bits / estimated_bits, 1.0, 0.01);
}

// Substreams back to back in one buffer, as the substreams of a slice segment
// or the PCM samples after a pcm_flag lie: after each terminating bin the
// position is the next substream's first byte, whatever the window holds
// beyond it, and decoding restarts there.
TEST(Cabac, PositionAfterTerminateInsideTheData) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data;
  std::vector<size_t> boundaries;
  std::vector<std::vector<int>> bins;
  context_model_table enc_models;
  enc_models.init(0, 30);
  for (int stream = 0; stream < 300; stream++) {
    CABAC_encoder_bitwriter w;
    bins.emplace_back();
    const int count = static_cast<int>(rng() % 120);
    for (int i = 0; i < count; i++) {
      const int bin = std::bernoulli_distribution(0.3)(rng);
      bins.back().push_back(bin);
      w.encode_bin(enc_models[i % 8], bin);
    }
    w.encode_terminate(1);
    w.flush_cabac();
    const std::vector<uint8_t> bytes = bytes_of(w);
    data.insert(data.end(), bytes.begin(), bytes.end());
    boundaries.push_back(data.size());
  }
  substream s(data);
  context_model_table dec_models;
  dec_models.init(0, 30);
  for (size_t stream = 0; stream < bins.size(); stream++) {
    SCOPED_TRACE(stream);
    for (size_t i = 0; i < bins[stream].size(); i++) {
      ASSERT_EQ(cabac_decode_bin(&s.decoder, &dec_models[i % 8]), bins[stream][i]);
    }
    ASSERT_EQ(cabac_decode_terminate(&s.decoder), 1);
    ASSERT_EQ(s.consumed(), static_cast<int>(boundaries[stream]));
    cabac_decoder_start(&s.decoder);
  }
}

TEST(Cabac, FixedLengthEqualsSingleBins) {
  std::mt19937 rng(3);
  for (int n = 1; n <= 32; n++) {
    SCOPED_TRACE(n);
    // A valid window: coded bypass bins, so that the window stays in range.
    CABAC_encoder_bitwriter w;
    for (int i = 0; i < 300; i++) {
      w.encode_bypass(static_cast<int>(rng() & 1));
    }
    w.encode_terminate(1);
    w.flush_cabac();
    substream a(bytes_of(w)), b(bytes_of(w));
    for (int round = 0; round < 5; round++) {
      uint32_t single = 0;
      for (int i = 0; i < n; i++) {
        single = (single << 1) | static_cast<uint32_t>(cabac_decode_bypass(&b.decoder));
      }
      ASSERT_EQ(cabac_decode_fl_bypass(&a.decoder, n), single);
      ASSERT_EQ(a.decoder.value, b.decoder.value);
      ASSERT_EQ(a.decoder.bits_needed, b.decoder.bits_needed);
      ASSERT_EQ(a.decoder.current, a.decoder.start + (b.decoder.current - b.decoder.start));
    }
  }
}

// Context bins between the groups vary the range and the window's fill, and
// the last groups peek past the end of the data.
TEST(Cabac, PeekedBypassBinsEqualSingleBins) {
  std::mt19937 rng(5);
  std::vector<int> widths;
  CABAC_encoder_bitwriter w;
  context_model coded{};
  for (int i = 0; i < 400; i++) {
    w.encode_bin(coded, std::bernoulli_distribution(0.2)(rng));
    widths.push_back(1 + static_cast<int>(rng() % 8));
    for (int b = 0; b < widths.back(); b++) {
      w.encode_bypass(static_cast<int>(rng() & 1));
    }
  }
  w.encode_terminate(1);
  w.flush_cabac();
  substream a(bytes_of(w)), b(bytes_of(w));
  context_model model_a{}, model_b{};
  for (const int n : widths) {
    SCOPED_TRACE(n);
    ASSERT_EQ(cabac_decode_bin(&a.decoder, &model_a), cabac_decode_bin(&b.decoder, &model_b));
    uint32_t single = 0;
    for (int i = 0; i < n; i++) {
      single = (single << 1) | static_cast<uint32_t>(cabac_decode_bypass(&b.decoder));
    }
    const uint32_t peeked = cabac_peek_bypass_byte(&a.decoder);
    ASSERT_LE(peeked, 255u);
    ASSERT_EQ(peeked >> (8 - n), single);
    cabac_skip_bypass_bins(&a.decoder, n, single);
    ASSERT_EQ(a.decoder.value, b.decoder.value);
    ASSERT_EQ(a.decoder.bits_needed, b.decoder.bits_needed);
    ASSERT_EQ(a.consumed(), b.consumed());
  }
  EXPECT_EQ(cabac_decode_terminate(&a.decoder), 1);
}

TEST(Cabac, ShortAndCorruptSubstreams) {
  // Substreams of 0 and 1 bytes start as described and decode on zero bits.
  {
    substream s(std::vector<uint8_t>{});
    EXPECT_EQ(s.decoder.bits_needed, 8);
    context_model m{};
    for (int i = 0; i < 100; i++) {
      cabac_decode_bin(&s.decoder, &m);
      cabac_decode_bypass(&s.decoder);
    }
    EXPECT_EQ(s.consumed(), 0);
  }
  {
    substream s(std::vector<uint8_t>{0x5A});
    EXPECT_EQ(s.decoder.bits_needed, 0);
    EXPECT_EQ(s.decoder.value, uint64_t{0x5A} << (kCabacWindowShift + 1));
    for (int i = 0; i < 100; i++) {
      cabac_decode_fl_bypass(&s.decoder, 13);
    }
    EXPECT_EQ(s.consumed(), 1);
  }
  // All-ones data: offsets no encoder produces. Every value stays in range and
  // every loop ends.
  std::vector<uint8_t> ones(64, 0xFF);
  substream s(ones);
  EXPECT_EQ(cabac_decode_bypass_bits(&s.decoder, 8), 255);
  EXPECT_EQ(cabac_decode_tu_bypass(&s.decoder, 7), 7);
  const int egk = cabac_decode_egk_bypass(&s.decoder, 0);
  EXPECT_GE(egk, 0);
  EXPECT_EQ(cabac_decode_fl_bypass(&s.decoder, 0), 0u);
  EXPECT_LE(cabac_decode_fl_bypass(&s.decoder, 40), 0xFFFFFFFFu);
  for (int k = 0; k < 6; k++) {
    EXPECT_GE(cabac_decode_egk_bypass(&s.decoder, k), 0);
  }
  EXPECT_LE(s.consumed(), s.length);
}

TEST(Cabac, TruncatedUnaryReadsNoBinAfterCMax) {
  CABAC_encoder_bitwriter w;
  w.encode_tu_bypass(7, 7);  // seven 1 bins and no terminating 0
  w.encode_bypass(1);
  w.encode_bypass(0);
  w.encode_terminate(1);
  w.flush_cabac();
  substream s(bytes_of(w));
  EXPECT_EQ(cabac_decode_tu_bypass(&s.decoder, 7), 7);
  EXPECT_EQ(cabac_decode_bypass(&s.decoder), 1);
  EXPECT_EQ(cabac_decode_bypass(&s.decoder), 0);
  EXPECT_EQ(cabac_decode_tu_bypass(&s.decoder, 0), 0);
  EXPECT_EQ(cabac_decode_tu_bypass(&s.decoder, -2), -2);
  const uint64_t value_before = s.decoder.value;
  const uint32_t range_before = s.decoder.range;
  EXPECT_EQ(cabac_decode_terminate(&s.decoder), 1);
  EXPECT_EQ(s.decoder.range, range_before - 2);
  EXPECT_EQ(s.decoder.value, value_before);
}

}  // namespace
