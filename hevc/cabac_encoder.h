// The one writing interface of the codec: fixed-length and Exp-Golomb bits for
// headers and the arithmetic code of slice data (H.265 9.3, encoder side).
// CABAC_encoder_bitwriter produces a NAL unit payload with emulation
// prevention; CABAC_encoder_estim only adds up what writing would cost.
#ifndef VORLAN_HEVC_CABAC_ENCODER_H
#define VORLAN_HEVC_CABAC_ENCODER_H

#include <array>
#include <cstdint>

#include "hevc/cabac_tables.h"
#include "hevc/context_model.h"

namespace vorlan::hevc {

class CABAC_encoder {
 public:
  // The two writers of the codec, which hot callers take apart from others
  // with a load and a compare instead of a type_info comparison.
  enum class writer_kind : uint8_t { other, bit_writer, estimator };

  explicit CABAC_encoder(writer_kind of_kind = writer_kind::other) : kind(of_kind) {}
  virtual ~CABAC_encoder() = default;

  const writer_kind kind;

  // Bytes produced so far.
  virtual int size() const = 0;
  // Empties the output and restarts the arithmetic coder.
  virtual void reset() = 0;

  // The low n bits of value (n from 0 to 32), most significant first.
  virtual void write_bits(uint32_t value, int n) = 0;
  virtual void write_bit(int bit) { write_bits(bit, 1); }
  // ue(v) and se(v), H.265 9.2.
  virtual void write_uvlc(int value);
  virtual void write_svlc(int value);
  // The bytes 00 00 01, outside emulation prevention.
  virtual void write_startcode() = 0;
  // n zero bits.
  virtual void skip_bits(int n) = 0;
  virtual void pad_to_byte() {}

  virtual void init_cabac() {}
  virtual void encode_bin(context_model& model, int bin) = 0;
  // Any non-zero bin codes 1.
  virtual void encode_bypass(int bin) = 0;
  // Truncated unary: value bins of 1, then a 0 when value < cMax.
  virtual void encode_tu_bypass(int value, int cMax);
  // n bins with the bits of value, most significant first.
  virtual void encode_fl_bypass(int value, int n);
  virtual void encode_terminate(int bin) = 0;
  // Ends the arithmetic code with the stop bit and byte alignment (9.3.4.3.5).
  virtual void flush_cabac() {}
};

// What coding one bin does with a context, indexed [model.state][bin != 0].
// Byte q of ranges holds rangeTabLps for (range >> 6) & 3 == q and byte 4 + q
// the shift that renormalises the range after the bin once it is below 256:
// for an LPS the one of rangeTabLps, for an MPS 1. next_state is the state
// after the bin, lps_mask all ones when the bin is the LPS and mps_mask its
// complement; next_offset is where the next state's entries lie, as
// cabac_bin_coding_offset gives it. The state and the bin alone select the
// entry, so that its loads run ahead of the range.
struct alignas(16) cabac_bin_coding {
  uint64_t ranges;
  uint16_t next_offset;
  uint8_t next_state;
  int8_t lps_mask;
  int8_t mps_mask;
};
using cabac_state_codings = std::array<cabac_bin_coding, 2>;
extern const std::array<cabac_state_codings, 128> cabac_bin_codings;

// The byte offset of a state's entries in cabac_bin_codings. A coder that
// keeps it for a context instead of the state finds the next entry without
// arithmetic on the chain from one bin's state to the next.
inline uint32_t cabac_bin_coding_offset(uint8_t state) { return uint32_t(state) * sizeof(cabac_state_codings); }

class CABAC_encoder_bitwriter final : public CABAC_encoder {
 public:
  CABAC_encoder_bitwriter() : CABAC_encoder(writer_kind::bit_writer) {}
  ~CABAC_encoder_bitwriter() override;
  CABAC_encoder_bitwriter(const CABAC_encoder_bitwriter&) = delete;
  CABAC_encoder_bitwriter& operator=(const CABAC_encoder_bitwriter&) = delete;

  // The payload bytes [0, size()); null until the first byte.
  const uint8_t* data() const { return data_; }
  // HEVC_OK, or HEVC_ERR_OUT_OF_MEMORY once the buffer could not grow: the
  // bytes that did not fit are lost and the output is incomplete. reset()
  // clears it.
  int status() const { return status_; }

