// CABAC throughput: bins per second through the arithmetic encoder, the
// estimator and the decoding engine, and coefficients per second through
// residual decoding, on synthetic syntax with realistic skew.
//   cabac-bench [repetitions, default 20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "hevc/cabac_decoder.h"
#include "hevc/cabac_encoder.h"
#include "hevc/context_model.h"
#include "hevc/hevc.h"
#include "hevc/residual_coding.h"
#include "hevc/scan.h"

using namespace vorlan::hevc;

namespace {

using clock_type = std::chrono::steady_clock;

// Builds one pseudo-random list of bins and runs it through the encoder, the estimator and the
// decoder, so their figures describe the same input. The order matters: the decoder reads what the
// last encoder repetition left in the writer, once the escape bytes are taken out. Coding a bin
// adapts its context model, so every repetition starts from fresh models. Residual decoding is
// separate and reads random bytes. Setup stays outside the clock, while the encoder's time
// includes its flush.
double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct bin_op {
  int ctx;  // -1 for a bypass bin
  int bin;
};

std::vector<bin_op> make_ops(int count) {
  std::mt19937 rng(1);
  std::vector<bin_op> ops(count);
  for (bin_op& op : ops) {
    const bool bypass = rng() % 5 == 0;
    // The index also sets the skew: a context bin is 1 in about 10 + ctx percent of cases, so 10%
    // for context 0 and 73% for context 63.
    op.ctx = bypass ? -1 : static_cast<int>(rng() % 64);
    // Context bins lean towards 0 as most syntax elements do.
    op.bin = bypass ? static_cast<int>(rng() & 1) : (rng() % 100) < static_cast<uint32_t>(10 + op.ctx);
  }
  return ops;
}

// Drops the 3 that follows two zero bytes, because the arithmetic decoder must see the bare code:
// 00 00 03 01 becomes 00 00 01.
std::vector<uint8_t> unescape(const CABAC_encoder_bitwriter& w) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (int i = 0; i < w.size(); i++) {
    const uint8_t b = w.data()[i];
    if (zeros >= 2 && b == 3) {
      // The run restarts after a dropped byte, so 00 00 03 00 00 03 loses both 3s.
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number parses as 0 and is raised to 1, so the payload and the divisors
  // below come from at least one run.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (hevc_lib_init() != 0) return 1;
  const std::vector<bin_op> ops = make_ops(1 << 20);
  context_model_table initial;
  initial.init(1, 30);

  CABAC_encoder_bitwriter w;
  double encode_s = 0;
  for (int r = 0; r < repetitions; r++) {
    context_model_table m = initial;
    w.reset();
    const auto t = clock_type::now();
    for (const bin_op& op : ops) {
      if (op.ctx < 0) {
        w.encode_bypass(op.bin);
      } else {
        w.encode_bin(m[op.ctx], op.bin);
      }
    }
    // The terminating bin and the flush push out bits still held in the coder; without them the
    // decoder would miss the last bins.
    w.encode_terminate(1);
    w.flush_cabac();
    encode_s += seconds_since(t);
  }

  double estimate_s = 0;
  uint64_t cost = 0;
  for (int r = 0; r < repetitions; r++) {
    context_model_table m = initial;
    CABAC_encoder_estim e;
    const auto t = clock_type::now();
    for (const bin_op& op : ops) {
      if (op.ctx < 0) {
        e.encode_bypass(op.bin);
      } else {
        e.encode_bin(m[op.ctx], op.bin);
      }
    }
    estimate_s += seconds_since(t);
    cost = e.cost;
  }

  const std::vector<uint8_t> payload = unescape(w);
  double decode_s = 0;
  int checksum = 0;
  for (int r = 0; r < repetitions; r++) {
    // The decoder must start from the encoder's initial models, or its probabilities drift from
    // those used for coding and the bins come out wrong.
    context_model_table m = initial;
    cabac_decoder d;
    cabac_decoder_init(&d, payload.data(), static_cast<int>(payload.size()));
    cabac_decoder_start(&d);
    const auto t = clock_type::now();
    for (const bin_op& op : ops) {
      // Printing this sum keeps the compiler from dropping the decoding loop as unused work.
      checksum += op.ctx < 0 ? cabac_decode_bypass(&d) : cabac_decode_bin(&d, &m[op.ctx]);
    }
    decode_s += seconds_since(t);
  }

  // Residual decoding of the arithmetic code of random data: every block
  // yields some coefficients, as damaged or dense real data would.
  std::vector<uint8_t> noise(1 << 20);
  std::mt19937 rng(2);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  double residual_s = 0;
  long coefficients = 0;
  static coeff_list out;
  for (int r = 0; r < repetitions; r++) {
    context_model_table m;
    m.init(0, 22);
    cabac_decoder d;
    // One decoder and one model table serve all 20000 blocks, so each block continues in the
    // stream where the previous one stopped.
    cabac_decoder_init(&d, noise.data(), static_cast<int>(noise.size()));
    cabac_decoder_start(&d);
    const auto t = clock_type::now();
    for (int block = 0; block < 20000; block++) {
      const int s = 2 + block % 3;
      const residual_block_params p{s, block % 3 == 2 ? 1 : 0, 0, false, false, true};
      decode_residual_block(&d, &m, p, &out);
      coefficients += out.count;
    }
    residual_s += seconds_since(t);
  }

  const double bins = static_cast<double>(ops.size()) * repetitions;
  std::printf("arithmetic encoder   %8.1f Mbin/s (%d bytes for %zu bins)\n", bins / encode_s / 1e6, w.size(),
              ops.size());
  // The cost counts in units of 1/32768 bit, so 65536 prints as 2 bits.
  std::printf("estimator            %8.1f Mbin/s (%.0f bits estimated)\n", bins / estimate_s / 1e6,
              static_cast<double>(cost) / 32768.0);
  std::printf("decoding engine      %8.1f Mbin/s (checksum %d)\n", bins / decode_s / 1e6, checksum);
  std::printf("residual decoding    %8.1f Mcoeff/s\n", static_cast<double>(coefficients) / residual_s / 1e6);
  hevc_lib_free();
  return 0;
}
