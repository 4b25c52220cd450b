// residual_coding() of H.265 version 1 (7.3.8.11): the levels of one transform
// block of one colour component as a short list of values and positions.
#ifndef VORLAN_HEVC_RESIDUAL_CODING_H
#define VORLAN_HEVC_RESIDUAL_CODING_H

struct context_model;
struct picture;
struct thread_context;

// Valid streams need at most 17 prefix bins of coeff_abs_level_remaining for
// 16-bit levels; reading stops at this many, so that no shift can overflow.
constexpr int kMaxCoeffAbsLevelRemainingPrefix = 20;

// (x0, y0) is the luma position of the block (for chroma, of the luma block of
// its coding unit). Replaces the component's coefficient list in tctx and sets
// transform_skip_flag[cIdx]. Returns 0.
int residual_coding(thread_context* tctx, int x0, int y0, int log2TrafoSize, int cIdx);

// last_sig_coeff_x_prefix or last_sig_coeff_y_prefix with its context block.
int decode_last_sig_coeff_prefix(thread_context* tctx, int log2TrafoSize, int cIdx,
                                 context_model* contexts);

// coeff_abs_level_remaining (9.3.3.11) with the prefix capped as above.
int decode_coeff_abs_level_remaining(thread_context* tctx, int cRiceParam);

// Marks every minimum transform block of the luma block as having coefficients.
void tu_info_mark_coded(picture& pic, int x0, int y0, int log2TrafoSize);

#endif
