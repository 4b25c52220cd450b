/* hevc-decode-example: the decode loop of the codec library's C interface.
 * Decodes an H.265 Annex B byte stream into raw 8-bit I420, cropped to the
 * conformance window, in output order, with the pictures' planes in buffers
 * of this program (allocation hooks) and the picture hashes checked.
 *
 *   hevc-decode-example INPUT.h265 OUTPUT.yuv [THREADS]
 *
 * Build against the installed library:
 *   cc -std=c99 hevc_decode_example.c $(pkg-config --cflags --libs hevc)
 */
#define _POSIX_C_SOURCE 200112L /* posix_memalign */

#include <hevc/hevc.h>
#include <stdio.h>
#include <stdlib.h>

/* Counts the pictures whose planes this program holds. */
struct plane_owner {
  int pictures_out;
};

static int round_up_16(int v) { return (v + 15) / 16 * 16; }

/* Planes start on 16 bytes with strides that are multiples of 16; the
 * library's default hooks serve every format but 4:2:0. */
static int allocate_planes(struct decoder_context* decoder, const struct picture_spec* spec, struct picture* pic,
                           void* user_data) {
  struct plane_owner* owner = user_data;
  const int chroma_width = (spec->width + 1) / 2, chroma_height = (spec->height + 1) / 2;
  const int widths[3] = {spec->width, chroma_width, chroma_width};
  const int rows[3] = {spec->height, chroma_height, chroma_height};
  void* planes[3] = {NULL, NULL, NULL};
  int plane;
  if (spec->format != 2) return hevc_get_default_alloc_hooks()->allocate(decoder, spec, pic, NULL);
  for (plane = 0; plane < 3; plane++) {
    if (posix_memalign(&planes[plane], 16, (size_t)round_up_16(widths[plane]) * (size_t)rows[plane]) != 0) {
      while (plane > 0) free(planes[--plane]);
      return 0;
    }
  }
  /* The plane's user data is its own buffer, so that release finds it. */
  for (plane = 0; plane < 3; plane++)
    hevc_picture_set_plane(pic, plane, planes[plane], round_up_16(widths[plane]), planes[plane]);
  owner->pictures_out++;
  return 1;
}

static void release_planes(struct decoder_context* decoder, struct picture* pic, void* user_data) {
  struct plane_owner* owner = user_data;
  int plane;
  if (!hevc_picture_plane_user_data(pic, 0)) { /* planes of the default hooks */
    hevc_get_default_alloc_hooks()->release(decoder, pic, NULL);
    return;
  }
  for (plane = 0; plane < 3; plane++) free(hevc_picture_plane_user_data(pic, plane));
  owner->pictures_out--;
}

static int write_picture(FILE* out, const struct picture* pic) {
  int plane, y;
  for (plane = 0; plane < 3; plane++) {
    int stride = 0;
    const uint8_t* row = hevc_picture_plane(pic, plane, &stride);
    const int width = hevc_picture_width(pic, plane);
    for (y = 0; y < hevc_picture_height(pic, plane); y++, row += stride)
      if (fwrite(row, 1, (size_t)width, out) != (size_t)width) return 0;
  }
  return 1;
}

/* Decoding steps until the decoder asks for more input (13), taking every
 * picture it outputs. 9 asks for pictures to be taken first; other codes are
 * errors (0 on return) or warnings. */
static int decode_pending(struct decoder_context* decoder, FILE* out, int* pictures) {
  for (;;) {
    int more = 0;
    const int status = hevc_dec_decode(decoder, &more);
    const struct picture* pic;
    while ((pic = hevc_dec_next_picture(decoder)) != NULL) {
      if (!write_picture(out, pic)) return 0;
      (*pictures)++;
    }
    if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) return 1;
    if (status == HEVC_OK || status == HEVC_ERR_IMAGE_BUFFER_FULL) continue;
    fprintf(stderr, "hevc-decode-example: %s (%d)\n", hevc_error_text(status), status);
    if (!hevc_is_ok(status)) return 0;
  }
}

int main(int argc, char** argv) {
  static const struct picture_alloc_hooks hooks = {allocate_planes, release_planes};
  struct plane_owner owner = {0};
  static uint8_t chunk[64 * 1024];
  struct decoder_context* decoder;
  FILE *in, *out;
  size_t n;
  int ok = 1, pictures = 0;

  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: hevc-decode-example INPUT.h265 OUTPUT.yuv [THREADS]\n");
    return 2;
  }
  in = fopen(argv[1], "rb");
  out = in ? fopen(argv[2], "wb") : NULL;
  decoder = out ? hevc_dec_new() : NULL;
  if (!decoder) {
    fprintf(stderr, "hevc-decode-example: cannot open %s or %s, or start the decoder\n", argv[1], argv[2]);
    return 1;
  }
  /* Hooks, parameters and threads are set before the first push. */
  hevc_dec_set_alloc_hooks(decoder, &hooks, &owner);
  hevc_dec_set_param_bool(decoder, HEVC_PARAM_CHECK_PICTURE_HASH, 1);
  if (argc == 4 && hevc_dec_start_threads(decoder, atoi(argv[3])) != HEVC_OK)
    fprintf(stderr, "hevc-decode-example: %s\n", hevc_error_text(HEVC_ERR_CANNOT_START_THREADPOOL));

  while (ok && (n = fread(chunk, 1, sizeof chunk, in)) > 0)
    ok = hevc_dec_push_data(decoder, chunk, (int)n, 0, NULL) == HEVC_OK && decode_pending(decoder, out, &pictures);
  /* The end of the stream finishes the last picture and outputs every one
   * still waiting for its turn. */
  if (ok) {
    hevc_dec_push_end_of_stream(decoder);
    ok = decode_pending(decoder, out, &pictures);
  }

  hevc_dec_free(decoder); /* gives every plane back through the hooks */
  fclose(in);
  if (fclose(out) != 0) ok = 0;
  fprintf(stderr, "%d pictures, %d holding planes of the program\n", pictures, owner.pictures_out);
  return ok && owner.pictures_out == 0 ? 0 : 1;
}
