// Seek latency on a real DLNA renderer, what a user waits for after letting go of the slider:
// from the session's seek to the renderer playing within 1 s of the target, for a film sent
// as it is (direct play: the renderer seeks in the file over byte ranges) and for the same
// film sent as the live MPEG-TS stream (the stream is made again from the target under a new
// URL), remuxed and re-encoded, in alternating rounds of the same run. Run inside the
// caster's network namespace by bench/dlna_seek.sh, which starts gmediarender in the other
// one and makes the files.
//
// The renderer is watched with SOAP calls of our own every 20 ms (GetPositionInfo,
// GetTransportInfo, GetMediaInfo), not through the session's reports. It is at the target
// when it reports PLAYING and
//   - direct play: a position within 1 s of the target;
//   - live stream: the new stream URL, which starts at the target (an input seek; the film
//     has a keyframe every second), and a position of that stream (below 3 s).
// gmediarender reports whole seconds: "pas" is when its position steps on at the target
// (proof that it plays), "début" one second before that step, but not before it first showed
// the target (when the playing began, to the renderer's resolution).
//
// Usage: bench_dlna_seek LOCAL_INTERFACE LOCAL_ADDRESS RENDERER_HOST RENDERER_PORT MP4 MKV
//        [rounds]   (default 5 rounds per case; prints every round, the medians and spreads)
//        LUMIVANE_BENCH_TRACE=1 prints every poll, LUMIVANE_BENCH_LOGS=1 the program's log.

#include "bench_support.h"

#include "core/network/local_ip_resolver.h"
#include "core/storage/temp_storage_manager.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/domain/cast_playback_status.h"
#include "features/media_server/application/local_http_server.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString avTransport = u"urn:schemas-upnp-org:service:AVTransport:1"_s;

// Runs the event loop for `ms`.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One SOAP call answered within 2 s, or an empty text.
QString soap(QNetworkAccessManager& client, const QString& controlUrl, const QString& action)
{
    const QByteArray body = "<?xml version=\"1.0\"?><s:Envelope "
                            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                            "<u:"
        + action.toUtf8() + " xmlns:u=\"" + avTransport.toUtf8()
        + "\"><InstanceID>0</InstanceID></u:" + action.toUtf8() + "></s:Body></s:Envelope>";
    QNetworkRequest request { QUrl(controlUrl) };
    request.setRawHeader("Content-Type", "text/xml; charset=\"utf-8\"");
    request.setRawHeader("SOAPACTION", '"' + (avTransport + u'#' + action).toUtf8() + '"');
    request.setTransferTimeout(2000);
    QNetworkReply* reply = client.post(request, body);
    QElapsedTimer waited;
    waited.start();
    while (!reply->isFinished() && waited.elapsed() < 3000)
        waitMs(5);
    const QString answer = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return answer;
}

QString element(const QString& xml, const QString& name)
{
    const QRegularExpression pattern(u"<(?:\\w+:)?%1>([^<]*)<"_s.arg(name));
    return pattern.match(xml).captured(1);
}

std::optional<double> seconds(const QString& clock)
{
    const QStringList parts = clock.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    return parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble();
}

struct RendererView
{
    QString state;
    std::optional<double> position;
    QString uri;
};

