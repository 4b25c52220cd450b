// slice_segment_data() of H.265 7.3.8.1: the CTU loop over one slice segment in
// tile-scan order, its substreams, and the start and synchronisation of the
// CABAC contexts for slices, dependent slice segments, tiles and wavefront rows
// (9.3.1, 9.3.2).
#ifndef VORLAN_HEVC_SLICE_DATA_H
#define VORLAN_HEVC_SLICE_DATA_H

namespace vorlan::hevc {

struct picture;
struct thread_context;

enum decode_substream_result {
  Decode_EndOfSliceSegment = 0,
  Decode_EndOfSubstream = 1,
  Decode_Error = 2,
  // A row task parked before a CTB (see park_wavefront_row); decoding goes on
  // there when the task runs again.
  Decode_Parked = 3,
};

// Decodes a whole slice segment on the calling thread. Returns 0; damage shows
// through the warnings and the picture integrity.
int read_slice_segment_data(thread_context* tctx);

// block_wpp: every CTB waits for its upper-right neighbour (row tasks), and a
// task may park on it, which returns Decode_Parked; the next call goes on with
// the CTB it parked at.
// first_independent_substream: no wavefront synchronisation at the start.
decode_substream_result decode_substream(thread_context* tctx, bool block_wpp,
                                         bool first_independent_substream);

// From CtbAddrInTS sets CtbAddrInRS, CtbX and CtbY; true when CtbAddrInTS has
// left the picture (CtbAddrInRS is then PicSizeInCtbsY).
bool set_ctb_address_from_ts(thread_context* tctx);

void init_cabac_for_slice_segment(thread_context* tctx);

// For a wavefront row task about to decode the CTB at (CtbX, CtbY): true when
// the upper-right CTB is not decoded yet and the task gave its worker up
// until that row is a few CTBs further, rather than sleeping on it; the
// caller then returns from work() at once (see picture::park_until_decoded).
bool park_wavefront_row(thread_context* tctx);

void read_coding_tree_unit(thread_context* tctx);

// sao() of 7.3.8.3 for the CTB at (rx, ry), 4:2:0.
void read_sao(thread_context* tctx, int rx, int ry);

// A CTB that no segment decoded (lost or damaged segments) gets mid-grey
// samples instead of whatever the planes held and names no slice header, and a
// picture marked correct becomes decoded with errors. Only while nothing else
// reads or writes the CTB.
void conceal_ctb(picture& img, int ctb_addr_rs);

// For a picture whose slice segments are all decoded: conceal_ctb for every
// CTB that none of them reached.
void conceal_undecoded_ctbs(picture& img);

}  // namespace vorlan::hevc

#endif
