#include "features/streaming_engine/data/ffmpeg_arguments.h"

#include "features/streaming_engine/data/media_tool_arguments.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// Milliseconds as FFmpeg's seconds ("61.500").
QString seekSeconds(qint64 milliseconds)
{
    return u"%1.%2"_s.arg(milliseconds / 1000).arg(milliseconds % 1000, 3, 10, QLatin1Char('0'));
}
} // namespace

QStringList FfmpegArguments::keyframes(HwAccelerator accelerator)
{
    return QStringList { u"-force_key_frames"_s, u"expr:gte(t,n_forced*%1)"_s.arg(segmentSeconds) }
    + hwAcceleratorForcedIdrOptions(accelerator);
}

QString FfmpegArguments::escapeFilterPath(const QString& path)
{
    // First for the filter's option parser, where ':' separates options and an apostrophe quotes...
    QString option = path;
    option.replace(u"\\"_s, u"\\\\"_s);
    option.replace(u":"_s, u"\\:"_s);
    option.replace(u"'"_s, u"\\'"_s);
    // ...then for the filter-graph parser, which unescapes the whole argument text once before
    // the filter sees it and would otherwise also split it at ',', ';' and brackets.
    QString graph;
    graph.reserve(option.size() * 2);
    for (const QChar c : option) {
        if (c == u'\\' || c == u'\'' || c == u'[' || c == u']' || c == u',' || c == u';')
            graph += u'\\';
        graph += c;
    }
    return graph;
}

QStringList FfmpegArguments::baseMedia(const QString& inputPath, const StreamingPlan& plan,
    const std::optional<QString>& burnInSubtitlePath, std::chrono::microseconds inputStart)
{
    QStringList args { u"-hide_banner"_s, u"-loglevel"_s, u"warning"_s, u"-y"_s };
    // An input seek: FFmpeg jumps in the file's index instead of reading up to the position. A
    // re-encode starts exactly there; a copied picture at the keyframe before it. A run of a
    // whole-length HLS session gives its own start (to the microsecond: a keyframe's time), a
    // live stream starts at the plan's.
    const qint64 startMs
        = plan.startPosition ? std::max<qint64>(plan.startPosition->count(), 0) : 0;
    const bool runStart = inputStart > std::chrono::microseconds::zero();
    const QString startText = runStart ? secondsText(inputStart) : seekSeconds(startMs);
    const bool seeks = runStart || startMs > 0;
    if (seeks)
        args << u"-ss"_s << startText;
    args << u"-i"_s << inputPath << u"-map"_s << u"0:v:0"_s << u"-map"_s;
    args << (plan.audioStreamIndex ? u"0:%1"_s.arg(*plan.audioStreamIndex) : u"0:a:0?"_s);
    args << u"-sn"_s;
    if (plan.copyVideo) {
        args << u"-c:v"_s << u"copy"_s;
    } else {
        args << u"-c:v"_s << hwAcceleratorEncoderName(plan.hwAccelerator) << u"-pix_fmt"_s
             << u"yuv420p"_s << hwAcceleratorEncoderOptions(plan.hwAccelerator)
             << keyframes(plan.hwAccelerator);
        // A receiver model that decodes no larger picture gets one scaled to fit its box,
        // keeping the aspect ratio (and even sizes, which 4:2:0 needs); never scaled up.
        QStringList filters { plan.maxWidth && plan.maxHeight
                ? u"scale=w=min(iw\\,%1):h=min(ih\\,%2):force_original_aspect_ratio=decrease:"
                  "force_divisible_by=2"_s.arg(*plan.maxWidth)
                      .arg(*plan.maxHeight)
                : u"scale=trunc(iw/2)*2:trunc(ih/2)*2"_s };
        const std::optional<QString> subtitle
            = burnInSubtitlePath ? burnInSubtitlePath : plan.burnInSubtitlePath;
        if (subtitle) {
            // After an input seek the frames count from zero: the subtitles are drawn on the
            // file's own clock, then the stream goes back to its own.
            if (seeks)
                filters << u"setpts=PTS+%1/TB"_s.arg(startText);
            filters << u"subtitles=filename="_s + escapeFilterPath(*subtitle);
            if (seeks)
                filters << u"setpts=PTS-%1/TB"_s.arg(startText);
        }
        args << u"-vf"_s << filters.join(u',');
    }
    if (plan.copyAudio)
        args << u"-c:a"_s << u"copy"_s;
    else
        args << u"-c:a"_s << u"aac"_s << u"-b:a"_s << u"192k"_s << u"-ac"_s << u"2"_s << u"-ar"_s
             << u"48000"_s;
    return args;
}

