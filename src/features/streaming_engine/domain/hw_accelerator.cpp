#include "features/streaming_engine/domain/hw_accelerator.h"

using namespace Qt::StringLiterals;

namespace lumivane {

QString hwAcceleratorName(HwAccelerator accelerator)
{
    switch (accelerator) {
    case HwAccelerator::videoToolbox:
        return u"videoToolbox"_s;
    case HwAccelerator::mediaCodec:
        return u"mediaCodec"_s;
    case HwAccelerator::nvenc:
        return u"nvenc"_s;
    case HwAccelerator::qsv:
        return u"qsv"_s;
    case HwAccelerator::amf:
        return u"amf"_s;
    case HwAccelerator::mediaFoundation:
        return u"mediaFoundation"_s;
    case HwAccelerator::vaapi:
        return u"vaapi"_s;
    case HwAccelerator::openH264:
        return u"openH264"_s;
    case HwAccelerator::softwareFallback:
        return u"softwareFallback"_s;
    }
    return u"openH264"_s;
}

QString hwAcceleratorEncoderName(HwAccelerator accelerator)
{
    switch (accelerator) {
    case HwAccelerator::videoToolbox:
        return u"h264_videotoolbox"_s;
    case HwAccelerator::mediaCodec:
        return u"h264_mediacodec"_s;
    case HwAccelerator::nvenc:
        return u"h264_nvenc"_s;
    case HwAccelerator::qsv:
        return u"h264_qsv"_s;
    case HwAccelerator::amf:
        return u"h264_amf"_s;
    case HwAccelerator::mediaFoundation:
        return u"h264_mf"_s;
    case HwAccelerator::vaapi:
        return u"h264_vaapi"_s;
    case HwAccelerator::openH264:
        return u"libopenh264"_s;
    case HwAccelerator::softwareFallback:
        return u"libx264"_s;
    }
    return u"libopenh264"_s;
}

QString hwAcceleratorDisplayName(HwAccelerator accelerator)
{
    switch (accelerator) {
    case HwAccelerator::videoToolbox:
        return u"VideoToolbox (Apple)"_s;
    case HwAccelerator::mediaCodec:
        return u"MediaCodec (Android)"_s;
    case HwAccelerator::nvenc:
        return u"NVENC (NVIDIA)"_s;
    case HwAccelerator::qsv:
        return u"QuickSync (Intel)"_s;
    case HwAccelerator::amf:
        return u"AMF (AMD)"_s;
    case HwAccelerator::mediaFoundation:
        return u"Media Foundation (Windows)"_s;
    case HwAccelerator::vaapi:
        return u"VAAPI (Linux)"_s;
    case HwAccelerator::openH264:
        return u"OpenH264 (BSD)"_s;
    case HwAccelerator::softwareFallback:
        return u"CPU dev (libx264 — GPL)"_s;
    }
    return u"OpenH264 (BSD)"_s;
}

QStringList hwAcceleratorEncoderOptions(HwAccelerator accelerator)
{
    switch (accelerator) {
    case HwAccelerator::videoToolbox:
        return { u"-b:v"_s, u"5000k"_s, u"-allow_sw"_s, u"1"_s };
    case HwAccelerator::mediaCodec:
        return { u"-b:v"_s, u"5000k"_s, u"-g"_s, u"60"_s };
    case HwAccelerator::nvenc:
        return { u"-preset"_s, u"p4"_s, u"-b:v"_s, u"5000k"_s };
    case HwAccelerator::qsv:
    case HwAccelerator::amf:
    case HwAccelerator::mediaFoundation:
    case HwAccelerator::vaapi:
    case HwAccelerator::openH264:
        return { u"-b:v"_s, u"5000k"_s };
    case HwAccelerator::softwareFallback:
        return { u"-preset"_s, u"veryfast"_s, u"-crf"_s, u"22"_s };
    }
    return { u"-b:v"_s, u"5000k"_s };
}

} // namespace lumivane
