// The encoder functions of the C interface: each forwards to its encoder_context.
#include <new>

#include "hevc/encoder/encoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

// Library initialisation and encoder lifetime are paired: each successful return holds one
// hevc_lib_init, which hevc_enc_free gives back. When construction runs out of memory the
// initialisation is undone here, so a null result leaves the caller nothing to free.
extern "C" encoder_context* hevc_enc_new(void) {
  if (hevc_lib_init() != HEVC_OK) return nullptr;
  try {
    return new encoder_context;
  } catch (const std::bad_alloc&) {
    hevc_lib_free();
    return nullptr;
  }
}

extern "C" int hevc_enc_free(encoder_context* encoder) {
  // The encoder goes first, since its destructor still releases packets and pictures, and the
  // library's shared state is given back after that.
  delete encoder;
  return hevc_lib_free();
}

extern "C" void hevc_enc_set_release_hook(encoder_context* encoder, hevc_enc_release_hook hook, void* user_data) {
  // The hook is copied into a picture's source when hevc_enc_alloc_picture runs, so a change
  // reaches only pictures allocated after it.
  encoder->release_hook = hook;
  encoder->release_hook_user_data = user_data;
}

extern "C" int hevc_enc_set_param_int(encoder_context* encoder, const char* name, int value) {
  if (!name) return HEVC_ERR_PARAMETER_PARSING;
  return encoder->options.set_int(name, value) ? HEVC_OK : HEVC_ERR_PARAMETER_PARSING;
}

extern "C" int hevc_enc_set_param_choice(encoder_context* encoder, const char* name, const char* value) {
  if (!name || !value) return HEVC_ERR_PARAMETER_PARSING;
  return encoder->options.set_choice(name, value) ? HEVC_OK : HEVC_ERR_PARAMETER_PARSING;
}

extern "C" int hevc_enc_start(encoder_context* encoder) {
  encoder->start();
  return HEVC_OK;
}

extern "C" picture* hevc_enc_alloc_picture(encoder_context* encoder, int width, int height, int, int64_t pts,
                                           void* user_data) {
  // The stream says level 6.2 (A.4.1): MaxLumaPs samples, no side above
  // sqrt(8 x MaxLumaPs). Block positions are 16-bit within those bounds.
  constexpr int64_t kMaxLumaPs = 35651584;
  constexpr int kMaxSide = 16888;
  // The area limit matters apart from the side limit: 16888 x 2111 is 35650568 samples and passes,
  // 16888 x 2112 is 35667456 and is refused.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxLumaPs)
    return nullptr;
  picture* pic = encoder->picture_queue.take_spare_input();
  if (!pic) pic = new (std::nothrow) picture;
  if (!pic) return nullptr;
  picture_plane_source source;
  source.encoder = encoder;
  source.encoder_release = encoder->release_hook;
  source.encoder_release_user_data = encoder->release_hook_user_data;
  // A spare and a new picture take the same path from here, and either is deleted when its planes
  // cannot be allocated.
  if (pic->alloc(width, height, 1, conformance_window{}, nullptr, source, pts, user_data) != HEVC_OK) {
    delete pic;
    return nullptr;
  }
  return pic;
}

extern "C" void hevc_enc_free_picture(encoder_context* encoder, picture* pic) {
  if (!encoder || !pic || pic->encoder != encoder) return;
  delete pic;
}

// Takes the picture over whatever the result: on success it belongs to the encoder, on failure it
// is deleted here, so the caller must not free it after an error.
extern "C" int hevc_enc_push_picture(encoder_context* encoder, picture* pic) {
  if (!pic) return HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
  // Without a creator (no hevc_enc_start yet) the picture cannot be placed;
  // it is not left to leak.
  if (!encoder->push_picture(pic)) {
    delete pic;
    return encoder->started ? HEVC_ERR_OUT_OF_MEMORY : HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE;
  }
  return HEVC_OK;
}

extern "C" void hevc_enc_request_idr(encoder_context* encoder) {
  if (encoder) encoder->request_idr();
}

// Codes all that is pending in one call. Packets finished before a failure stay queued for
// hevc_enc_get_packet.
extern "C" int hevc_enc_encode(encoder_context* encoder) {
  try {
    while (encoder->picture_queue.has_pending()) encoder->encode_next_picture();
  } catch (const std::bad_alloc&) {
    encoder->abandon_picture();
    return HEVC_ERR_OUT_OF_MEMORY;
  }
  return HEVC_OK;
}

extern "C" encoded_packet* hevc_enc_get_packet(encoder_context* encoder) { return encoder->get_packet(); }

extern "C" void hevc_enc_free_packet(encoder_context* encoder, encoded_packet* packet) {
  if (encoder) encoder->free_packet(packet);
}
