// Storage of the coefficient levels of the encoder's transform blocks: every
// decision creates and drops them by the thousand, so they are recycled on the
// encoding thread by size instead of going back to the heap.
#ifndef VORLAN_HEVC_ENCODER_COEFFICIENT_BUFFERS_H
#define VORLAN_HEVC_ENCODER_COEFFICIENT_BUFFERS_H

#include <cstdint>

namespace vorlan::hevc {

// size x size levels (size 4, 8, 16 or 32), 16-byte aligned; throws
// std::bad_alloc when memory runs out.
int16_t* coefficient_buffer_alloc(int size);
// Takes back a buffer of coefficient_buffer_alloc (null is ignored).
void coefficient_buffer_free(int16_t* levels);

}  // namespace vorlan::hevc

#endif
