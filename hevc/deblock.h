// The deblocking filter of H.265 8.7.2 over a decoded picture: edges of
// transform and prediction blocks, their boundary strengths, and the luma and
// chroma edge filters, all vertical edges before all horizontal ones. The work
// is split into CTB rows and unit ranges so that row tasks can run the same
// steps.
#ifndef VORLAN_HEVC_DEBLOCK_H
#define VORLAN_HEVC_DEBLOCK_H

#include <cstdint>

namespace vorlan::hevc {

class error_queue;
struct image_unit;
struct picture;

// The whole filter on the calling thread, in place on the picture's planes.
void deblock_picture_sequential(const image_unit& unit, error_queue& errors);

// The vertical and then the horizontal edges of one CTB row, on the calling
// thread. 8.7.2 filters all vertical edges of the picture before any horizontal
// one; the horizontal edges of a CTB row reach only into the row above, whose
// vertical edges are done, and the vertical edges of a row only into that row,
// so taking the rows top to bottom, each row's vertical edges and then its
// horizontal ones, gives the same samples while the row is still in cache.
// After row r, rows up to r - 1 are final and row r is, but for its bottom
// three sample rows (one in chroma).
void deblock_ctb_row_sequential(const image_unit& unit, error_queue& errors, int ctb_row);

// Marks in deblock_flags the edges of every coding block of a CTB row (8.7.2.2,
// 8.7.2.3) and stores the row's `deblocking row flag` in the ctb_info of its first
// CTB. True when a coding block of the row lies in a slice that is deblocked.
bool deblock_derive_edges(const image_unit& unit, int ctb_row);

// Transform edges of the transform tree at (x, y): the left and top flag values
// go on the left and top sides of every leaf (0 where the edge is not filtered).
void deblock_mark_transform_edges(picture& pic, int x, int y, int log2_size, int depth, uint8_t left_flag,
                                  uint8_t top_flag);
// Prediction edges inside the coding block at (x, y), from its PartMode.
void deblock_mark_prediction_edges(picture& pic, int x, int y, int log2_cb_size);

// Over 4x4 units [first_row, end_row) x [first_col, end_col), clipped to the
// picture: the boundary strengths of one direction (8.7.2.4), from the edges and
// the intra and coefficient marks that slice decoding left in deblock_flags,
// then the luma and chroma filters of the edges with those strengths (8.7.2.5).
void deblock_derive_bs(const image_unit& unit, error_queue& errors, bool vertical, int first_row, int end_row,
                       int first_col, int end_col);
void deblock_filter_luma(const image_unit& unit, bool vertical, int first_row, int end_row, int first_col,
                         int end_col);
void deblock_filter_chroma(const image_unit& unit, bool vertical, int first_row, int end_row, int first_col,
                           int end_col);

}  // namespace vorlan::hevc

#endif
