/* Vorlan H.265 codec library: the plain C interface.
 * Opaque handles, integer status codes; no C++ type or exception crosses it. */
#ifndef VORLAN_HEVC_HEVC_H
#define VORLAN_HEVC_HEVC_H

#include <stdint.h>

/* The functions of this interface are the only symbols a shared build of the
 * library exports. */
#if defined(__GNUC__)
#define HEVC_API __attribute__((visibility("default")))
#else
#define HEVC_API
#endif

/* The handles: a decoder, an encoder, and a decoded or encoder picture (plane 0
 * is luma, 1 is Cb, 2 is Cr). C++ sees them in the library's namespace, which
 * keeps every other name of the library out of a program's global one. */
#ifdef __cplusplus
namespace vorlan {
namespace hevc {
struct decoder_context;
struct encoder_context;
struct picture;
}  // namespace hevc
}  // namespace vorlan
using vorlan::hevc::decoder_context;
using vorlan::hevc::encoder_context;
using vorlan::hevc::picture;
#else
struct decoder_context;
struct encoder_context;
struct picture;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. 0 is success, 1..15 are errors, 1000 and above are warnings
 * after which decoding goes on. */
enum hevc_error {
  HEVC_OK = 0,
  HEVC_ERR_NO_SUCH_FILE = 1,
  HEVC_ERR_END_OF_FILE = 3,
  HEVC_ERR_COEFFICIENT_OUT_OF_IMAGE_BOUNDS = 4,
  HEVC_ERR_CHECKSUM_MISMATCH = 5,
  HEVC_ERR_CTB_OUTSIDE_IMAGE_AREA = 6,
  HEVC_ERR_OUT_OF_MEMORY = 7,
  HEVC_ERR_CODED_PARAMETER_OUT_OF_RANGE = 8,
  HEVC_ERR_IMAGE_BUFFER_FULL = 9,
  HEVC_ERR_CANNOT_START_THREADPOOL = 10,
  HEVC_ERR_LIBRARY_INITIALIZATION_FAILED = 11,
  HEVC_ERR_LIBRARY_NOT_INITIALIZED = 12,
  HEVC_ERR_WAITING_FOR_INPUT_DATA = 13,
  HEVC_ERR_CANNOT_PROCESS_SEI = 14,
  HEVC_ERR_PARAMETER_PARSING = 15,

  HEVC_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING = 1000,
  HEVC_WARNING_WARNING_BUFFER_FULL = 1001,
  HEVC_WARNING_PREMATURE_END_OF_SLICE_SEGMENT = 1002,
  HEVC_WARNING_INCORRECT_ENTRY_POINT_OFFSET = 1003,
  HEVC_WARNING_CTB_OUTSIDE_IMAGE_AREA = 1004,
  HEVC_WARNING_SPS_HEADER_INVALID = 1005,
  HEVC_WARNING_PPS_HEADER_INVALID = 1006,
  HEVC_WARNING_SLICEHEADER_INVALID = 1007,
  HEVC_WARNING_INCORRECT_MOTION_VECTOR_SCALING = 1008,
  HEVC_WARNING_NONEXISTING_PPS_REFERENCED = 1009,
  HEVC_WARNING_NONEXISTING_SPS_REFERENCED = 1010,
  HEVC_WARNING_BOTH_PREDFLAGS_ZERO = 1011,
  HEVC_WARNING_NONEXISTING_REFERENCE_PICTURE_ACCESSED = 1012,
  HEVC_WARNING_NUMMVP_NOT_EQUAL_TO_NUMMVQ = 1013,
  HEVC_WARNING_NUMBER_OF_SHORT_TERM_REF_PIC_SETS_OUT_OF_RANGE = 1014,
  HEVC_WARNING_SHORT_TERM_REF_PIC_SET_OUT_OF_RANGE = 1015,
  HEVC_WARNING_FAULTY_REFERENCE_PICTURE_LIST = 1016,
  HEVC_WARNING_EOSS_BIT_NOT_SET = 1017,
  HEVC_WARNING_MAX_NUM_REF_PICS_EXCEEDED = 1018,
  HEVC_WARNING_INVALID_CHROMA_FORMAT = 1019,
  HEVC_WARNING_SLICE_SEGMENT_ADDRESS_INVALID = 1020,
  HEVC_WARNING_DEPENDENT_SLICE_WITH_ADDRESS_ZERO = 1021,
  HEVC_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM = 1022,
  HEVC_NON_EXISTING_LT_REFERENCE_CANDIDATE_IN_SLICE_HEADER = 1023,
  HEVC_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY = 1024,
  HEVC_WARNING_SPS_MISSING_CANNOT_DECODE_SEI = 1025
};

/* The fixed message of a status code; "unknown error" for codes not in the table. */
HEVC_API const char* hevc_error_text(int code);

/* True for success and for every warning. */
HEVC_API int hevc_is_ok(int code);

/* ---- Library ---------------------------------------------------------- */

