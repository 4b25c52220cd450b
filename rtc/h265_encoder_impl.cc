/*
 * Wraps the codec library's encoder so that one Encode call turns one I420 frame into at most one
 * callback. InitEncode must succeed and a callback must be registered before Encode accepts
 * frames. Encode copies the planes into a library picture, pushes and encodes it, then
 * GetEncodedPartitions drains the packets into one buffer that is reused from frame to frame. The
 * settings in codec_ follow the size of the incoming pictures, and a change of size rebuilds the
 * library encoder.
 */
#include "rtc/h265_encoder_impl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rtc/kit/logging.h"
#include "rtc/kit/trace_event.h"

namespace webrtc {

namespace {

constexpr int kPacketEndOfStream = 5;
constexpr int kPacketSlice = 4;

// 19 and 20 are the two IDR types of H.265; other random access types, such as CRA (21), do not
// count here.
bool IsIdr(int nal_unit_type) { return nal_unit_type == 19 || nal_unit_type == 20; }

// The library calls a plain function, so the object travels as user_data, the this pointer that
// CreateEncoder registers.
void ReleaseImageThunk(encoder_context* encoder, picture* pic, void* user_data) {
  static_cast<H265EncoderImpl*>(user_data)->ReleaseImage(encoder, pic);
}

struct IntOption {
  const char* name;
  int value;
};
struct ChoiceOption {
  const char* name;
  const char* value;
};

// Small blocks and a fixed, cheap set of intra decisions keep encoding real-time.
constexpr IntOption kIntOptions[] = {
    {"min-cb-size", 8},
    {"max-cb-size", 16},
    {"min-tb-size", 8},
    {"max-tb-size", 16},
};
constexpr ChoiceOption kChoiceOptions[] = {
    {"TB-IntraPredMode", "min-residual"},
    {"TB-IntraPredMode-subset", "DC"},
    {"IntraPredMode-MinResidual-estimator", "ssd"},
    {"CB-IntraPartMode", "fixed"},
    {"CB-IntraPartMode-Fixed-partMode", "2Nx2N"},
    {"TB-Split-BruteForce-ZeroBlockPrune", "all"},
};

// Chroma sides round up, so odd sizes keep their last column and row: 5x3 gives 15 + 2 * 3 * 2 =
// 27 bytes. The casts make the products size_t rather than int.
size_t I420Size(int width, int height) {
  return size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2);
}

}  // namespace

H265Encoder* H265Encoder::Create() { return new H265EncoderImpl(); }

H265EncoderImpl::H265EncoderImpl() = default;

H265EncoderImpl::~H265EncoderImpl() { Release(); }

// Buffer, size and length are cleared together, so a second call frees null, which does nothing.
void H265EncoderImpl::FreeBuffer() {
  std::free(encoded_image_.buffer);
  encoded_image_.buffer = nullptr;
  encoded_image_.size = 0;
  encoded_image_.length = 0;
}

int32_t H265EncoderImpl::InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                                    uint32_t max_payload_size) {
  // A max_bitrate of 0 means no ceiling: a start rate of 500 passes with 0 but is refused with
  // 300.
  if (!codec_settings || codec_settings->max_framerate < 1 ||
      (codec_settings->max_bitrate > 0 && codec_settings->start_bitrate > codec_settings->max_bitrate) ||
      codec_settings->width < 1 || codec_settings->height < 1 || number_of_cores < 1)
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // Dropping the old encoder first allows repeated initialisation. It also clears inited_, so a
  // failure further down leaves Encode refusing frames. The registered callback survives.
  const int32_t released = Release();
  if (released < 0) return released;
  if (!encoder_ && !CreateEncoder()) return WEBRTC_VIDEO_CODEC_MEMORY;
  // The caller may pass this object's own record, which then needs no copy.
  if (codec_settings != &codec_) codec_ = *codec_settings;

  FreeBuffer();
  const size_t size = I420Size(codec_.width, codec_.height);
  encoded_image_.buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!encoded_image_.buffer) return WEBRTC_VIDEO_CODEC_MEMORY;
  encoded_image_.size = size;
  encoded_image_.complete_frame = true;
  inited_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

