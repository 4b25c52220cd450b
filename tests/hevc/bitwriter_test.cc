#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "hevc/cabac_encoder.h"
#include "hevc/hevc.h"

using namespace vorlan::hevc;

namespace {

std::vector<uint8_t> bytes_of(const CABAC_encoder_bitwriter& w) {
  return std::vector<uint8_t>(w.data(), w.data() + w.size());
}

struct bit_case {
  const char* name;
  std::function<void(CABAC_encoder&)> write;
  std::vector<uint8_t> expected;  // after pad_to_byte
  uint64_t estimated_bits;
};

TEST(BitWriter, CodesAndEmulationPrevention) {
  const bit_case cases[] = {
      {"ue 0", [](CABAC_encoder& w) { w.write_uvlc(0); }, {0x80}, 1},
      {"ue 1", [](CABAC_encoder& w) { w.write_uvlc(1); }, {0x40}, 3},
      {"ue 7", [](CABAC_encoder& w) { w.write_uvlc(7); }, {0x10}, 7},
      {"ue 4 costs 5 bits", [](CABAC_encoder& w) { w.write_uvlc(4); }, {0x28}, 5},
      // 65534 still fits 31 bits; 65535 needs 33 and must not be cut.
      {"ue 65534", [](CABAC_encoder& w) { w.write_uvlc(65534); }, {0x00, 0x01, 0xFF, 0xFE}, 31},
      {"ue 65535", [](CABAC_encoder& w) { w.write_uvlc(65535); }, {0x00, 0x00, 0x80, 0x00, 0x00}, 33},
      {"ue 2^31-1",
       [](CABAC_encoder& w) { w.write_uvlc(0x7FFFFFFF); },
       {0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00},
       63},
      {"se 0", [](CABAC_encoder& w) { w.write_svlc(0); }, {0x80}, 1},
      {"se -2", [](CABAC_encoder& w) { w.write_svlc(-2); }, {0x28}, 5},
      {"se 3", [](CABAC_encoder& w) { w.write_svlc(3); }, {0x30}, 5},
      {"32 bits at once", [](CABAC_encoder& w) { w.write_bits(0xDEADBEEF, 32); }, {0xDE, 0xAD, 0xBE, 0xEF}, 32},
      {"0 bits", [](CABAC_encoder& w) { w.write_bits(0xFFFFFFFF, 0); }, {}, 0},
      {"odd widths", [](CABAC_encoder& w) { w.write_bits(5, 3); w.write_bits(0x1FFF, 13); w.write_bit(1); },
       {0xBF, 0xFF, 0x80}, 17},
      {"skip bits", [](CABAC_encoder& w) { w.write_bit(1); w.skip_bits(19); w.write_bit(1); },
       {0x80, 0x00, 0x08}, 21},
      // After an inserted 03 before a zero byte the zero count restarts at 1.
      {"00 00 00 00 01", [](CABAC_encoder& w) { for (int b : {0, 0, 0, 0, 1}) w.write_bits(b, 8); },
       {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01}, 40},
      {"00 00 02 00 00 04", [](CABAC_encoder& w) { for (int b : {0, 0, 2, 0, 0, 4}) w.write_bits(b, 8); },
       {0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x04}, 48},
      // Padding bits make the last byte; it is judged by its value.
      {"padded 00 00 then 0", [](CABAC_encoder& w) { w.write_bits(0, 16); w.write_bits(0, 2); },
       {0x00, 0x00, 0x03, 0x00}, 18},
      {"start code", [](CABAC_encoder& w) { w.write_bits(0, 8); w.write_startcode(); w.write_bits(0, 16); w.write_bits(1, 8); },
       {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x01}, 8 + 24 + 24},
      {"tu bypass 3 of 3", [](CABAC_encoder& w) { w.encode_tu_bypass(3, 3); }, {}, 3},
      {"tu bypass 2 of 3", [](CABAC_encoder& w) { w.encode_tu_bypass(2, 3); }, {}, 3},
      {"fl bypass", [](CABAC_encoder& w) { w.encode_fl_bypass(5, 11); }, {}, 11},
  };
  for (const bit_case& c : cases) {
    SCOPED_TRACE(c.name);
    CABAC_encoder_bitwriter w;
    c.write(w);
    w.pad_to_byte();
    if (!c.expected.empty()) {
      EXPECT_EQ(bytes_of(w), c.expected);
    }
    CABAC_encoder_estim e;
    c.write(e);
    EXPECT_EQ(e.cost, c.estimated_bits << 15);
  }
}

TEST(BitWriter, BufferGrowsByDoubling) {
  CABAC_encoder_bitwriter w;
  EXPECT_EQ(w.data(), nullptr);
  EXPECT_EQ(w.size(), 0);
  for (int i = 0; i < 4095; i++) {
    w.write_bits(0xA5, 8);
  }
  const uint8_t* first = w.data();
  ASSERT_NE(first, nullptr);
  w.write_bits(0x5A, 8);  // the 4096th byte no longer leaves room for an inserted 03
  EXPECT_EQ(w.size(), 4096);
  EXPECT_EQ(w.data()[4095], 0x5A);
  EXPECT_EQ(w.data()[4094], 0xA5);
  EXPECT_EQ(w.status(), HEVC_OK);
}

TEST(BitWriter, ResetKeepsTheAllocation) {
  CABAC_encoder_bitwriter w;
  w.write_bits(0, 16);
  w.write_bits(3, 5);
  const uint8_t* buffer = w.data();
  w.reset();
  EXPECT_EQ(w.size(), 0);
  EXPECT_EQ(w.data(), buffer);
  // No pending bits and no zero run survive the reset.
  w.write_bits(0, 8);
  w.write_bits(1, 8);
  w.pad_to_byte();
  EXPECT_EQ(bytes_of(w), (std::vector<uint8_t>{0x00, 0x01}));
}

TEST(Estimator, SizeIsWholeBytes) {
  CABAC_encoder_estim e;
  e.write_bits(0, 12);
  EXPECT_EQ(e.size(), 1);
  e.write_bits(0, 4);
  EXPECT_EQ(e.size(), 2);
  e.reset();
  EXPECT_EQ(e.cost, 0u);
}



// 9.3.4.3.5 on a fresh coder: seven outstanding 1 bits, then bit 8 of ivlLow
// (0) and the stop bit that replaces bit 7; nothing more.
TEST(ArithmeticCoder, TerminateAndFlushOnAFreshWriter) {
  CABAC_encoder_bitwriter w;
  w.encode_terminate(1);
  w.flush_cabac();
  EXPECT_EQ(bytes_of(w), (std::vector<uint8_t>{0xFE, 0x80}));
}


#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in a child process with little address space left, so that the
// buffer's growth fails: the writer reports out of memory, keeps what it had
// and writes nothing through a short buffer.
[[noreturn]] void grow_until_out_of_memory() {
  long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
    std::_Exit(2);
  }
  std::fclose(statm);
  const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
  const rlimit rl{limit, limit};
  if (setrlimit(RLIMIT_AS, &rl) != 0) {
    std::_Exit(3);
  }
  CABAC_encoder_bitwriter w;
  int written = 0;
  while (w.status() == HEVC_OK && written < (1 << 30)) {
    w.write_bits(0xAB, 8);
    written++;
  }
  const bool ok = w.status() == HEVC_ERR_OUT_OF_MEMORY && w.size() < written && w.size() >= (16 << 20) &&
                  w.data()[w.size() - 1] == 0xAB;
  w.write_bits(0xCD, 8);
  w.write_startcode();
  w.reset();
  const bool recovered = w.status() == HEVC_OK;
  std::_Exit(ok && recovered ? 0 : 1);
}

TEST(BitWriterDeathTest, FailedGrowthReportsOutOfMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(grow_until_out_of_memory(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