/* Process-wide reference count of the library's shared tables. Every codec
 * object holds one reference. Safe to call from any thread.
 * hevc_lib_init: 0, or 11 when the tables cannot be built.
 * hevc_lib_free: 0, or 12 when no reference is held. */
HEVC_API int hevc_lib_init(void);
HEVC_API int hevc_lib_free(void);

/* ---- Decoder ---------------------------------------------------------- */

struct picture_alloc_hooks;

/* Boolean decoder parameters for hevc_dec_set_param_bool; all off at first. */
enum hevc_param {
  HEVC_PARAM_CHECK_PICTURE_HASH = 0,       /* check decoded picture hash SEI messages */
  HEVC_PARAM_SUPPRESS_FAULTY_PICTURES = 6, /* keep pictures with decoding errors from output */
  HEVC_PARAM_DISABLE_DEBLOCKING = 7,
  HEVC_PARAM_DISABLE_SAO = 8
};

/* A new decoder holding one library reference; null when the library or
 * memory fails. */
HEVC_API struct decoder_context* hevc_dec_new(void);
/* Destroys the decoder and releases its library reference: 0, or 12 when no
 * reference was left. A null decoder is a no-op returning 0. */
HEVC_API int hevc_dec_free(struct decoder_context* decoder);

/* Before the first push. Null hooks install the library's defaults. */
HEVC_API void hevc_dec_set_alloc_hooks(struct decoder_context* decoder, const struct picture_alloc_hooks* hooks,
                                       void* user_data);
HEVC_API void hevc_dec_set_param_bool(struct decoder_context* decoder, int param, int value);
/* At most once, before the first push; counts above 32 are taken as 32. */
HEVC_API int hevc_dec_start_threads(struct decoder_context* decoder, int count);

/* Input: bytes of an Annex B byte stream, or one NAL unit without start code.
 * Each returns 0, or 7 when memory for the input cannot be obtained. */
HEVC_API int hevc_dec_push_data(struct decoder_context* decoder, const void* data, int length, int64_t pts,
                                void* user_data);
HEVC_API int hevc_dec_push_nal(struct decoder_context* decoder, const void* data, int length, int64_t pts,
                               void* user_data);
/* No further NAL unit of the current picture follows. */
HEVC_API int hevc_dec_push_end_of_frame(struct decoder_context* decoder);
/* No further input follows: the next decoding steps finish the current picture
 * and output every remaining picture in POC order. */
HEVC_API int hevc_dec_push_end_of_stream(struct decoder_context* decoder);

/* One decoding step. 13: more input is needed; 9: take pictures first (both set
 * *more to 1); any other non-zero status ends the step with *more 0. */
HEVC_API int hevc_dec_decode(struct decoder_context* decoder, int* more);
/* The next picture in output order, or null. It stays the decoder's: valid
 * until the next hevc_dec_decode or hevc_dec_free. */
HEVC_API struct picture* hevc_dec_next_picture(struct decoder_context* decoder);

/* ---- Pictures and their allocation hooks ------------------------------- */

/* The request handed to an allocate hook. */
struct picture_spec {
  int format;    /* 2 for 4:2:0, 3 for 4:2:2 */
  int width;     /* coded size in luma samples */
  int height;
  int alignment; /* of plane rows and plane starts: always 16 */
  int crop_left; /* conformance window, in luma samples */
  int crop_right;
  int crop_top;
  int crop_bottom;
  int visible_width; /* size after cropping */
  int visible_height;
};

/* Where decoded planes come from. allocate returns non-zero on success and stores
 * the three planes and both strides with hevc_picture_set_plane. The decoder's
 * kernels need every plane start and stride to be a multiple of the request's
 * alignment and a stride of at least the plane width (a width that is a multiple
 * of 16 may be the stride); they read and write only the stride x rows bytes of
 * a plane. Planes that break this are given back through release at once and the
 * decoder uses its own. */
struct picture_alloc_hooks {
  int (*allocate)(struct decoder_context* decoder, const struct picture_spec* spec,
                  struct picture* pic, void* user_data);
  void (*release)(struct decoder_context* decoder, struct picture* pic, void* user_data);
};

/* Visible size (after cropping) of a plane; planes 1 and 2 give the chroma size,
 * any other plane number 0. */
HEVC_API int hevc_picture_width(const struct picture* pic, int plane);
HEVC_API int hevc_picture_height(const struct picture* pic, int plane);

/* The first visible sample of a plane (null for a plane number other than 0..2);
 * *stride, when stride is not null, receives the row stride in bytes. */
HEVC_API uint8_t* hevc_picture_plane(const struct picture* pic, int plane, int* stride);

/* The user data stored with a plane by hevc_picture_set_plane or
 * hevc_picture_copy_plane; null for planes of the default hook. */
HEVC_API void* hevc_picture_plane_user_data(const struct picture* pic, int plane);

/* For allocate hooks: stores a plane and its user data. Plane 0 sets the luma
 * stride, planes 1 and 2 the one chroma stride they share. */
HEVC_API void hevc_picture_set_plane(struct picture* pic, int plane, uint8_t* pixels, int stride,
                                     void* user_data);

