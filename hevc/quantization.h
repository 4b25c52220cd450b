// The quantization parameters of each coding unit (H.265 8.6.1, 4:2:0) and the
// reconstruction of one transform block's residual from its coded levels.
#ifndef VORLAN_HEVC_QUANTIZATION_H
#define VORLAN_HEVC_QUANTIZATION_H

namespace vorlan::hevc {

struct thread_context;

// QpY and Qp'Y of the coding unit at (xCb, yCb); its log2 size must already
// be in cb_info. Called at the start of every coding unit and again after
// cu_qp_delta. Qp'Cb and Qp'Cr follow from Qp'Y where a chroma block is scaled.
void derive_quantization_parameters(thread_context* tctx, int xCb, int yCb);
// The same without storing QpY in cb_info, which is left to the caller (the
// coding unit stores it together with the rest of its metadata); returns QpY.
int derive_quantization_parameters_unstored(thread_context* tctx, int xCb, int yCb);

// Scales the listed levels of component cIdx (8.6.2), transforms them and adds
// the residual to the nT x nT block at (x, y) of plane cIdx. Leaves the
// coefficient block all zero.
void scale_and_reconstruct_block(thread_context* tctx, int x, int y, int nT, int cIdx,
                                 bool transform_skip_flag, bool intra);

// The CuQpDeltaVal range of 7.4.9.14 for a luma QP offset QpBdOffsetY.
inline int min_cu_qp_delta(int QpBdOffsetY) { return -(26 + QpBdOffsetY / 2); }
inline int max_cu_qp_delta(int QpBdOffsetY) { return 25 + QpBdOffsetY / 2; }

}  // namespace vorlan::hevc

#endif