// Shared by InitEncode and the size change in Encode, so both get the same options and hook. It
// overwrites encoder_ without freeing it; the caller must have released the old one.
bool H265EncoderImpl::CreateEncoder() {
  encoder_ = hevc_enc_new();
  if (!encoder_) return false;
  hevc_enc_set_release_hook(encoder_, ReleaseImageThunk, this);
  for (const IntOption& option : kIntOptions) hevc_enc_set_param_int(encoder_, option.name, option.value);
  for (const ChoiceOption& option : kChoiceOptions)
    hevc_enc_set_param_choice(encoder_, option.name, option.value);
  hevc_enc_start(encoder_);
  return true;
}

int32_t H265EncoderImpl::Encode(const I420VideoFrame& input_image, const CodecSpecificInfo* codec_specific_info,
                                const std::vector<FrameType>* frame_types) {
  TRACE_EVENT1("webrtc", "H265::Encode", "timestamp", input_image.timestamp());
  if (!inited_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (input_image.IsZeroSize()) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  if (!encoded_complete_callback_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;

  // Only the first entry is read; a null or empty list means a delta frame.
  const FrameType frame_type = frame_types && !frame_types->empty() ? (*frame_types)[0] : kDeltaFrame;
  // The encoder pads any size to its blocks: the whole picture is coded.
  const int width = input_image.width();
  const int height = input_image.height();
  if (width < 1 || height < 1) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // codec_ holds the size the current encoder works with. The output buffer is not resized here,
  // since AppendToBuffer grows it on demand.
  if (width != codec_.width || height != codec_.height) {
    // An encoder keeps the size of its first picture; a new size needs a new
    // encoder, whose first picture is an IDR picture behind parameter sets.
    hevc_enc_free(encoder_);
    // A failed creation leaves encoder_ null, so a later Release does not free the old encoder
    // twice.
    if (!CreateEncoder()) {
      inited_ = false;
      return WEBRTC_VIDEO_CODEC_MEMORY;
    }
    codec_.width = uint16_t(width);
    codec_.height = uint16_t(height);
  }

  picture* pic = hevc_enc_alloc_picture(encoder_, width, height, 1, input_image.timestamp(), nullptr);
  if (!pic) return WEBRTC_VIDEO_CODEC_MEMORY;
  for (int plane = 0; plane < kNumOfPlanes; plane++) {
    if (!hevc_picture_copy_plane(pic, plane, input_image.buffer(PlaneType(plane)),
                                 input_image.stride(PlaneType(plane)), nullptr)) {
      // A picture with a missing plane must not reach the encoder; the planes
      // copied so far go back through the release hook.
      hevc_enc_free_picture(encoder_, pic);
      return WEBRTC_VIDEO_CODEC_MEMORY;
    }
  }
  // The request goes in before the push so that it applies to this picture.
  if (frame_type == kKeyFrame) {
    LOG(LS_INFO) << "webrtc::H265EncoderImpl::Encode" << ": " << "Key frame requested";
    hevc_enc_request_idr(encoder_);
  }

  int status = hevc_enc_push_picture(encoder_, pic);
  if (!hevc_is_ok(status)) {
    LOG(LS_ERROR) << "webrtc::H265EncoderImpl::Encode" << ": " << "Could not push image: "
                  << hevc_error_text(status) << "(" << status << ")";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  status = hevc_enc_encode(encoder_);
  if (!hevc_is_ok(status)) {
    LOG(LS_ERROR) << "webrtc::H265EncoderImpl::Encode" << ": " << "Could not encode: " << hevc_error_text(status)
                  << "(" << status << ")";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  GetEncodedPartitions(input_image);
  return WEBRTC_VIDEO_CODEC_OK;
}

// Grows at least twofold to keep reallocations rare: with size 1000 and length 900, adding 300
// bytes needs 1200 and allocates 2000. When realloc fails, the old buffer stays valid and owned,
// and length is unchanged.
bool H265EncoderImpl::AppendToBuffer(const uint8_t* data, size_t length) {
  const size_t needed = encoded_image_.length + length;
  if (needed > encoded_image_.size) {
    // Packets of one frame may outgrow the I420 size of the settings.
    const size_t size = std::max(needed, 2 * encoded_image_.size);
    auto* grown = static_cast<uint8_t*>(std::realloc(encoded_image_.buffer, size));
    if (!grown) return false;
    encoded_image_.buffer = grown;
    encoded_image_.size = size;
  }
  std::memcpy(encoded_image_.buffer + encoded_image_.length, data, length);
  encoded_image_.length = needed;
  return true;
}

void H265EncoderImpl::GetEncodedPartitions(const I420VideoFrame& input_image) {
  encoded_image_.frame_type = kDeltaFrame;
  encoded_image_.length = 0;
  RTPFragmentationHeader fragmentation;
  fragmentation.VerifyAndAllocateFragmentationHeader(1);
  uint16_t entries = 0;
  bool complete = true;
  // The loop runs until the encoder has no packets left, even after a failed append, so none of
  // them spill into the next frame.
  while (encoded_packet* packet = hevc_enc_get_packet(encoder_)) {
    if (packet->content != kPacketEndOfStream && complete) {
      const size_t offset = encoded_image_.length;
      if (AppendToBuffer(packet->data, size_t(packet->length))) {
        // The entry arrays double when full: three packets take them from 1 to 2 to 4.
        if (entries == fragmentation.fragmentation_offset.size())
          fragmentation.VerifyAndAllocateFragmentationHeader(uint16_t(2 * entries));
        fragmentation.fragmentation_offset[entries] = uint32_t(offset);
        fragmentation.fragmentation_length[entries] = uint32_t(packet->length);
        fragmentation.fragmentation_pl_type[entries] = 0;
        fragmentation.fragmentation_time_diff[entries] = 0;
        entries++;
        // Only an IDR picture can be decoded without the pictures before it.
        if (packet->content == kPacketSlice && IsIdr(packet->nal_unit_type)) encoded_image_.frame_type = kKeyFrame;
      } else {
        // Without the whole frame nothing is worth sending.
        complete = false;
      }
    }
    // Packets are freed here whether they were copied or skipped.
    hevc_enc_free_packet(encoder_, packet);
  }
  // Doubling can leave spare entries, so the count is cut to those filled: 3 of 4 after three
  // packets.
  fragmentation.fragmentation_vector_size = entries;
  if (!complete || encoded_image_.length == 0) return;

  TRACE_COUNTER1("webrtc", "EncodedFrameSize", encoded_image_.length);
  encoded_image_.timestamp = input_image.timestamp();
  encoded_image_.capture_time_ms = input_image.render_time_ms();
  encoded_image_.encoded_width = codec_.width;
  encoded_image_.encoded_height = codec_.height;
  CodecSpecificInfo info{};
  info.codec_type = VideoCodecTypeH265;
  info.codec_specific.H265 = H265CodecSpecificInfo{-1, false, false, 0};
  // The image points into this object's buffer, which the next frame overwrites, and the
  // fragmentation header is a local. A receiver that needs either later must copy it.
  encoded_complete_callback_->Encoded(encoded_image_, &info, &fragmentation);
}

// The pointer is not owned. Null is accepted, and Encode then refuses frames.
int32_t H265EncoderImpl::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  encoded_complete_callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H265EncoderImpl::Release() {
  FreeBuffer();
  if (encoder_) hevc_enc_free(encoder_);
  encoder_ = nullptr;
  inited_ = false;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H265EncoderImpl::SetChannelParameters(uint32_t packet_loss, int rtt) { return WEBRTC_VIDEO_CODEC_OK; }

// Only the frame rate is stored; the bit rate is ignored.
int32_t H265EncoderImpl::SetRates(uint32_t new_bitrate_kbit, uint32_t frame_rate) {
  if (!inited_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (frame_rate < 1) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // Quality comes from the constant QP alone: rates reach no encoder.
  codec_.max_framerate = uint8_t(frame_rate);
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H265EncoderImpl::SetPeriodicKeyFrames(bool enable) { return WEBRTC_VIDEO_CODEC_ERROR; }

int32_t H265EncoderImpl::CodecConfigParameters(uint8_t* buffer, int32_t size) { return WEBRTC_VIDEO_CODEC_ERROR; }

// Frees the planes that hevc_picture_copy_plane gave the picture in Encode.
void H265EncoderImpl::ReleaseImage(encoder_context* encoder, picture* pic) {
  for (int plane = 0; plane < kNumOfPlanes; plane++) hevc_picture_free_plane(pic, plane);
}

}  // namespace webrtc