  int size() const override { return size_; }
  void reset() override;

  void write_bits(uint32_t value, int n) override;
  void write_startcode() override;
  void skip_bits(int n) override;
  void pad_to_byte() override;

  void init_cabac() override;
  void encode_bin(context_model& model, int bin) override;
  void encode_bypass(int bin) override;
  // Several bins at a time: low takes them as one multiple of range.
  void encode_tu_bypass(int value, int cMax) override;
  void encode_fl_bypass(int value, int n) override;
  void encode_terminate(int bin) override;
  void flush_cabac() override;

  // The one way payload bytes enter the buffer (H.265 7.4.2 emulation prevention).
  void append_byte(int byte);

  // The arithmetic coder's registers as values for a run of bins, given back
  // when it ends; the bit writer is not used meanwhile. A writer templated on
  // it keeps them in registers, where the members would be reloaded after
  // every store to a context byte.
  class engine {
   public:
    explicit engine(CABAC_encoder_bitwriter& writer)
        : writer_(writer), range_(writer.range_), low_(writer.low_), bits_left_(writer.bits_left_) {}
    ~engine() {
      writer_.range_ = range_;
      writer_.low_ = low_;
      writer_.bits_left_ = static_cast<int8_t>(bits_left_);
    }
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    void encode_bin(context_model& model, int bin) {
      code_bin(model, bin);
      write_out_bytes();
    }
    // encode_bin's arithmetic, leaving the bytes it completes in low: up to
    // kBinsPerWriteOut of them may follow each other before write_out_bytes.
    void code_bin(context_model& model, int bin) {
      model.state = code_bin_at(cabac_bin_coding_offset(model.state), bin).next_state;
    }
    // code_bin with the context's state as its cabac_bin_coding_offset:
    // returns the entry of the bin, which holds the state after it. A caller
    // that codes several bins with one context keeps the state in a register
    // between them instead of going through memory.
    const cabac_bin_coding& code_bin_at(uint32_t offset, int bin);
    void write_out_bytes() {
      for (; bits_left_ < kFreeBitsAfterWriteOut; bits_left_ += 8) low_ = writer_.write_out(low_, bits_left_);
    }
    static constexpr int kBinsPerWriteOut = 7;
    // len bins with one context, the first in bit 0 of bins, and the bytes
    // they complete: the state stays in a register from one bin to the next.
    // At most kBinsPerWriteOut bins since the last write_out_bytes, these
    // included.
    void encode_bin_run(context_model& model, unsigned bins, int len) {
      uint32_t offset = cabac_bin_coding_offset(model.state);
      uint8_t state = model.state;
      for (int k = 0; k < len; k++, bins >>= 1) {
        const cabac_bin_coding& coded = code_bin_at(offset, int(bins & 1));
        offset = coded.next_offset;
        state = coded.next_state;
      }
      model.state = state;
      write_out_bytes();
    }

    void encode_bypass(int bin) { encode_bypass_bins(bin != 0, 1); }
    void encode_tu_bypass(int value, int cMax);
    void encode_fl_bypass(int value, int n);

   private:
    // n from 0 to 16 bins, the bits of value, most significant first.
    void encode_bypass_bins(uint32_t value, int n);

    CABAC_encoder_bitwriter& writer_;
    uint32_t range_;
    uint64_t low_;
    int bits_left_;
  };

 private:
  bool reserve(int extra);
  void push(uint8_t byte) { data_[size_++] = byte; }
  // append_byte's common case inline: room left, and a byte that can neither
  // need nor start an emulation-prevention pattern.
  void append_settled_byte(int byte) {
    if (byte > 3 && capacity_ - size_ >= 2) {
      zero_count_ = 0;
      push(static_cast<uint8_t>(byte));
    } else {
      append_byte(byte);
    }
  }
  // Moves the top byte of low out; returns what stays of low, which then has
  // 8 more free bits.
  uint64_t write_out(uint64_t low, int bits_left);
  // write_out's cases with a carry, a 0xFF or a byte that may need emulation
  // prevention.
  uint64_t settle(uint64_t low, int bits_left);
  // The bytes a bin coded through the virtual interface completed; out of
  // line, so that the bin's own path saves no registers.
  [[gnu::noinline]] void write_out_pending();