RendererView look(QNetworkAccessManager& client, const QString& controlUrl, bool withUri)
{
    RendererView view;
    view.position = seconds(element(soap(client, controlUrl, u"GetPositionInfo"_s), u"RelTime"_s));
    view.state
        = element(soap(client, controlUrl, u"GetTransportInfo"_s), u"CurrentTransportState"_s);
    if (withUri)
        view.uri = element(soap(client, controlUrl, u"GetMediaInfo"_s), u"CurrentURI"_s);
    return view;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Case
{
    const char* name;
    MediaItem item;
    bool live = false;
    // Sent as the compatibility re-encoding (H.264 + AAC) rather than remuxed.
    bool transcode = false;
    std::vector<double> latencies;
    std::vector<double> starts;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("LUMIVANE_BENCH_LOGS"))
        QLoggingCategory::setFilterRules(u"lumivane.*.info=false\nlumivane.*.debug=false"_s);
    if (argc < 7) {
        std::fprintf(stderr,
            "usage: bench_dlna_seek INTERFACE ADDRESS RENDERER_HOST RENDERER_PORT MP4 MKV "
            "[rounds]\n");
        return 2;
    }
    const QString interfaceName = QString::fromLocal8Bit(argv[1]);
    const QString address = QString::fromLocal8Bit(argv[2]);
    const QString rendererHost = QString::fromLocal8Bit(argv[3]);
    const int rendererPort = QString::fromLocal8Bit(argv[4]).toInt();
    const int rounds = argc > 7 ? std::max(1, atoi(argv[7])) : 5;

    LocalIpResolver resolver([interfaceName, address] {
        return std::vector<NetworkInterfaceAddresses> { { interfaceName, { address } } };
    });
    LocalHttpServer server(&resolver, quint16(0));
    if (!bench::run(server.start()).isRunning) {
        std::fprintf(stderr, "serveur HTTP non démarré\n");
        return 1;
    }
    // The temporary folder of the run (TMPDIR, short: the ingest socket's path must fit).
    TempStorageManager storage(QDir::tempPath());
    DesktopFfmpegBackend backend;
    HlsPipelineManager pipeline(backend, server, storage);

    const QString base = u"http://%1:%2"_s.arg(rendererHost).arg(rendererPort);
    const QString control = base + u"/upnp/control/rendertransport1"_s;
    const TvReceiver renderer = TvReceiver::make(u"Banc Lumivane"_s, rendererHost, rendererPort,
        CastProtocolType::dlna, control, base + u"/upnp/control/rendercontrol1"_s);

    std::vector<Case> cases;
    int index = 0;
    for (const auto& [name, path, live] : { std::tuple { "direct-play MP4", argv[5], false },
             std::tuple { "DLNA live stream (MKV remux)", argv[6], true } }) {
        MediaItem item;
        item.id = u"bench%1"_s.arg(++index);
        item.filePath = QString::fromLocal8Bit(path);
        item.title = QFileInfo(item.filePath).completeBaseName();
        item.fileSizeBytes = QFileInfo(item.filePath).size();
        const auto probe = bench::run(pipeline.probeFile(item.filePath));
        if (!probe || !probe->applyTo(item).duration) {
            std::fprintf(stderr, "sonde impossible : %s\n", path);
            return 1;
        }
        cases.push_back({ name, probe->applyTo(item), live, false, {}, {} });
    }
    // The same film re-encoded on the way: the seek also waits for the encoder's start.
    cases.push_back({ "DLNA live stream (transcode)", cases.back().item, true, true, {}, {} });

    PlaylistState playlist;
    playlist.autoplay = false;
    for (const Case& c : cases) {
        if (!c.transcode)
            playlist.items.append(c.item);
    }
    std::optional<TvReceiver> selected = renderer;
    PlaybackSessionNotifier session(PlaybackSessionNotifier::Dependencies {
        .server = server,
        .pipeline = pipeline,
        .backend = backend,
        .playlistState = [&playlist] { return playlist; },
        .selectItem = [&playlist](const QString& id) { playlist.activeItemId = id; },
        .selectNext = [] { return std::optional<MediaItem> {}; },
        .selectPrevious = [] { return std::optional<MediaItem> {}; },
        .selectedReceiver = [&selected] { return selected; },
    });
    QNetworkAccessManager client;

    // Targets spread over the film, never the same twice in a row.
    const std::vector<double> fractions { 0.31, 0.72, 0.12, 0.55, 0.87, 0.43, 0.64, 0.23, 0.79 };
    // "pas" : the renderer's position stepped on at the target; "début" : one second before
    // that step (its positions are whole seconds), not before it first showed the target.
    std::printf(
        "%-30s %5s %10s %10s %10s %10s\n", "cas", "tour", "cible (s)", "pas", "début", "affiché");
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            bench::run(session.castItem(c.item, c.transcode), 2min);
            QElapsedTimer started;
            started.start();
            while (
                session.state().status != CastPlaybackStatus::playing && started.elapsed() < 30000)
                waitMs(50);
            if (session.state().status != CastPlaybackStatus::playing) {
                std::fprintf(stderr, "%s : la lecture n'a pas démarré\n", c.name);
                return 1;
            }
            waitMs(2000);
            const double length = double(c.item.duration->count()) / 1000.0;
            const double target = std::floor(length * fractions[size_t(round) % fractions.size()]);
            const QString before = look(client, control, c.live).uri;

            QElapsedTimer clock;
            clock.start();
            auto seeking = session.seek(std::chrono::milliseconds(qint64(target * 1000)));
            std::optional<double> previous;
            std::optional<double> firstThere;
            double latency = -1;
            RendererView view;
            while (clock.elapsed() < 60000) {
                view = look(client, control, c.live);
                const double now = double(clock.elapsed()) / 1000.0;
                if (!qEnvironmentVariableIsEmpty("LUMIVANE_BENCH_TRACE"))
                    std::fprintf(stderr, "  %6lld ms %s %.3f %s\n", qint64(clock.elapsed()),
                        qPrintable(view.state), view.position.value_or(-1),
                        qPrintable(view.uri.right(20)));
                // A position of the new stream (not the last one of the stream it left), or
                // one near the target in the file.
                const bool there = view.state == u"PLAYING" && view.position
                    && (c.live ? (view.uri != before && *view.position < 3.0)
                               : std::abs(*view.position - target) <= 1.0);
                if (there && !firstThere)
                    firstThere = now;
                if (there && previous && *view.position > *previous) {
                    latency = now;
                    break;
                }
                previous = there ? view.position : std::nullopt;
                waitMs(20);
            }
            bench::run(std::move(seeking), 1min);
            if (latency < 0) {
                std::fprintf(stderr,
                    "%s : pas de lecture à la cible %.0f s en 60 s (téléviseur : %s, %.1f s, %s ; "
                    "session : %s)\n",
                    c.name, target, qPrintable(view.state), view.position.value_or(-1),
                    qPrintable(view.uri),
                    qPrintable(castPlaybackStatusName(session.state().status)));
                return 1;
            }
            // The renderer's whole seconds step one second after playing began, and playing
            // did not begin before the renderer first showed the target.
            const double began = std::max(latency - 1.0, *firstThere);
            c.latencies.push_back(latency);
            c.starts.push_back(began);
            std::printf("%-30s %5d %10.0f %9.2fs %9.2fs %9.1fs\n", c.name, round + 1, target,
                latency, began, double(session.state().position.count()) / 1e6);
            std::fflush(stdout);
        }
    }
    bench::run(session.stop(), 1min);

    std::printf("\n%-30s %-6s %8s %8s %8s\n", "cas", "", "médiane", "min", "max");
    for (const Case& c : cases) {
        for (const auto& [label, values] :
            { std::pair { "pas", &c.latencies }, std::pair { "début", &c.starts } }) {
            const auto [low, high] = std::minmax_element(values->begin(), values->end());
            std::printf(
                "%-30s %-6s %7.2fs %7.2fs %7.2fs\n", c.name, label, median(*values), *low, *high);
        }
    }
    bench::run(pipeline.stopAndPurge());
    bench::run(server.stop());
    return 0;
}
