/* Vorlan H.265 codec library: the plain C interface.
 * Opaque handles, integer status codes; no C++ type or exception crosses it. */
#ifndef VORLAN_HEVC_HEVC_H
#define VORLAN_HEVC_HEVC_H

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
const char* hevc_error_text(int code);

/* True for success and for every warning. */
int hevc_is_ok(int code);

/* ---- Library ---------------------------------------------------------- */

/* Process-wide reference count of the library's shared tables. Every codec
 * object holds one reference. Safe to call from any thread.
 * hevc_lib_init: 0, or 11 when the tables cannot be built.
 * hevc_lib_free: 0, or 12 when no reference is held. */
int hevc_lib_init(void);
int hevc_lib_free(void);

/* ---- Decoder ---------------------------------------------------------- */

/* ---- Pictures and their allocation hooks ------------------------------- */

/* ---- Encoder ---------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif
