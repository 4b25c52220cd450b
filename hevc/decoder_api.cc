// The decoder's C interface: thin entries over decoder_context. No C++
// exception crosses it: running out of memory is status 7.
#include <algorithm>
#include <new>

#include "hevc/decoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

namespace {

// Runs body and returns its status, turning only std::bad_alloc into a status; any other exception
// type would pass through.
template <typename Body>
int guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return HEVC_ERR_OUT_OF_MEMORY;
  }
}

}  // namespace

// Each decoder takes one library reference, which hevc_dec_free gives back after the decoder is
// deleted.
extern "C" decoder_context* hevc_dec_new(void) {
  if (hevc_lib_init() != HEVC_OK) return nullptr;
  decoder_context* decoder = nullptr;
  try {
    decoder = new decoder_context;
  } catch (const std::bad_alloc&) {
    decoder = nullptr;
  }
  // The reference taken above has no decoder to release it later, so it is returned here.
  if (!decoder) hevc_lib_free();
  return decoder;
}

extern "C" int hevc_dec_free(decoder_context* decoder) {
  // A null decoder holds no reference: releasing one here could free the
  // tables under a live codec.
  if (!decoder) return HEVC_OK;
  // Workers stop before the pictures and units that their tasks refer to are destroyed.
  decoder->stop_threads();
  delete decoder;
  return hevc_lib_free();
}

// The hooks are copied, so the caller's struct need not outlive the call. Null hooks restore the
// default allocator and drop user_data with them.
extern "C" void hevc_dec_set_alloc_hooks(decoder_context* decoder, const picture_alloc_hooks* hooks,
                                         void* user_data) {
  if (!decoder) return;
  decoder->hooks = hooks ? *hooks : *hevc_get_default_alloc_hooks();
  decoder->hooks_user_data = hooks ? user_data : nullptr;
}

extern "C" void hevc_dec_set_param_bool(decoder_context* decoder, int param, int value) {
  if (!decoder) return;
  const bool on = value != 0;
  switch (param) {
    case HEVC_PARAM_CHECK_PICTURE_HASH: decoder->check_picture_hash = on; break;
    case HEVC_PARAM_SUPPRESS_FAULTY_PICTURES: decoder->suppress_faulty_pictures = on; break;
    case HEVC_PARAM_DISABLE_DEBLOCKING: decoder->disable_deblocking = on; break;
    case HEVC_PARAM_DISABLE_SAO: decoder->disable_sao = on; break;
    default: break;
  }
}

// A count of zero or less changes nothing and still reports success; one above kMaxThreads is
// lowered to it.
extern "C" int hevc_dec_start_threads(decoder_context* decoder, int count) {
  if (!decoder || count <= 0) return HEVC_OK;
  return decoder->start_threads(std::min(count, thread_pool::kMaxThreads));
}

extern "C" int hevc_dec_push_data(decoder_context* decoder, const void* data, int length, int64_t pts,
                                  void* user_data) {
  if (!decoder) return HEVC_OK;
  return guarded([&] {
    // New input withdraws an earlier end-of-stream mark; otherwise decode() would flush the
    // reorder buffer as soon as this input ran out.
    decoder->end_of_stream = false;
    return decoder->nal_input.push_data(static_cast<const uint8_t*>(data), length, pts, user_data);
  });
}

extern "C" int hevc_dec_push_nal(decoder_context* decoder, const void* data, int length, int64_t pts,
                                 void* user_data) {
  if (!decoder) return HEVC_OK;
  return guarded([&] {
    decoder->end_of_stream = false;
    return decoder->nal_input.push_nal(static_cast<const uint8_t*>(data), length, pts, user_data);
  });
}

extern "C" int hevc_dec_push_end_of_frame(decoder_context* decoder) {
  if (!decoder) return HEVC_OK;
  // Held-back bytes become a unit before the mark is set, since a picture counts as complete only
  // with no unit queued or pending.
  decoder->nal_input.flush_data();
  decoder->nal_input.set_end_of_frame();
  return HEVC_OK;
}

extern "C" int hevc_dec_push_end_of_stream(decoder_context* decoder) {
  if (!decoder) return HEVC_OK;
  // The flag alone would not be enough: with no units queued and no end-of-frame mark, decode()
  // returns before it reaches the final flush.
  hevc_dec_push_end_of_frame(decoder);
  decoder->end_of_stream = true;
  return HEVC_OK;
}

extern "C" int hevc_dec_decode(decoder_context* decoder, int* more) {
  if (!decoder) {
    if (more) *more = 0;
    return HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
  }
  const int status = guarded([&] { return decoder->decode(more); });
  // An exception leaves decode() before it writes more, so it is cleared here to end a caller's
  // loop on it.
  if (status == HEVC_ERR_OUT_OF_MEMORY && more) *more = 0;
  return status;
}

extern "C" picture* hevc_dec_next_picture(decoder_context* decoder) {
  if (!decoder) return nullptr;
  picture* pic = decoder->dpb.front_output();
  if (!pic) return nullptr;
  // The caller gets the DPB's own picture, not a copy, and it no longer counts as awaiting output.
  pic->PicOutputFlag = false;
  decoder->dpb.pop_output();
  return pic;
}
