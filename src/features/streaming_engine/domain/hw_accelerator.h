#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace lumivane {

// The H.264 encoder a transcode uses. Each member carries the FFmpeg encoder name, a display
// name for log lines, the encoder options placed after "-pix_fmt yuv420p" and its forced-IDR
// option (one table in hw_accelerator.cpp).
enum class HwAccelerator {
    videoToolbox,
    mediaCodec,
    nvenc,
    qsv,
    amf,
    mediaFoundation,
    vaapi,
    openH264,
    softwareFallback,
};

inline constexpr std::array<HwAccelerator, 9> allHwAccelerators {
    HwAccelerator::videoToolbox,
    HwAccelerator::mediaCodec,
    HwAccelerator::nvenc,
    HwAccelerator::qsv,
    HwAccelerator::amf,
    HwAccelerator::mediaFoundation,
    HwAccelerator::vaapi,
    HwAccelerator::openH264,
    HwAccelerator::softwareFallback,
};

// The member name ("nvenc", "softwareFallback"…).
QString hwAcceleratorName(HwAccelerator accelerator);
// FFmpeg's encoder name ("h264_nvenc", "libx264"…).
QString hwAcceleratorEncoderName(HwAccelerator accelerator);
// Name shown in log lines ("NVENC (NVIDIA)"…).
QString hwAcceleratorDisplayName(HwAccelerator accelerator);
// Encoder options, e.g. {"-preset", "p4", "-b:v", "5000k"} for nvenc.
QStringList hwAcceleratorEncoderOptions(HwAccelerator accelerator);
// What makes the encoder turn a forced keyframe into an IDR frame ({"-forced-idr", "1"} for
// nvenc and libx264, {"-forced_idr", "1"} for QuickSync); nothing for the encoders that do so
// by themselves (VAAPI, AMF, Media Foundation, OpenH264, VideoToolbox).
QStringList hwAcceleratorForcedIdrOptions(HwAccelerator accelerator);

} // namespace lumivane
