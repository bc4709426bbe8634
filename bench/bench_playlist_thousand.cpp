// A thousand files added at once: the time until every one is probed and its row shows what
// the probe found, against `xargs -P<cores> ffprobe` with the same arguments on the same
// files, the two alternating round by round. Meanwhile a 10 ms timer on the event loop
// measures how late the loop answers (what a window on that loop would feel), and the
// playlist file is counted as it is written.
//
// Usage: bench_playlist_thousand [files] [rounds]   (default 1000 files, 3 rounds)

#include "bench_support.h"

#include "core/network/local_ip_resolver.h"
#include "features/media_server/application/local_http_server.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/data/playlist_repository.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/data/ffprobe_parser.h"
#include "ui/views/playlist_rows_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

QString spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? QString()
                          : u"%1-%2"_s.arg(values.front(), 0, 'f', 0).arg(values.back(), 0, 'f', 0);
}

// The peer: every file through ffprobe, as many at once as there are cores.
double xargsMs(const QStringList& files)
{
    QStringList arguments { u"-0"_s, u"-n1"_s,
        u"-P%1"_s.arg(std::max(1, QThread::idealThreadCount())), u"ffprobe"_s };
    QStringList probeArguments = FfprobeParser::ffprobeArguments(u"x"_s);
    probeArguments.removeLast(); // xargs puts the path last
    arguments += probeArguments;
    QProcess xargs;
    xargs.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    xargs.start(u"xargs"_s, arguments);
    xargs.waitForStarted();
    for (const QString& file : files) {
        xargs.write(QFile::encodeName(file));
        xargs.write("\0", 1);
    }
    xargs.closeWriteChannel();
    xargs.waitForFinished(600000);
    return clock.nsecsElapsed() / 1e6;
}

struct Figures
{
    double ms = 0;
    double worstLatenessMs = 0;
    double p99LatenessMs = 0;
    int writes = 0;
};

// The program: a fresh playlist, the files added in one call (as a drop or the picker does),
// the rows kept as the panel keeps them; done when every row shows a duration.
Figures lumivaneRun(const QStringList& files, const QString& support)
{
    LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
    LocalHttpServer server(&resolver, quint16(0));
    PlaylistRepository repository(support);
    DesktopFfmpegBackend backend;
    auto notifier = std::make_unique<PlaylistNotifier>(repository, server, backend);
    PlaylistRowsModel rows;
    QObject::connect(notifier.get(), &NotifierBase::changed, &rows, [&] {
        rows.update(notifier->state().items, notifier->state().activeItemId, std::nullopt);
    });
    while (!notifier->isRestoreCompleted())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

    QFileSystemWatcher watcher({ support });
    Figures figures;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] { ++figures.writes; });

    std::vector<double> lateness;
    QElapsedTimer tickClock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        lateness.push_back(std::max(0.0, tickClock.nsecsElapsed() / 1e6 - 10.0));
        tickClock.restart();
    });

    QElapsedTimer clock;
    clock.start();
    tickClock.start();
    ticker.start(10);
    QCoro::Task<int> adding = notifier->addFilesFromPaths(files);
    const auto allProbed = [&] {
        if (int(rows.rows().size()) != files.size())
            return false;
        return std::all_of(rows.rows().begin(), rows.rows().end(),
            [](const PlaylistRowsModel::Row& row) { return row.duration.has_value(); });
    };
    while (!allProbed() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    figures.ms = clock.nsecsElapsed() / 1e6;
    ticker.stop();
    notifier.reset(); // the orderly exit writes what is pending
    QCoreApplication::processEvents();

    std::sort(lateness.begin(), lateness.end());
    if (!lateness.empty()) {
        figures.worstLatenessMs = lateness.back();
        figures.p99LatenessMs = lateness[std::min(lateness.size() - 1, lateness.size() * 99 / 100)];
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"lumivane.*.info=false\nlumivane.*.debug=false"_s);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;

    QTemporaryDir scratch;
    const QString clip = QDir(scratch.path()).filePath(u"clip.mkv"_s);
    const QStringList clipArguments { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s,
        u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x180:rate=25"_s, u"-f"_s, u"lavfi"_s,
        u"-i"_s, u"sine=frequency=440:sample_rate=48000"_s, u"-t"_s, u"1"_s, u"-c:v"_s,
        u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-c:a"_s, u"aac"_s, u"-shortest"_s, clip };
    if (!bench::runFfmpeg(clipArguments)) {
        std::fprintf(stderr, "clip generation failed (is ffmpeg installed?)\n");
        return 1;
    }
    const QString media = QDir(scratch.path()).filePath(u"media"_s);
    QDir().mkpath(media);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString file = QDir(media).filePath(u"clip%1.mkv"_s.arg(i, 4, 10, QChar(u'0')));
        QFile::copy(clip, file);
        files << file;
    }

    std::printf("%d one-second 320x180 H.264+AAC clips, %d rounds, %d cores\n", count, rounds,
        QThread::idealThreadCount());
    std::printf("%5s %12s %14s %16s %15s %8s\n", "round", "xargs (ms)", "lumivane (ms)",
        "worst late (ms)", "p99 late (ms)", "writes");
    std::vector<double> peer;
    std::vector<double> ours;
    std::vector<double> worst;
    for (int round = 0; round < rounds; ++round) {
        peer.push_back(xargsMs(files));
        const QString support = QDir(scratch.path()).filePath(u"support_%1"_s.arg(round));
        QDir().mkpath(support);
        const Figures figures = lumivaneRun(files, support);
        ours.push_back(figures.ms);
        worst.push_back(figures.worstLatenessMs);
        std::printf("%5d %12.0f %14.0f %16.1f %15.1f %8d\n", round + 1, peer.back(), figures.ms,
            figures.worstLatenessMs, figures.p99LatenessMs, figures.writes);
        std::fflush(stdout);
    }
    std::printf("median: xargs %.0f ms (%s), lumivane %.0f ms (%s), ratio %.2f; worst lateness "
                "median %.1f ms (%s)\n",
        median(peer), qPrintable(spread(peer)), median(ours), qPrintable(spread(ours)),
        median(ours) / median(peer), median(worst), qPrintable(spread(worst)));
    return 0;
}
