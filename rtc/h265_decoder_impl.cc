#include "rtc/h265_decoder_impl.h"

#include <algorithm>
#include <cstring>

namespace webrtc {

namespace {

int AllocateImageThunk(decoder_context* decoder, const picture_spec* spec, picture* pic, void* user_data) {
  return static_cast<H265DecoderImpl*>(user_data)->AllocateImage(decoder, spec, pic);
}

void ReleaseImageThunk(decoder_context* decoder, picture* pic, void* user_data) {
  static_cast<H265DecoderImpl*>(user_data)->ReleaseImage(decoder, pic);
}

constexpr picture_alloc_hooks kAllocHooks = {AllocateImageThunk, ReleaseImageThunk};
constexpr int kFormat420 = 2;

int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

H265Decoder* H265Decoder::Create() { return new H265DecoderImpl(); }

H265DecoderImpl::H265DecoderImpl() = default;

H265DecoderImpl::~H265DecoderImpl() { Release(); }

int32_t H265DecoderImpl::InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) {
  if (!codec_settings) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  const int32_t released = Release();
  if (released < 0) return released;
  decoder_ = hevc_dec_new();
  if (!decoder_) return WEBRTC_VIDEO_CODEC_MEMORY;
  hevc_dec_set_alloc_hooks(decoder_, &kAllocHooks, this);
  // Real-time pictures: no hash check, deblocking and SAO on.
  hevc_dec_set_param_bool(decoder_, HEVC_PARAM_CHECK_PICTURE_HASH, 0);
  hevc_dec_set_param_bool(decoder_, HEVC_PARAM_DISABLE_DEBLOCKING, 0);
  hevc_dec_set_param_bool(decoder_, HEVC_PARAM_DISABLE_SAO, 0);
  if (number_of_cores > 1) hevc_dec_start_threads(decoder_, number_of_cores);
  if (codec_settings != &codec_) codec_ = *codec_settings;
  inited_ = true;
  key_frame_required_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

bool H265DecoderImpl::PushInput(const EncodedImage& input_image, const RTPFragmentationHeader* fragmentation) {
  const uint8_t* data = input_image.length > 0 ? input_image.buffer : nullptr;
  if (fragmentation && fragmentation->fragmentation_vector_size > 0) {
    for (int i = 0; i < fragmentation->fragmentation_vector_size; i++) {
      const uint64_t offset = fragmentation->fragmentation_offset[i];
      const uint64_t length = fragmentation->fragmentation_length[i];
      if (offset + length > input_image.length) break;
      if (length > 0 && hevc_dec_push_nal(decoder_, data + offset, int(length), 0, nullptr) != 0) return false;
    }
    return true;
  }
  return hevc_dec_push_data(decoder_, data, int(input_image.length), 0, nullptr) == 0;
}

int32_t H265DecoderImpl::Decode(const EncodedImage& input_image, bool missing_frames,
                                const RTPFragmentationHeader* fragmentation,
                                const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) {
  if (!inited_ || !decode_complete_callback_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (!input_image.buffer && input_image.length > 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  const bool complete_key_frame = input_image.frame_type == kKeyFrame && input_image.complete_frame;
  // A frame with lost parts, or after lost frames, refers to pictures the
  // decoder never got: what it decodes to is damage. Nothing is shown until a
  // key frame, and the error result asks the sender for one.
  if (!complete_key_frame && (missing_frames || !input_image.complete_frame)) key_frame_required_ = true;
  if (key_frame_required_) {
    if (!complete_key_frame) return WEBRTC_VIDEO_CODEC_ERROR;
    key_frame_required_ = false;
  }

  // Whatever the byte-stream parser still collects belongs to a lost frame.
  if (missing_frames) hevc_dec_push_end_of_frame(decoder_);
  if (!PushInput(input_image, fragmentation)) return WEBRTC_VIDEO_CODEC_ERROR;
  hevc_dec_push_end_of_frame(decoder_);
  return DecodePushedFrame(input_image.timestamp);
}

int32_t H265DecoderImpl::DecodePushedFrame(uint32_t timestamp) {
  // Every picture the frame completes is shown, in output order; a step that
  // finds the picture buffer full is answered by taking pictures out.
  int shown = 0;
  int32_t result = WEBRTC_VIDEO_CODEC_OK;
  int more = 1;
  while (more) {
    const int status = hevc_dec_decode(decoder_, &more);
    int taken = 0;
    while (const picture* pic = hevc_dec_next_picture(decoder_)) {
      taken++;
      const int returned = ReturnFrame(pic, timestamp);
      if (returned < 0) result = returned;
    }
    shown += taken;
    if (status == HEVC_ERR_WAITING_FOR_INPUT_DATA) break;
    // A full buffer that gives no picture out would stay full.
    if (status == HEVC_ERR_IMAGE_BUFFER_FULL && taken > 0) continue;
    if (status != HEVC_OK) return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (result < 0) return result;
  return shown > 0 ? WEBRTC_VIDEO_CODEC_OK : WEBRTC_VIDEO_CODEC_ERROR;
}

int H265DecoderImpl::ReturnFrame(const picture* pic, uint32_t timestamp) {
  if (!pic) return WEBRTC_VIDEO_CODEC_NO_OUTPUT;
  if (auto* frame = static_cast<I420VideoFrame*>(hevc_picture_plane_user_data(pic, 0))) {
    frame->set_timestamp(timestamp);
    return decode_complete_callback_->Decoded(*frame);
  }
  // Planes of the library's own: the visible area is copied into our frame.
  // Each plane copies its rows from the first visible sample up to the last
  // visible one, never the padding past the plane's end; rows that an I420
  // frame has no room for (4:2:2 chroma) are left out.
  const int width = hevc_picture_width(pic, 0);
  const int height = hevc_picture_height(pic, 0);
  const int i420_rows[kNumOfPlanes] = {height, (height + 1) / 2, (height + 1) / 2};
  const uint8_t* planes[kNumOfPlanes];
  int strides[kNumOfPlanes];
  int sizes[kNumOfPlanes];
  for (int n = 0; n < kNumOfPlanes; n++) {
    strides[n] = 0;
    planes[n] = hevc_picture_plane(pic, n, &strides[n]);
    const int rows = std::min(hevc_picture_height(pic, n), i420_rows[n]);
    const int plane_width = hevc_picture_width(pic, n);
    sizes[n] = planes[n] && rows > 0 && plane_width > 0 ? strides[n] * (rows - 1) + plane_width : 0;
  }
  if (decoded_image_.CreateFrame(sizes[0], planes[0], sizes[1], planes[1], sizes[2], planes[2], width, height,
                                 strides[0], strides[1], strides[2]) != 0)
    return WEBRTC_VIDEO_CODEC_MEMORY;
  decoded_image_.set_timestamp(timestamp);
  return decode_complete_callback_->Decoded(decoded_image_);
}

int32_t H265DecoderImpl::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  decode_complete_callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H265DecoderImpl::Release() {
  if (decoder_) hevc_dec_free(decoder_);
  decoder_ = nullptr;
  inited_ = false;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H265DecoderImpl::Reset() {
  if (!inited_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  InitDecode(&codec_, 1);
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H265DecoderImpl::SetCodecConfigParameters(const uint8_t* buffer, int32_t size) {
  return WEBRTC_VIDEO_CODEC_ERROR;
}

VideoDecoder* H265DecoderImpl::Copy() { return nullptr; }

int H265DecoderImpl::AllocateImage(decoder_context* decoder, const picture_spec* spec, picture* pic) {
  // A frame shows its planes from their first sample on, in full: pictures
  // with a conformance window go to the library's planes, and the copy path
  // hands on only their visible area.
  const bool cropped = spec->crop_left || spec->crop_right || spec->crop_top || spec->crop_bottom;
  if (spec->format == kFormat420 && spec->alignment > 0 && !cropped) {
    const int alignment = spec->alignment;
    const int luma_stride = RoundUp(spec->width, alignment);
    const int chroma_stride = RoundUp(spec->width / 2, alignment);
    auto* frame = new I420VideoFrame();
    bool usable = frame->CreateEmptyFrame(spec->width, spec->height, luma_stride, chroma_stride, chroma_stride) == 0;
    for (int n = 0; usable && n < kNumOfPlanes; n++)
      usable = reinterpret_cast<uintptr_t>(frame->buffer(PlaneType(n))) % alignment == 0;
    if (usable) {
      for (int n = 0; n < kNumOfPlanes; n++)
        hevc_picture_set_plane(pic, n, frame->buffer(PlaneType(n)), frame->stride(PlaneType(n)), frame);
      return 1;
    }
    delete frame;
  }
  return hevc_get_default_alloc_hooks()->allocate(decoder, spec, pic, nullptr);
}

void H265DecoderImpl::ReleaseImage(decoder_context* decoder, picture* pic) {
  if (auto* frame = static_cast<I420VideoFrame*>(hevc_picture_plane_user_data(pic, 0))) {
    delete frame;
    return;
  }
  hevc_get_default_alloc_hooks()->release(decoder, pic, nullptr);
}

}  // namespace webrtc