/* Allocates a plane of the picture (stride: the plane width rounded up to 16) and
 * copies the plane's rows from source unless it is null. Returns the plane or null
 * when memory runs out. Free it with hevc_picture_free_plane. */
HEVC_API uint8_t* hevc_picture_copy_plane(struct picture* pic, int plane, const uint8_t* source,
                                          int source_stride, void* user_data);
HEVC_API void hevc_picture_free_plane(struct picture* pic, int plane);

/* The library's own hooks: 16-byte aligned planes with 8 spare bytes at the end. */
HEVC_API const struct picture_alloc_hooks* hevc_get_default_alloc_hooks(void);
HEVC_API int hevc_default_alloc(struct decoder_context* decoder, const struct picture_spec* spec,
                                struct picture* pic, void* user_data);
HEVC_API void hevc_default_release(struct decoder_context* decoder, struct picture* pic, void* user_data);

/* ---- Encoder ---------------------------------------------------------- */

/* What an encoded packet carries. The encoder makes 0, 1, 2 and 4. */
enum packet_content_type {
  HEVC_PACKET_VPS = 0,
  HEVC_PACKET_SPS = 1,
  HEVC_PACKET_PPS = 2,
  HEVC_PACKET_SEI = 3,
  HEVC_PACKET_IMAGE = 4,
  HEVC_PACKET_END_OF_STREAM = 5
};

/* One NAL unit of encoder output, without start code, emulation prevention
 * included. Free it with hevc_enc_free_packet on the encoder that made it. */
struct encoded_packet {
  int version; /* 1 */
  uint8_t* data;
  int length;
  int frame_number; /* -1 for parameter sets */
  int content;      /* packet_content_type */
  uint8_t flags;    /* 0 */
  int nal_unit_type;
  uint8_t nuh_layer_id;
  uint8_t temporal_id;
  struct encoder_context* encoder;
  struct picture* input;          /* slices only; not owned, valid until the packet is freed */
  struct picture* reconstruction; /* slices only; the encoder's, valid until the packet is freed */
};

/* Frees the planes that the caller put into an input picture. */
typedef void (*hevc_enc_release_hook)(struct encoder_context* encoder, struct picture* pic,
                                      void* user_data);

/* A new encoder with every option at its default, holding one library
 * reference; null when the library or memory fails. */
HEVC_API struct encoder_context* hevc_enc_new(void);
/* Destroys the encoder with its pictures and its packets, fetched or not, then
 * releases its library reference: 0, or 12 when none was left. A null encoder
 * only releases the reference. */
HEVC_API int hevc_enc_free(struct encoder_context* encoder);

/* For pictures allocated afterwards: no planes are allocated, the caller copies
 * them in with hevc_picture_copy_plane and the hook frees them. */
HEVC_API void hevc_enc_set_release_hook(struct encoder_context* encoder, hevc_enc_release_hook hook,
                                        void* user_data);

/* Options by name: 0, or 15 for an unknown name, an option of the other kind or
 * a refused value (the option is then unchanged). */
HEVC_API int hevc_enc_set_param_int(struct encoder_context* encoder, const char* name, int value);
HEVC_API int hevc_enc_set_param_choice(struct encoder_context* encoder, const char* name, const char* value);

/* Creates the picture-order creator; once, before the first push. Returns 0. */
HEVC_API int hevc_enc_start(struct encoder_context* encoder);

/* A 4:2:0 input picture of the given luma size, or null: also for sizes beyond
 * level 6.2 (a side above 16888 or more than 35651584 samples). */
HEVC_API struct picture* hevc_enc_alloc_picture(struct encoder_context* encoder, int width, int height,
                                                int unused, int64_t pts, void* user_data);
/* Destroys an input picture that was never pushed; planes that the caller put
 * in go back through the release hook. Pictures of another encoder are refused
 * without effect. */
HEVC_API void hevc_enc_free_picture(struct encoder_context* encoder, struct picture* pic);
/* The encoder owns the picture from here on: 0. A picture pushed before
 * hevc_enc_start is destroyed and gives 8; one that cannot be recorded is
 * destroyed and gives 7. Pictures of another size than the first are coded at
 * the first one's size, cropped or with their last row and column repeated. */
HEVC_API int hevc_enc_push_picture(struct encoder_context* encoder, struct picture* pic);
/* The next picture pushed is coded as an IDR picture, behind VPS, SPS and PPS
 * (a receiver that lost pictures starts again there). */
HEVC_API void hevc_enc_request_idr(struct encoder_context* encoder);
/* Encodes every pushed picture not yet encoded, in push order: 0, or 7 when
 * memory ran out. */
HEVC_API int hevc_enc_encode(struct encoder_context* encoder);
/* The oldest packet, or null. */
HEVC_API struct encoded_packet* hevc_enc_get_packet(struct encoder_context* encoder);
/* Packets that this encoder did not hand out, or that were freed already, are
 * refused without being touched. */
HEVC_API void hevc_enc_free_packet(struct encoder_context* encoder, struct encoded_packet* packet);

#ifdef __cplusplus
}
#endif

#endif
