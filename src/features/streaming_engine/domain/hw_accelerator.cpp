#include "features/streaming_engine/domain/hw_accelerator.h"

#include <cstddef>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// Everything the program knows of an encoder, one row per member, in the enumeration's order.
struct EncoderTraits
{
    HwAccelerator accelerator;
    const char16_t* name;
    const char16_t* encoder;
    const char16_t* displayName;
    // Space-separated, placed after "-pix_fmt yuv420p".
    const char16_t* options;
    // The option that makes a forced keyframe an IDR frame, at which a segment can start;
    // none for the encoders that make every forced keyframe an IDR frame by themselves.
    const char16_t* forcedIdrOption;
};

constexpr std::array<EncoderTraits, allHwAccelerators.size()> encoderTraits { {
    { HwAccelerator::videoToolbox, u"videoToolbox", u"h264_videotoolbox", u"VideoToolbox (Apple)",
        u"-b:v 5000k -allow_sw 1", nullptr },
    { HwAccelerator::mediaCodec, u"mediaCodec", u"h264_mediacodec", u"MediaCodec (Android)",
        u"-b:v 5000k -g 60", nullptr },
    { HwAccelerator::nvenc, u"nvenc", u"h264_nvenc", u"NVENC (NVIDIA)", u"-preset p4 -b:v 5000k",
        u"-forced-idr" },
    { HwAccelerator::qsv, u"qsv", u"h264_qsv", u"QuickSync (Intel)", u"-b:v 5000k",
        u"-forced_idr" },
    { HwAccelerator::amf, u"amf", u"h264_amf", u"AMF (AMD)", u"-b:v 5000k", nullptr },
    { HwAccelerator::mediaFoundation, u"mediaFoundation", u"h264_mf", u"Media Foundation (Windows)",
        u"-b:v 5000k", nullptr },
    { HwAccelerator::vaapi, u"vaapi", u"h264_vaapi", u"VAAPI (Linux)", u"-b:v 5000k", nullptr },
    { HwAccelerator::openH264, u"openH264", u"libopenh264", u"OpenH264 (BSD)", u"-b:v 5000k",
        nullptr },
    { HwAccelerator::softwareFallback, u"softwareFallback", u"libx264", u"CPU dev (libx264 — GPL)",
        u"-preset veryfast -crf 22", u"-forced-idr" },
} };

// A member without its row, or rows out of order, does not build.
constexpr bool rowsFollowTheEnumeration()
{
    for (std::size_t i = 0; i < allHwAccelerators.size(); ++i) {
        if (encoderTraits[i].accelerator != allHwAccelerators[i]
            || static_cast<std::size_t>(allHwAccelerators[i]) != i)
            return false;
    }
    return true;
}
static_assert(rowsFollowTheEnumeration(), "one encoder row per HwAccelerator, in order");

const EncoderTraits& traitsOf(HwAccelerator accelerator)
{
    const auto index = static_cast<std::size_t>(accelerator);
    // A value outside the enumeration reads as the default encoder, OpenH264.
    return index < encoderTraits.size()
        ? encoderTraits[index]
        : encoderTraits[static_cast<std::size_t>(HwAccelerator::openH264)];
}
} // namespace

QString hwAcceleratorName(HwAccelerator accelerator)
{
    return QString::fromUtf16(traitsOf(accelerator).name);
}

QString hwAcceleratorEncoderName(HwAccelerator accelerator)
{
    return QString::fromUtf16(traitsOf(accelerator).encoder);
}

QString hwAcceleratorDisplayName(HwAccelerator accelerator)
{
    return QString::fromUtf16(traitsOf(accelerator).displayName);
}

QStringList hwAcceleratorEncoderOptions(HwAccelerator accelerator)
{
    return QString::fromUtf16(traitsOf(accelerator).options).split(u' ');
}

QStringList hwAcceleratorForcedIdrOptions(HwAccelerator accelerator)
{
    const char16_t* option = traitsOf(accelerator).forcedIdrOption;
    if (!option)
        return {};
    return { QString::fromUtf16(option), u"1"_s };
}

} // namespace lumivane
