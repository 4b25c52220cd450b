// Both in-loop filters of a picture on the calling thread, deblocking and SAO
// interleaved CTB row by CTB row so that SAO finds the deblocked samples still
// in cache.
#ifndef VORLAN_HEVC_LOOP_FILTER_SEQUENTIAL_H
#define VORLAN_HEVC_LOOP_FILTER_SEQUENTIAL_H

namespace vorlan::hevc {

class error_queue;
struct image_unit;

// The samples and warnings of deblock_picture_sequential (when deblock) and
// then sao_picture_sequential (when sao).
void loop_filter_picture_sequential(const image_unit& unit, error_queue& errors, bool deblock, bool sao);

}  // namespace vorlan::hevc

#endif
