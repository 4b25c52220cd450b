// The real-time stack's H.265 decoder: the kit's video decoder interface over
// the codec library's decoder. 4:2:0 pictures are decoded straight into the
// kit's I420 frames through the library's allocation hooks.
#pragma once

#include "hevc/hevc.h"
#include "rtc/h265.h"
#include "rtc/kit/common_types.h"

namespace webrtc {

class H265DecoderImpl : public H265Decoder {
 public:
  H265DecoderImpl();
  ~H265DecoderImpl() override;

  int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) override;
  int32_t Decode(const EncodedImage& input_image, bool missing_frames, const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;
  int32_t SetCodecConfigParameters(const uint8_t* buffer, int32_t size) override;
  VideoDecoder* Copy() override;

  // The allocation hooks of the decoder (reached through plain-function thunks).
  virtual int AllocateImage(decoder_context* decoder, const picture_spec* spec, picture* pic);
  virtual void ReleaseImage(decoder_context* decoder, picture* pic);

 private:
  // Pushes the frame's NAL units; false when the decoder refused them.
  bool PushInput(const EncodedImage& input_image, const RTPFragmentationHeader* fragmentation);
  // Runs the decoder over the frame just pushed and shows what it gives out.
  int32_t DecodePushedFrame(uint32_t timestamp);
  int ReturnFrame(const picture* pic, uint32_t timestamp);

  I420VideoFrame decoded_image_;
  DecodedImageCallback* decode_complete_callback_ = nullptr;
  bool inited_ = false;
  decoder_context* decoder_ = nullptr;
  VideoCodec codec_{};
  bool key_frame_required_ = true;
};

}  // namespace webrtc