QStringList FfmpegArguments::hls(const QString& inputPath, const QString& outputDirectory,
    const StreamingPlan& plan, const std::optional<QString>& burnInSubtitlePath)
{
    QStringList args = baseMedia(inputPath, plan, burnInSubtitlePath);
    args << u"-f"_s << u"hls"_s << u"-hls_time"_s << QString::number(segmentSeconds)
         << u"-hls_list_size"_s << u"0"_s << u"-hls_playlist_type"_s << u"event"_s
         << u"-hls_flags"_s << u"independent_segments"_s << u"-hls_segment_filename"_s
         << outputDirectory + u"/seg_%05d.ts"_s
         << positionalPathArgument(outputDirectory + u"/index.m3u8"_s);
    return args;
}

QStringList FfmpegArguments::hlsSegments(const QString& inputPath, const QString& outputDirectory,
    const StreamingPlan& plan, const std::optional<QString>& burnInSubtitlePath,
    const HlsSegmentRun& run)
{
    QStringList args = baseMedia(inputPath, plan, burnInSubtitlePath, run.start);
    // Every run's output is shifted by the same amount past its start, so that no run writes
    // a negative timestamp (the delay of B-frames, the encoder's audio priming): a muxer would
    // move such a run forward on its own, and only the first run of a session has them.
    const std::chrono::microseconds shift = run.start + hlsTimelineOffset;
    args << u"-output_ts_offset"_s << secondsText(shift);
    if (run.end)
        args << u"-t"_s << secondsText(*run.end - run.start);
    args << u"-f"_s << u"segment"_s << u"-segment_format"_s << u"mpegts"_s;
    if (!run.cuts.empty()) {
        QStringList cuts;
        cuts.reserve(qsizetype(run.cuts.size()));
        for (const std::chrono::microseconds cut : run.cuts)
            cuts << secondsText(cut + hlsTimelineOffset);
        // A keyframe a few milliseconds before a planned time is the planned one, off by the
        // rounding of its timestamp: frames are further apart than that.
        args << u"-segment_times"_s << cuts.join(u',') << u"-segment_time_delta"_s << u"0.004"_s;
    } else {
        // A run of one segment: without a time of its own the muxer would cut it every 2 s
        // and write the rest of it as the segments after.
        args << u"-segment_time"_s << u"86400"_s;
    }
    args << u"-segment_start_number"_s << QString::number(run.firstIndex) << u"-segment_list"_s
         << positionalPathArgument(outputDirectory + u'/' + QString::fromUtf16(segmentListName))
         << u"-segment_list_type"_s << u"csv"_s
         << positionalPathArgument(outputDirectory + u"/part_%05d.ts"_s);
    return args;
}

QStringList FfmpegArguments::liveTs(const QString& inputPath, const QString& ingestUrl,
    const StreamingPlan& plan, const std::optional<QString>& burnInSubtitlePath)
{
    QStringList args = baseMedia(inputPath, plan, burnInSubtitlePath);
    switch (plan.liveFormat) {
    case LiveStreamFormat::mpegTs:
        args << u"-f"_s << u"mpegts"_s << u"-mpegts_flags"_s << u"resend_headers"_s;
        break;
    case LiveStreamFormat::mpegTsTimestamped:
        // 192-byte packets, each with its 4-byte arrival timestamp: video/vnd.dlna.mpeg-tts.
        args << u"-f"_s << u"mpegts"_s << u"-mpegts_flags"_s << u"resend_headers"_s
             << u"-mpegts_m2ts_mode"_s << u"1"_s;
        break;
    case LiveStreamFormat::matroska:
        // No cues and no seeking back to fill in sizes: the output is a socket. Short
        // clusters let a renderer start without buffering seconds of picture.
        args << u"-f"_s << u"matroska"_s << u"-live"_s << u"1"_s << u"-cluster_time_limit"_s
             << u"1000"_s;
        break;
    }
    args << ingestUrl;
    return args;
}

QStringList FfmpegArguments::testEncode(HwAccelerator accelerator)
{
    QStringList args { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"color=size=256x144:rate=25:duration=1"_s, u"-c:v"_s,
        hwAcceleratorEncoderName(accelerator), u"-pix_fmt"_s, u"yuv420p"_s };
    args << hwAcceleratorEncoderOptions(accelerator) << keyframes(accelerator) << u"-f"_s
         << u"null"_s << u"-"_s;
    return args;
}

} // namespace lumivane
