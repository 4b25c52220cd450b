#include "rtc/codec_database.h"

#include <cstring>

#include "rtc/h265.h"
#include "rtc/kit/logging.h"

namespace webrtc {

namespace {

constexpr int kNumberOfCodecs = 4;
constexpr unsigned int kDefaultStartBitrateKbps = 300;
constexpr unsigned int kDefaultMinBitrateKbps = 30;
constexpr unsigned int kDefaultMaxQp = 56;

void FillCodec(VideoCodec* settings, const char* name, VideoCodecType type, uint8_t payload_type) {
  std::memset(settings, 0, sizeof *settings);
  std::strncpy(settings->pl_name, name, kPayloadNameSize - 1);
  settings->codec_type = type;
  settings->pl_type = payload_type;
}

// The kit's codecs: CIF at 30 frames a second from the kit's default rates.
void FillKitCodec(VideoCodec* settings, const char* name, VideoCodecType type, uint8_t payload_type,
                  unsigned int qp_max) {
  FillCodec(settings, name, type, payload_type);
  settings->start_bitrate = kDefaultStartBitrateKbps;
  settings->min_bitrate = kDefaultMinBitrateKbps;
  settings->max_framerate = 30;
  settings->width = 352;
  settings->height = 288;
  settings->qp_max = qp_max;
}

}  // namespace

int CodecDatabase::NumberOfCodecs() { return kNumberOfCodecs; }

bool CodecDatabase::CodecByIndex(int list_id, VideoCodec* settings) {
  if (!settings || list_id < 0 || list_id >= kNumberOfCodecs) return false;
  switch (list_id) {
    case 0:
      FillKitCodec(settings, "VP8", kVideoCodecVP8, 100, kDefaultMaxQp);
      break;
    case 1:
      FillKitCodec(settings, "H264", kVideoCodecH264, 127, kDefaultMaxQp);
      break;
    case 2:
      // Raw frames have no quantiser.
      FillKitCodec(settings, "I420", kVideoCodecI420, 124, 0);
      break;
    case 3:
      FillCodec(settings, "H265", VideoCodecTypeH265, H265PayloadType);
      settings->width = 352;
      settings->height = 288;
      settings->start_bitrate = 100;
      settings->max_bitrate = 0;
      settings->min_bitrate = 30;
      settings->target_bitrate = 0;
      settings->max_framerate = 30;
      settings->number_of_simulcast_streams = 0;
      settings->qp_max = 0;
      break;
  }
  return true;
}

bool CodecDatabase::CodecByType(VideoCodecType codec_type, VideoCodec* settings) {
  for (int i = 0; i < kNumberOfCodecs; i++)
    if (CodecByIndex(i, settings) && settings->codec_type == codec_type) return true;
  return false;
}

std::unique_ptr<VideoDecoder> CodecDatabase::CreateDecoderForType(VideoCodecType type) {
  switch (type) {
    case VideoCodecTypeH265:
      return std::unique_ptr<VideoDecoder>(H265Decoder::Create());
    default:
      // VP8 and I420 are the kit's decoders, which the stand-in does not have.
      LOG(LS_WARNING) << "No internal decoder of this type exists.";
      return nullptr;
  }
}

std::unique_ptr<VideoEncoder> CodecDatabase::CreateEncoderForType(VideoCodecType type) {
  switch (type) {
    case VideoCodecTypeH265:
      return std::unique_ptr<VideoEncoder>(H265Encoder::Create());
    default:
      // VP8 and I420 are the kit's encoders, which the stand-in does not have.
      LOG(LS_WARNING) << "No internal encoder of this type exists.";
      return nullptr;
  }
}

bool CodecDatabase::NeedsEncoderReset(const VideoCodec& new_send_codec) const {
  if (!encoder_) return true;
  const VideoCodec& current = send_codec_;
  if (new_send_codec.codec_type != current.codec_type ||
      std::strncmp(new_send_codec.pl_name, current.pl_name, kPayloadNameSize) != 0 ||
      new_send_codec.pl_type != current.pl_type || new_send_codec.width != current.width ||
      new_send_codec.height != current.height || new_send_codec.max_bitrate != current.max_bitrate ||
      new_send_codec.min_bitrate != current.min_bitrate || new_send_codec.qp_max != current.qp_max ||
      new_send_codec.number_of_simulcast_streams != current.number_of_simulcast_streams ||
      new_send_codec.mode != current.mode || new_send_codec.extra_options != current.extra_options)
    return true;
  switch (new_send_codec.codec_type) {
    case kVideoCodecVP8:
      if (std::memcmp(&new_send_codec.codec_specific.VP8, &current.codec_specific.VP8,
                      sizeof new_send_codec.codec_specific.VP8) != 0)
        return true;
      break;
    case kVideoCodecH264:
      if (std::memcmp(&new_send_codec.codec_specific.H264, &current.codec_specific.H264,
                      sizeof new_send_codec.codec_specific.H264) != 0)
        return true;
      break;
    case VideoCodecTypeH265:
      if (new_send_codec.codec_specific.H265.reserved != current.codec_specific.H265.reserved) return true;
      break;
    case kVideoCodecGeneric:
    case kVideoCodecI420:
    case kVideoCodecRED:
    case kVideoCodecULPFEC:
      break;
    default:
      return true;
  }
  for (int i = 0; i < new_send_codec.number_of_simulcast_streams && i < kMaxSimulcastStreams; i++)
    if (std::memcmp(&new_send_codec.simulcast_stream[i], &current.simulcast_stream[i],
                    sizeof(SimulcastStream)) != 0)
      return true;
  return false;
}

int32_t CodecDatabase::SetSendCodec(const VideoCodec& send_codec, int number_of_cores, uint32_t max_payload_size,
                                    EncodedImageCallback* callback) {
  if (!NeedsEncoderReset(send_codec)) {
    send_codec_ = send_codec;
    return encoder_->SetRates(send_codec.start_bitrate, send_codec.max_framerate);
  }
  encoder_.reset();
  std::unique_ptr<VideoEncoder> encoder = CreateEncoderForType(send_codec.codec_type);
  if (!encoder) return WEBRTC_VIDEO_CODEC_ERROR;
  encoder->RegisterEncodeCompleteCallback(callback);
  const int32_t result = encoder->InitEncode(&send_codec, number_of_cores, max_payload_size);
  if (result < 0) return result;
  encoder_ = std::move(encoder);
  send_codec_ = send_codec;
  return WEBRTC_VIDEO_CODEC_OK;
}

void CodecDatabase::RegisterReceiveCodec(const VideoCodec& receive_codec, int number_of_cores) {
  receive_codecs_[receive_codec.pl_type] = ReceiveCodec{receive_codec, number_of_cores};
}

VideoDecoder* CodecDatabase::DecoderForPayloadType(uint8_t payload_type, DecodedImageCallback* callback) {
  if (decoder_ && decoder_payload_type_ == payload_type) return decoder_.get();
  decoder_.reset();
  const auto codec = receive_codecs_.find(payload_type);
  if (codec == receive_codecs_.end()) return nullptr;
  std::unique_ptr<VideoDecoder> decoder = CreateDecoderForType(codec->second.settings.codec_type);
  if (!decoder) return nullptr;
  decoder->RegisterDecodeCompleteCallback(callback);
  if (decoder->InitDecode(&codec->second.settings, codec->second.number_of_cores) < 0) return nullptr;
  decoder_ = std::move(decoder);
  decoder_payload_type_ = payload_type;
  return decoder_.get();
}

}  // namespace webrtc