  uint8_t* data_ = nullptr;
  int capacity_ = 0;
  int size_ = 0;
  int status_ = 0;
  int8_t zero_count_ = 0;  // 0x00 bytes just written, 0 to 2

  uint64_t vlc_buffer_ = 0;
  int vlc_pending_bits_ = 0;  // 0 to 7 between calls

  // low holds the standard's ivlLow from its bit 0 up, the bits not yet out
  // above it and a carry into them; a byte goes out when fewer than
  // kFreeBitsAfterWriteOut bits stay free. A context bin shifts low by up to
  // 6 bits and a run of bypass bins by up to 16: the free bits let
  // kBinsPerWriteOut context bins or one run code between write-outs.
  static constexpr int kFreeBitsAfterWriteOut = 44;
  uint32_t range_ = 510;
  uint64_t low_ = 0;
  int8_t bits_left_ = 55;  // free bits in low
  uint8_t buffered_byte_ = 0xFF;
  uint16_t num_buffered_bytes_ = 0;  // held back for carry propagation
};

// Inline, so that the templated residual writer codes a bin without a call;
// without a branch on the LPS, which the code cannot predict. Whether the bin
// is the LPS follows from the state and the bin alone, which select the
// table entry: the chain from one bin's range to the next takes the LPS
// range out of the loaded word with a shift, makes the range of the chosen
// path from it with a mask and an addition, and renormalises that with the
// shift its top bit and the loaded word give. Renormalising both paths before
// the choice shortens that chain as well but takes more instructions, and ran
// slower.
inline const cabac_bin_coding& CABAC_encoder_bitwriter::engine::code_bin_at(uint32_t offset, int bin) {
  // The bin's entry of state 0, offset bytes on.
  const cabac_bin_coding& coding =
      *reinterpret_cast<const cabac_bin_coding*>(reinterpret_cast<const char*>(&cabac_bin_codings[0][bin != 0]) + offset);
  // The choice between the two paths as masks: the compiler makes a branch
  // of conditional expressions here.
  const uint32_t lps_mask = uint32_t(int32_t(coding.lps_mask));
  const uint32_t mps_mask = uint32_t(int32_t(coding.mps_mask));
  const uint64_t entry = coding.ranges >> ((range_ >> 3) & 0x18);
  const uint32_t lps = uint32_t(entry) & 0xFF;
  // The range after the bin, before renormalisation: range - lps for the MPS,
  // as range + ~lps + 1, and lps for the LPS.
  const uint32_t chosen = (lps ^ mps_mask) + ((range_ & mps_mask) - mps_mask);
  // An LPS range is below 256 and takes the loaded shift; an MPS one is 128 or
  // above and takes one doubling below 256, the loaded 1, and none above.
  const int n = int((chosen >> 8) ^ (uint32_t(entry >> 32) & 7));
  low_ = (low_ + ((range_ - chosen) & lps_mask)) << n;
  range_ = chosen << n;
  bits_left_ -= n;
  return coding;
}

// The n bins at once leave low as n single bins would: low * 2^n + value * range.
inline void CABAC_encoder_bitwriter::engine::encode_bypass_bins(uint32_t value, int n) {
  low_ = (low_ << n) + value * range_;
  bits_left_ -= n;
  write_out_bytes();
}

inline void CABAC_encoder_bitwriter::engine::encode_fl_bypass(int value, int n) {
  for (; n > 16; n -= 16) encode_bypass_bins((uint32_t(value) >> (n - 16)) & 0xFFFF, 16);
  if (n > 0) encode_bypass_bins(uint32_t(value) & ((1u << n) - 1), n);
}

inline void CABAC_encoder_bitwriter::engine::encode_tu_bypass(int value, int cMax) {
  int ones = value;
  for (; ones > 8; ones -= 8) encode_bypass_bins(0xFF, 8);
  // The last ones, and the zero that ends them below cMax: at most 9 bins.
  const int zero = value < cMax;
  encode_bypass_bins(((1u << ones) - 1) << zero, ones + zero);
}

// One engine serves the bit writer's own calls too.
inline void CABAC_encoder_bitwriter::encode_bin(context_model& model, int bin) {
  engine(*this).code_bin(model, bin);
  if (bits_left_ < kFreeBitsAfterWriteOut) write_out_pending();
}
inline void CABAC_encoder_bitwriter::encode_bypass(int bin) { engine(*this).encode_bypass(bin); }
inline void CABAC_encoder_bitwriter::encode_tu_bypass(int value, int cMax) {
  engine(*this).encode_tu_bypass(value, cMax);
}
inline void CABAC_encoder_bitwriter::encode_fl_bypass(int value, int n) { engine(*this).encode_fl_bypass(value, n); }

// What coding one bin does to a context: the state after it and the bin's cost
// in units of 2^-15 bit, indexed 2 * model.state + (bin != 0).
struct cabac_bin_step {
  uint32_t cost;
  uint8_t next_state;
};
extern const std::array<cabac_bin_step, 256> cabac_bin_steps;

// What coding up to four bins with one context does to it, indexed
// [model.state][(1 << len) | bins] for len bins from 0 to 4, the first in
// bit 0: (their cost in units of 2^-15 bit) << 8 | the state after them, in
// the low byte, which a store of the state takes as it is.
extern const std::array<std::array<uint32_t, 32>, 128> cabac_bin_runs;

// Final, with its per-bin members inline, so that writers templated on it (the
// residual writer) add up the rate without a virtual call per bin.
class CABAC_encoder_estim final : public CABAC_encoder {
 public:
  CABAC_encoder_estim() : CABAC_encoder(writer_kind::estimator) {}

