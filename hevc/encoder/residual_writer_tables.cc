#include "hevc/encoder/residual_writer_tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hevc/intra_pred.h"

namespace vorlan::hevc {

residual_writer_tables residual_writer_lookups;

namespace {

// What the builder keeps of each arrangement besides its bits.
struct arrangement {
  uint8_t count;
  uint8_t size[16];
  bool chunked;  // its sig_chunks are built
};

// The chunks of the grouped word that hold the positions top down to bottom:
// each group's coded bits are consecutive, and split into pieces of four from
// its first coded bin on.
void build_chunks(sig_bin_chunks& chunks, const uint16_t (&bits)[4][16], const arrangement& sizes, int top,
                  int bottom) {
  const unsigned coded_positions = ((1u << (top + 1)) - 1) & ~((1u << bottom) - 1);
  const unsigned coded = bits[0][coded_positions & 15] | bits[1][(coded_positions >> 4) & 15] |
                         bits[2][(coded_positions >> 8) & 15] | bits[3][coded_positions >> 12];
  chunks.count = 0;
  for (int g = 0, start = 0; g < sizes.count; start += sizes.size[g++]) {
    const unsigned field = (coded >> start) & ((1u << sizes.size[g]) - 1);
    if (field == 0) continue;
    const int low = __builtin_ctz(field), high = 31 - __builtin_clz(field);
    for (int first = low; first <= high; first += 4) {
      if (chunks.count == sig_bin_chunks::kMax) std::abort();
      const int len = std::min(4, high + 1 - first);
      chunks.chunk[chunks.count++] = {uint8_t(g), uint8_t(start + first), uint8_t((1 << len) - 1), uint8_t(1 << len)};
    }
  }
}

// Groups the scan positions of ctxInc by context: the group of scan position 0
// last, the others by their highest position, highest first, and every group's
// positions from the highest down. A first sub-block, whose DC has a context
// of its own, then arranges its positions as the other sub-blocks do. Above
// 4x4 (chunked) the estimator prices the groups in chunks.
void group_by_context(residual_writer_tables& t, arrangement (&known)[residual_writer_tables::kGroupOrders],
                      int& orders, const uint8_t ctxInc[16], bool chunked, sig_ctx_groups& groups) {
  int group_of[16];
  groups.count = 0;
  auto find_or_add = [&](int ctx) {
    for (int g = 0; g < groups.count; g++)
      if (groups.ctxInc[g] == ctx) return g;
    groups.ctxInc[groups.count] = uint8_t(ctx);
    groups.size[groups.count] = 0;
    return int(groups.count++);
  };
  for (int n = 15; n > 0; n--)
    if (ctxInc[n] != ctxInc[0]) group_of[n] = find_or_add(ctxInc[n]);
  for (int n = 15; n >= 0; n--)
    if (ctxInc[n] == ctxInc[0]) group_of[n] = find_or_add(ctxInc[n]);
  for (int n = 0; n < 16; n++) groups.size[group_of[n]]++;

  uint8_t bit[16];
  int next[16];
  for (int g = 0, start = 0; g < groups.count; start += groups.size[g++]) next[g] = start;
  for (int n = 15; n >= 0; n--) bit[n] = uint8_t(next[group_of[n]]++);

  uint16_t bits[4][16] = {};
  for (int n = 0; n < 16; n++)
    for (int nibble = 0; nibble < 16; nibble++)
      if ((nibble >> (n & 3)) & 1) bits[n >> 2][nibble] |= uint16_t(1u << bit[n]);
  arrangement sizes = {groups.count, {}, false};
  std::memcpy(sizes.size, groups.size, groups.count);
  int order = 0;
  while (order < orders &&
         (std::memcmp(t.group_bits[order], bits, sizeof bits) != 0 || known[order].count != sizes.count ||
          std::memcmp(known[order].size, sizes.size, sizeof sizes.size) != 0))
    order++;
  if (order == orders) {
    // The sig_ctx tables fix how many arrangements there are.
    if (orders == residual_writer_tables::kGroupOrders) std::abort();
    std::memcpy(t.group_bits[orders], bits, sizeof bits);
    known[orders++] = sizes;
  }
  if (chunked && !known[order].chunked) {
    for (int top = -1; top <= 15; top++)
      build_chunks(t.sig_chunks[order][residual_writer_tables::chunk_row(top, 0)], bits, sizes, top, 0);
    build_chunks(t.sig_chunks[order][residual_writer_tables::chunk_row(15, 1)], bits, sizes, 15, 1);
    known[order].chunked = true;
  }
  groups.group_bits = t.group_bits[order];
  groups.chunk_rows = t.sig_chunks[order];
}

}  // namespace

void build_residual_writer_tables() {
  residual_writer_tables& t = residual_writer_lookups;
  t = residual_writer_tables{};
  int orders = 0;
  arrangement known[residual_writer_tables::kGroupOrders] = {};
  for (int log2TrafoSize = 2; log2TrafoSize <= 5; log2TrafoSize++)
    for (int chroma = 0; chroma < 2; chroma++) {
      const int ctxOffset = chroma ? 15 : 3 * (log2TrafoSize - 2) + ((log2TrafoSize - 1) >> 2);
      const int ctxShift = chroma ? log2TrafoSize - 2 : (log2TrafoSize + 1) >> 2;
      for (int binIdx = 0; binIdx < (log2TrafoSize << 1) - 1; binIdx++)
        t.last_prefix_ctx[log2TrafoSize - 2][chroma][binIdx] = uint8_t(ctxOffset + (binIdx >> ctxShift));
    }
  for (int log2TrafoSize = 2; log2TrafoSize <= 5; log2TrafoSize++)
    for (int mode = 0; mode < 256; mode++) {
      t.intra_scan_idx[log2TrafoSize - 2][0][mode] = uint8_t(scan_index_intra_luma(log2TrafoSize, mode));
      t.intra_scan_idx[log2TrafoSize - 2][1][mode] = uint8_t(scan_index_intra_chroma(log2TrafoSize, mode));
    }
  for (int byte = 0; byte < 256; byte++)
    for (int bit = 0; bit < 8; bit++)
      if ((byte >> bit) & 1) t.reversed_byte[byte] |= uint8_t(0x80 >> bit);
  for (int scanIdx = 0; scanIdx < 3; scanIdx++) {
    const scan_position* scan4x4 = scan_get_order(2, scanIdx);
    for (int n = 0; n < 16; n++)
      t.last_position[scanIdx][n] = scanIdx == 2 ? scan_position{scan4x4[n].y, scan4x4[n].x} : scan4x4[n];
    for (int log2TrafoSize = 2; log2TrafoSize <= 5; log2TrafoSize++) {
      const int nT = 1 << log2TrafoSize;
      const scan_position* sub_blocks = scan_get_order(log2TrafoSize - 2, scanIdx);
      const int wide = nT / 4;
      for (int i = 0; i < wide * wide; i++) {
        const int xS = sub_blocks[i].x, yS = sub_blocks[i].y, flags = xS + yS * wide, spare = wide * wide;
        const bool swapped = scanIdx == 2;
        sub_block_place& place = t.sub_block_places[log2TrafoSize - 2][scanIdx][i];
        place.offset = uint16_t(4 * (xS + nT * yS));
        place.flags = uint8_t(flags);
        place.left_flags = uint8_t(xS > 0 ? flags - 1 : spare);
        place.upper_flags = uint8_t(yS > 0 ? flags - wide : spare);
        place.last_x = uint8_t(4 * (swapped ? yS : xS));
        place.last_y = uint8_t(4 * (swapped ? xS : yS));
      }
      for (int chroma = 0; chroma < 2; chroma++)
        for (int prevCsbf = 0; prevCsbf < 4; prevCsbf++) {
          const uint8_t* table = sig_ctx_table[sig_ctx_table_index(prevCsbf, scanIdx, chroma, log2TrafoSize)];
          // A 4x4 block is its own first sub-block; larger ones take sub-block
          // (1, 0) for all the others.
          for (int other = 0; other < (log2TrafoSize > 2 ? 2 : 1); other++) {
            uint8_t(&ctxInc)[16] = t.sig_ctx[log2TrafoSize - 2][chroma][scanIdx][prevCsbf][other];
            for (int n = 0; n < 16; n++) {
              const int x = scan4x4[n].x + 4 * other, y = scan4x4[n].y;
              ctxInc[n] = table[x + (y << log2TrafoSize)];
            }
            if (log2TrafoSize == 2)
              for (int n = 0; n < 15; n++)
                if (ctxInc[n] != residual_writer_tables::sig_ctx_4x4[scanIdx][n] + 27 * chroma) std::abort();
            group_by_context(t, known, orders, ctxInc, log2TrafoSize > 2,
                             t.sig_groups[log2TrafoSize - 2][chroma][scanIdx][prevCsbf][other]);
          }
        }
    }
  }
}

}  // namespace vorlan::hevc
