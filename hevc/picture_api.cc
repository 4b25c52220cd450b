// The picture functions of the C interface and the library's default hooks.
#include "hevc/hevc.h"
#include "hevc/picture.h"
#include "hevc/plane_memory.h"

using namespace vorlan::hevc;

namespace {

// Static storage, so the pointer that hevc_get_default_alloc_hooks returns stays valid for the
// whole run of the program.
constexpr picture_alloc_hooks default_hooks = {hevc_default_alloc, hevc_default_release};

bool valid_plane(int plane) { return plane >= 0 && plane <= 2; }

}  // namespace

// Sizes are those of the crop window, not of the allocated plane; both chroma planes share one
// size, and an index outside 0..2 gives 0.
int hevc_picture_width(const picture* pic, int plane) {
  if (plane == 0) return pic->visible_width;
  if (plane == 1 || plane == 2) return pic->visible_chroma_width;
  return 0;
}

int hevc_picture_height(const picture* pic, int plane) {
  if (plane == 0) return pic->visible_height;
  if (plane == 1 || plane == 2) return pic->visible_chroma_height;
  return 0;
}

// The pointer is the first sample inside the crop window while the stride spans the whole plane,
// so rows must be stepped by stride, not by visible width. For an invalid index *stride is left
// unwritten.
uint8_t* hevc_picture_plane(const picture* pic, int plane, int* stride) {
  if (!valid_plane(plane)) return nullptr;
  if (stride) *stride = pic->get_stride(plane);
  return pic->cropped_planes[plane];
}

void* hevc_picture_plane_user_data(const picture* pic, int plane) {
  return valid_plane(plane) ? pic->plane_user_data[plane] : nullptr;
}

// Only records the pointer: the plane held before is not freed and cropped_planes is not updated.
// Planes 1 and 2 share chroma_stride, so the later call decides it and both must use the same
// stride.
void hevc_picture_set_plane(picture* pic, int plane, uint8_t* pixels, int stride, void* user_data) {
  if (!valid_plane(plane)) return;
  pic->planes[plane] = pixels;
  pic->plane_user_data[plane] = user_data;
  (plane == 0 ? pic->luma_stride : pic->chroma_stride) = stride;
}

// The plane's size comes from the picture, whose dimensions must be set before. With a null source
// the new samples are left for the caller to write; on failure the picture is unchanged.
uint8_t* hevc_picture_copy_plane(picture* pic, int plane, const uint8_t* source, int source_stride,
                                 void* user_data) {
  if (!valid_plane(plane)) return nullptr;
  const int w = pic->plane_width(plane), h = pic->plane_height(plane);
  const int stride = plane_stride_for(w, plane_alignment);
  uint8_t* pixels = stride < 0 ? nullptr : alloc_plane_memory(h, stride);
  if (!pixels) return nullptr;
  hevc_picture_set_plane(pic, plane, pixels, stride, user_data);
  if (source) util_copy_block(pixels, stride, source, source_stride, w, h);
  // The crop window of an encoder picture is empty: its visible samples start at the plane.
  pic->cropped_planes[plane] = pixels;
  return pixels;
}

void hevc_picture_free_plane(picture* pic, int plane) {
  if (!valid_plane(plane)) return;
  free_plane_memory(pic->planes[plane]);
  pic->planes[plane] = pic->cropped_planes[plane] = nullptr;
}

const picture_alloc_hooks* hevc_get_default_alloc_hooks(void) { return &default_hooks; }

int hevc_default_alloc(decoder_context*, const picture_spec* spec, picture* pic, void*) {
  if (spec->width <= 0 || spec->height <= 0 || spec->alignment <= 0) return 0;
  // The chroma planes cover the picture's whole chroma size; for 4:2:0 that is
  // ((width + 1) / 2) x ((height + 1) / 2), so odd widths get a stride that holds
  // the last chroma column (for even widths it is A x ceil((width / 2) / A)).
  const bool half_width = spec->format == 2 || spec->format == 3;
  // Format 2 halves both chroma dimensions and 3 only the width, one above the matching values of
  // picture::chroma_format. A 5 x 5 picture of format 2 gets 3 x 3 chroma planes.
  const bool half_height = spec->format == 2;
  const int chroma_width = half_width ? (spec->width + 1) / 2 : spec->width;
  const int chroma_height = half_height ? (spec->height + 1) / 2 : spec->height;
  const int luma_stride = plane_stride_for(spec->width, spec->alignment);
  const int chroma_stride = plane_stride_for(chroma_width, spec->alignment);
  uint8_t* y = luma_stride < 0 ? nullptr : alloc_plane_memory(spec->height, luma_stride);
  uint8_t* cb = chroma_stride < 0 ? nullptr : alloc_plane_memory(chroma_height, chroma_stride);
  uint8_t* cr = chroma_stride < 0 ? nullptr : alloc_plane_memory(chroma_height, chroma_stride);
  // The picture is touched only once all three planes exist, so a failure leaves nothing allocated
  // and no pointer to freed memory in it.
  if (!y || !cb || !cr) {
    free_plane_memory(y);
    free_plane_memory(cb);
    free_plane_memory(cr);
    return 0;
  }
  hevc_picture_set_plane(pic, 0, y, luma_stride, nullptr);
  hevc_picture_set_plane(pic, 1, cb, chroma_stride, nullptr);
  hevc_picture_set_plane(pic, 2, cr, chroma_stride, nullptr);
  return 1;
}

// Planes must come from alloc_plane_memory, as those of hevc_default_alloc do.
void hevc_default_release(decoder_context*, picture* pic, void*) {
  for (int c = 0; c < 3; c++) {
    free_plane_memory(pic->planes[c]);
    pic->planes[c] = nullptr;
  }
}