  // In units of 2^-15 bit.
  uint64_t cost = 0;

  int size() const override { return static_cast<int>(cost >> 18); }
  void reset() override { cost = 0; }

  void write_bits(uint32_t value, int n) override { cost += static_cast<uint64_t>(n) << 15; }
  void write_bit(int bit) override { cost += 1 << 15; }
  void write_startcode() override { cost += 24 << 15; }
  void skip_bits(int n) override { cost += static_cast<uint64_t>(n) << 15; }

  void encode_bin(context_model& model, int bin) override {
    // Unsigned, so that the index needs no sign extension.
    const cabac_bin_step& step = cabac_bin_steps[unsigned(model.state) * 2u + unsigned(bin != 0)];
    cost += step.cost;
    model.state = step.next_state;
  }
  // len bins from 0 to 16 with one context, the first in bit 0 of bins, which
  // holds no bits above them: the cost and the state of coding them one by one,
  // four per table step.
  void encode_bin_run(context_model& model, unsigned bins, int len) {
    unsigned state = model.state;
    for (; len > 4; len -= 4, bins >>= 4) {
      const uint32_t step = cabac_bin_runs[state][16 | (bins & 15)];
      cost += step >> 8;
      state = step & 255;
    }
    const uint32_t step = cabac_bin_runs[state][(1u << len) | bins];
    cost += step >> 8;
    model.state = uint8_t(step);
  }
  // encode_bin_run of up to four bins, with marker = 1 << len.
  void encode_bin_chunk(context_model& model, unsigned bins, unsigned marker) { encode_bin_run_of(model, marker | bins); }
  // The same for run = (1 << len) | bins.
  void encode_bin_run_of(context_model& model, unsigned run) {
    const uint32_t step = cabac_bin_runs[model.state][run];
    cost += step >> 8;
    model.state = uint8_t(step);
  }
  void encode_bypass(int bin) override { cost += 1 << 15; }
  void encode_tu_bypass(int value, int cMax) override {
    cost += static_cast<uint64_t>(value + (value < cMax)) << 15;
  }
  void encode_fl_bypass(int value, int n) override { cost += static_cast<uint64_t>(n) << 15; }
  void encode_terminate(int bin) override {}
};

// Cost in bits of coding bin with model; the model stays unchanged.
float cabac_estimate_bin_bits(context_model model, int bin);

// Costs in units of 2^-15 bit, indexed 2 * pStateIdx + (bin != valMps).
extern const uint32_t cabac_entropy_table[128];

}  // namespace vorlan::hevc

#endif
