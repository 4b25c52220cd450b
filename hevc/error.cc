// The status-code table shared by decoder and encoder.
#include "hevc/hevc.h"

using namespace vorlan::hevc;

namespace {

// The text is a string literal, so the pointer handed to a C caller stays valid while the library
// is loaded and must not be freed.
struct error_text_entry {
  int code;
  const char* text;
};

// Rows are matched by code and not by position, so gaps are fine: 2 is absent and 1000 follows 15.
// A status added to hevc_error needs a row here, or its message becomes the fallback text.
constexpr error_text_entry kErrorTexts[] = {
    {0, "no error"},
    {1, "no such file"},
    {3, "end of file"},
    {4, "coefficient out of image bounds"},
    {5, "image checksum mismatch"},
    {6, "CTB outside of image area"},
    {7, "out of memory"},
    {8, "coded parameter out of range"},
    {9, "DPB/output queue full"},
    {10, "cannot start decoding threads"},
    {11, "global library initialization failed"},
    {12, "cannot free library data (not initialized"},  // sic: the published text has no ')'
    {13, "no more input data, decoder stalled"},
    {14, "SEI data cannot be processed"},
    {15, "command-line parameter error"},
    {1000, "Cannot run decoder multi-threaded because stream does not support WPP"},
    {1001, "Too many warnings queued"},
    {1002, "Premature end of slice segment"},
    {1003, "Incorrect entry-point offsets"},
    {1004, "CTB outside of image area (concealing stream error...)"},
    {1005, "sps header invalid"},
    {1006, "pps header invalid"},
    {1007, "slice header invalid"},
    {1008, "impossible motion vector scaling"},
    {1009, "non-existing PPS referenced"},
    {1010, "non-existing SPS referenced"},
    {1011, "both predFlags[] are zero in MC"},
    {1012, "non-existing reference picture accessed"},
    {1013, "numMV_P != numMV_Q in deblocking"},
    {1014, "number of short-term ref-pic-sets out of range"},
    {1015, "short-term ref-pic-set index out of range"},
    {1016, "faulty reference picture list"},
    {1017, "end_of_sub_stream_one_bit not set to 1 when it should be"},
    {1018, "maximum number of reference pictures exceeded"},
    {1019, "invalid chroma format in SPS header"},
    {1020, "slice segment address invalid"},
    {1021, "dependent slice with address 0"},
    {1022, "number of threads limited to maximum amount"},
    {1023, "non-existing long-term reference candidate specified in slice header"},
    {1024, "cannot apply SAO because we ran out of memory"},
    {1025, "SPS header missing, cannot decode SEI"},
};

}  // namespace

extern "C" const char* hevc_error_text(int code) {
  for (const error_text_entry& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  // Reached for gaps such as 2 and for negative codes; the result is therefore never null.
  return "unknown error";
}

// Judged by range alone, without the table: 0 and 1002 give 1, 7 and -1 give 0, and an unlisted
// 2000 gives 1. The decoder's 9 and 13 also give 0 although they only ask for pictures to be taken
// or input to be pushed, so a decoding loop has to test for them separately.
extern "C" int hevc_is_ok(int code) { return code == 0 || code >= 1000; }
