// Time from startHlsSession to the returned playlist URL, against the time plain ffmpeg with
// the same arguments needs to list its first segment, for a remux and a transcode of a 1080p
// clip, the two alternating run by run. The plans are those of a probed item, so the manager
// starts FFmpeg without probing again, and its wait wakes on the playlist's change.
//
// Usage: bench_hls_first_segment [runs]   (default 3 runs per case; prints medians)

#include "bench_support.h"

#include "core/network/local_ip_resolver.h"
#include "core/storage/temp_storage_manager.h"
#include "features/media_server/application/local_http_server.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/data/ffmpeg_arguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {

bool playlistListsASegment(const QString& directory)
{
    QFile playlist(QDir(directory).filePath(u"index.m3u8"_s));
    return playlist.open(QIODevice::ReadOnly) && playlist.readAll().contains(".ts");
}

// Plain ffmpeg: milliseconds from start until the playlist lists a segment (polled every 5 ms).
double plainFfmpegMs(const QStringList& arguments, const QString& directory)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStandardPaths::findExecutable(u"ffmpeg"_s), arguments);
    double elapsed = -1;
    while (clock.elapsed() < 60000) {
        if (playlistListsASegment(directory)) {
            elapsed = clock.nsecsElapsed() / 1e6;
            break;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForFinished(5);
    }
    process.kill();
    process.waitForFinished(5000);
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"lumivane.*.info=false\nlumivane.*.debug=false"_s);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;

    QTemporaryDir scratch;
    const QString clip = QDir(scratch.path()).filePath(u"clip_1080p.mkv"_s);
    const QStringList clipArguments { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s,
        u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=1920x1080:rate=30"_s, u"-f"_s, u"lavfi"_s,
        u"-i"_s, u"sine=frequency=440:sample_rate=48000"_s, u"-t"_s, u"12"_s, u"-c:v"_s,
        u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-g"_s, u"60"_s, u"-c:a"_s, u"aac"_s,
        u"-shortest"_s, clip };
    if (!bench::runFfmpeg(clipArguments)) {
        std::fprintf(stderr, "clip generation failed (is ffmpeg installed?)\n");
        return 1;
    }

    LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
    LocalHttpServer server(&resolver, 0);
    if (!bench::run(server.start()).isRunning) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    TempStorageManager storage(scratch.path());
    DesktopFfmpegBackend backend;
    HlsPipelineManager manager(backend, server, storage);
    const HwAccelerator encoder = bench::run(backend.detectHardwareAccelerator());

    // As the playlist hands them over: decided from the item's probe, which found the video.
    StreamingPlan remux;
    remux.hasVideoStream = true;
    remux.mode = StreamingMode::remux;
    remux.copyVideo = true;
    remux.copyAudio = true;
    StreamingPlan transcode;
    transcode.hasVideoStream = true;
    transcode.mode = StreamingMode::transcode;
    transcode.copyVideo = false;
    transcode.copyAudio = false;
    transcode.hwAccelerator = encoder;

    struct Case
    {
        const char* name;
        StreamingPlan plan;
    };
    const Case cases[] = { { "remux (copy)", remux }, { "transcode", transcode } };

    std::printf("1080p 30 fps H.264+AAC clip, %d runs per case, encoder %s\n", runs,
        qPrintable(hwAcceleratorDisplayName(encoder)));
    std::printf(
        "%-14s %22s %22s %8s\n", "case", "ffmpeg ms (min-max)", "manager ms (min-max)", "ratio");
    for (const Case& c : cases) {
        std::vector<double> plain;
        std::vector<double> managed;
        for (int i = 0; i < runs; ++i) {
            const QString directory = QDir(scratch.path()).filePath(u"plain_%1"_s.arg(i));
            QDir(directory).removeRecursively();
            QDir().mkpath(directory);
            plain.push_back(plainFfmpegMs(
                FfmpegArguments::hls(clip, directory, c.plan, std::nullopt), directory));
            QDir(directory).removeRecursively();

            bench::run(manager.stopAndPurge());
            QElapsedTimer clock;
            clock.start();
            bench::run(manager.startHlsSession(clip, c.plan));
            managed.push_back(clock.nsecsElapsed() / 1e6);
            bench::run(manager.stopAndPurge());
        }
        const double p = median(plain);
        const double m = median(managed);
        const auto [plainMin, plainMax] = std::minmax_element(plain.begin(), plain.end());
        const auto [managedMin, managedMax] = std::minmax_element(managed.begin(), managed.end());
        std::printf("%-14s %8.0f (%4.0f-%5.0f) %8.0f (%4.0f-%5.0f) %8.2f\n", c.name, p, *plainMin,
            *plainMax, m, *managedMin, *managedMax, p > 0 ? m / p : 0.0);
    }
    bench::run(server.stop());
    return 0;
}
