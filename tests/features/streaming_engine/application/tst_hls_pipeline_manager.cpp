/*
 * Drives HlsPipelineManager with real FFmpeg and ffprobe processes, a loopback HTTP server and, in
 * one test, GStreamer, and judges sessions by what a client can fetch and decode. Before each test
 * init builds a temporary folder, resolver, storage, server, backend and manager; cleanup stops
 * the session and releases them in reverse order. Tests start a session through test::await, then
 * look at the served address, the session folders on disk, the running job and the captured log.
 * Some tests build their own manager, registry or backend to reach a full disk, a dying feeder or
 * a teardown. Waiting is done on the event loop where a tool reads from the server, because a
 * blocked loop could not answer it.
 */
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"

#include "core/network/local_ip_resolver.h"
#include "core/registry/service_registry.h"
#include "core/storage/temp_storage_manager.h"
#include "core/utils/transport_errors.h"
#include "domain/cast_exception.h"
#include "features/media_server/application/live_ts_stream_bridge.h"
#include "features/media_server/application/local_http_server.h"
#include "features/media_server/application/server_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/data/ffmpeg_arguments.h"

#include "support/await.h"
#include "support/http_get.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace lumivane;
using lumivane::test::httpGet;
using lumivane::test::HttpResult;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Category under which the assertions look up the manager's own messages; the backend's lines are
// looked up under a different one.
const QString managerLog = u"lumivane.HlsPipelineManager"_s;
constexpr qint64 MiB = 1024 * 1024;

// Runs a tool while the event loop keeps serving HTTP (the tool may read from our server).
struct ToolResult
{
    // Also the value for a tool that crashed or was killed at the time limit, so comparing with 0
    // or 1 cannot mistake such a run for an answer.
    int exitCode = -1;
    QString output;
    QString errors;
};

// Blocks the caller but not the event loop, for at most 30 seconds plus the wait after a kill.
// Output is collected once the process has ended.
ToolResult runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    // A bare name is searched in PATH, while an absolute path to an executable such as
    // /usr/bin/python3 is returned as it is, so callers may pass either.
    process.start(QStandardPaths::findExecutable(tool), arguments);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that fails to start emits errorOccurred but not finished; without this connection
    // the loop would run until the time limit.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a time-out still pending when this function
    // returns is dropped together with the loop.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // A start may have failed before the signals were connected. Its signal is then gone, and
    // entering the loop would wait for nothing until the time limit.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // Still running here means that the time limit ended the loop. Killing and reaping the process
    // makes its exit status a crash, which is reported as -1 below.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
    ToolResult result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The codec names of the streams ffprobe reads from `url` (over HTTP, as a television would).
QStringList probedCodecs(const QString& url)
{
    // JSON keeps the answer independent of ffprobe's text layout; the names come back in stream
    // order, so expected lists must be written in that order too.
    const QStringList arguments { u"-v"_s, u"error"_s, u"-show_entries"_s, u"stream=codec_name"_s,
        u"-of"_s, u"json"_s, url };
    const ToolResult run = runTool(u"ffprobe"_s, arguments);
    // The failure is returned as a list entry instead of an empty list, so a comparison with the
    // expected codecs fails and prints ffprobe's own message.
    if (run.exitCode != 0)
        return { u"ffprobe failed: "_s + run.errors };
    QStringList codecs;
    const QJsonArray streams
        = QJsonDocument::fromJson(run.output.toUtf8()).object().value(u"streams"_s).toArray();
    for (const QJsonValue& stream : streams)
        codecs << stream.toObject().value(u"codec_name"_s).toString();
    return codecs;
}

// 40 s with a keyframe every 2 s (ten 4 s segments), made once.
std::optional<QString> fortySecondClip()
{
    // Only a success is remembered: if making the clip fails, the optional stays empty and the
    // next caller tries again.
    static std::optional<QString> clip;
    if (clip)
        return clip;
    QString error;
    // At 25 frames a second, "-g 50" gives a keyframe every 2 s, so a 4 s segment can be cut on
    // every second keyframe without encoding again.
    const QStringList clipArguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"testsrc2=size=160x120:rate=25"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"sine=frequency=440:sample_rate=48000"_s, u"-t"_s, u"40"_s, u"-c:v"_s, u"libx264"_s,
        u"-preset"_s, u"ultrafast"_s, u"-g"_s, u"50"_s, u"-c:a"_s, u"aac"_s };
    clip = test::makeClip(u"forty_seconds.mkv"_s, clipArguments, &error);
    if (!clip)
        qWarning("%s", qPrintable(error));
    return clip;
}

// Both streams are copied, so no encoder is chosen and a failure leaves no other encoder to fall
// back to.
StreamingPlan remuxPlan()
{
    StreamingPlan plan;
    plan.mode = StreamingMode::remux;
    plan.reason = u"Remuxage instantané sans réencodage (.mkv -> HLS)"_s;
    plan.copyVideo = true;
    plan.copyAudio = true;
    return plan;
}

// The encoder is the caller's choice: one that cannot open provokes the fallback, while the
// fallback encoder itself leaves nothing further to try.
StreamingPlan transcodePlan(HwAccelerator encoder)
{
    StreamingPlan plan;
    plan.mode = StreamingMode::transcode;
    plan.reason = u"Codec vidéo incompatible (hevc -> H.264)"_s;
    plan.copyVideo = false;
    plan.copyAudio = false;
    plan.hwAccelerator = encoder;
    return plan;
}

// A live client that reads slowly, over HTTP/1.0 (so the body is delimited by the close), with
// small buffers: it holds the stream back the way a television's player does.
class SlowLiveReader : public QObject
{
public:
    // Connects at once; the request is sent when the connection is up. From then on the timer does
    // the reading, so the object needs a running event loop to make progress.
    SlowLiveReader(quint16 port, const QString& path)
    {
        // Once 64 KiB lie unread, Qt stops taking data from the network, so the pace is set by the
        // timer and not by what arrives.
        socket.setReadBufferSize(64 * 1024);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        QObject::connect(&socket, &QTcpSocket::connected, this, [this, path] {
            socket.write("GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        });
        // At most 128 KiB are taken per 20 ms tick, a ceiling of about 6.25 MiB/s, so reaching 6
        // MiB takes roughly a second or more.
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            raw += socket.read(128 * 1024);
            // Both conditions are needed: the server may close while the last bytes still wait in
            // the buffer, and stopping at the close would cut off the tail. A refused connection
            // also ends as done, with an empty body.
            if (socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0)
                done = true;
        });
        // This leaves UnconnectedState at once, before the timer's first tick, so the reader
        // cannot count as done before it has begun.
        socket.connectToHost(QHostAddress::LocalHost, port);
        timer.start(20);
    }
    // Empty until the blank line that ends the headers has arrived; the 4 skips that separator.
    // The body is copied on each call, so a caller that compares it several times should keep the
    // result.
    QByteArray body() const
    {
        const qsizetype end = raw.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : raw.sliced(end + 4);
    }
    QTcpSocket socket;
    QTimer timer;
    // Holds the response headers as well as the stream, so its size is larger than the number of
    // stream bytes received.
    QByteArray raw;
    bool done = false;
};

} // namespace

// Plays FFmpeg's live job with a real process: writes `bytes` into the ingest socket, then
// exits with `exitCode`, so a feeder that dies after its output is known exactly.
class ScriptedFeederBackend : public MediaBackend
{
public:
    ScriptedFeederBackend(qint64 bytes, int exitCode)
        : _bytes(bytes)
        , _exitCode(exitCode)
    { }
    QCoro::Task<bool> isAvailable() override { co_return true; }
    // Reports a video stream without looking at the file, because a file without one is refused
    // before a job is started and the feeder would not run.
    QCoro::Task<std::optional<ProbeResult>> probe(QString) override
    {
        ProbeResult result;
        result.videoCodec = u"h264"_s;
        co_return result;
    }
    QCoro::Task<> startHls(QString, QString, StreamingPlan, std::optional<QString>) override
    {
        // The co_return after the throw is not reached, but it makes this function a coroutine:
        // the error is then stored in the task and raised where it is awaited, not at the call.
        throw StateError(u"no HLS here"_s);
        co_return;
    }
    QCoro::Task<> startLiveTs(
        QString, QString ingestUrl, StreamingPlan, std::optional<QString>) override
    {
        // With "-c", argv[1] to argv[3] are the socket path, the byte count and the exit code. The
        // script closes the socket before it exits, so the stream looks complete on the receiving
        // side and only the exit code tells a failure. sliced(5) drops the five characters in
        // front of the path.
        const QStringList arguments { u"-c"_s,
            u"import socket,sys\n"
            "s=socket.socket(socket.AF_UNIX)\n"
            "s.connect(sys.argv[1])\n"
            "s.sendall(b'G'*int(sys.argv[2]))\n"
            "s.close()\n"
            "sys.exit(int(sys.argv[3]))\n"_s,
            ingestUrl.sliced(5), QString::number(_bytes), QString::number(_exitCode) };
        _process.start(u"/usr/bin/python3"_s, arguments);
        // Blocks for up to 5 s, so the task does not complete before the launch has been settled.
        _process.waitForStarted(5000);
        co_return;
    }
    QCoro::Task<bool> extractEmbeddedSubtitle(QString, QString, int) override { co_return false; }
    QCoro::Task<HwAccelerator> detectHardwareAccelerator() override
    {
        co_return HwAccelerator::softwareFallback;
    }
    QCoro::Task<HwAccelerator> fallbackEncoder() override
    {
        co_return HwAccelerator::softwareFallback;
    }
    QCoro::Task<bool> supportsSubtitleBurnIn() override { co_return false; }
    // Kills and then waits, so the process has been reaped when the task completes. With no
    // process running both calls have nothing to do.
    QCoro::Task<> stopCurrentProcess() override
    {
        _process.kill();
        _process.waitForFinished(5000);
        co_return;
    }
    bool isProcessRunning() const override { return _process.state() != QProcess::NotRunning; }
    bool lastJobFailed() const override
    {
        // While the feeder runs this is false, and so it is before the first start, since QProcess
        // reports exit code 0 until a process has finished.
        return _process.state() == QProcess::NotRunning && _process.exitCode() != 0;
    }
    std::optional<QString> lastProcessError() const override { return std::nullopt; }

private:
    qint64 _bytes;
    int _exitCode;
    // A member and not a local of startLiveTs, because the feeder has to outlive the coroutine
    // that launched it.
    QProcess _process;
};

// Qt Test calls the private slots: a name ending in _data fills the table for the test of the same
// name, and init and cleanup surround each row, so rows share no session.
class TestHlsPipelineManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void remuxIsServedUntilPurgedAndReplacedByTheNextSession();
    void transcodeHevcAc3WithTheDetectedEncoder();
    void failingHardwareEncoderRetriesOnceWithTheFallback_data();
    void failingHardwareEncoderRetriesOnceWithTheFallback();
    void unreadableInputFailsWithFfmpegsLastLine_data();
    void unreadableInputFailsWithFfmpegsLastLine();
    void stoppedServerGivesLocalNetworkUnavailable();
    void burnInSubtitleIsPreparedInTheSessionDirectory_data();
    void burnInSubtitleIsPreparedInTheSessionDirectory();
    void embeddedSubtitleIsExtractedAsWebVtt_data();
    void embeddedSubtitleIsExtractedAsWebVtt();
    void liveStreamFansOutToAnEarlyAndALateClient();
    void liveStreamAnswersATimeSeekRangeFromThatTime();
    void fullTemporaryDiskIsSaidAtOnce();
    void liveFeederThatDiedIsAnError_data();
    void liveFeederThatDiedIsAnError();
    void stopStillEndingFfmpegLeavesTheNextSessionAlone();
    void theLatestOfTwoOverlappingStartsWins();
    void registryDisposalPurgesTheRunningSession();
    void teardownWithoutWaitingRunsNoLoop();
    void lateReaderOfAGrowingPlaylistDecodesFromTheStart();
    void wholeLengthSegmentsAreMadeWhereThePlayerAsks_data();
    void wholeLengthSegmentsAreMadeWhereThePlayerAsks();
    void gstreamerSeeksIntoSegmentsOfOtherRuns();
    void cutsThatMissThePlanStopTheSession();
    void segmentsFarBehindThePlayerGoPastTheDiskCap();
    void fileWithoutVideoFailsBeforeAnyJob_data();
    void fileWithoutVideoFailsBeforeAnyJob();

private:
    QStringList _sessionDirectories() const;

    // Declared in the order in which init creates them, so implicit destruction would also take
    // the manager first and the temporary folder last.
    std::unique_ptr<QTemporaryDir> _scratch;
    std::unique_ptr<LocalIpResolver> _resolver;
    std::unique_ptr<TempStorageManager> _storage;
    std::unique_ptr<LocalHttpServer> _server;
    std::unique_ptr<DesktopFfmpegBackend> _backend;
    std::unique_ptr<HlsPipelineManager> _manager;
};

void TestHlsPipelineManager::initTestCase()
{
    // Without this variable set to 1, missing clips skip the run, and a skip in initTestCase
    // applies to all tests of the class. With it they are a failure, so a machine meant to run
    // these tests cannot pass by skipping.
    const bool required = qEnvironmentVariableIntValue("LUMIVANE_REQUIRE_INTEGRATION") == 1;
    const auto& clips = test::mediaClips();
    if (!clips.ready()) {
        if (required)
            QFAIL(qPrintable(clips.error));
        QSKIP(qPrintable(u"clips indisponibles : "_s + clips.error));
    }
}

void TestHlsPipelineManager::init()
{
    _scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(_scratch->isValid());
    // No LAN interface: the server announces 127.0.0.1, so every request stays on loopback.
    _resolver = std::make_unique<LocalIpResolver>(
        [] { return std::vector<NetworkInterfaceAddresses> {}; });
    _storage = std::make_unique<TempStorageManager>(_scratch->path());
    // Port 0 lets the system choose a free port, so test programs running at the same time do not
    // collide. Tests take the port from the address or from the server.
    _server = std::make_unique<LocalHttpServer>(_resolver.get(), quint16(0));
    // The server must be listening before a session starts, since a session refused for lack of a
    // server is a case of its own below.
    QVERIFY(test::await(_server->start(), 10s).isRunning);
    _backend = std::make_unique<DesktopFfmpegBackend>();
    // Built last because it works through the backend, server and storage made above.
    _manager = std::make_unique<HlsPipelineManager>(*_backend, *_server, *_storage);
}

void TestHlsPipelineManager::cleanup()
{
    // The session ends while its backend, server and storage still exist, since stopping needs all
    // three. The null checks here and below cover an init that stopped early.
    if (_manager)
        test::await(_manager->stopAndPurge(), 10s);
    _manager.reset();
    _backend.reset();
    // Stopped on the running loop before it is destroyed, and before the resolver it was given a
    // pointer to.
    if (_server)
        test::await(_server->stop(), 5s);
    _server.reset();
    _storage.reset();
    _resolver.reset();
    // Removing the temporary folder comes last, when no job or storage of this test uses it any
    // more.
    _scratch.reset();
}

QStringList TestHlsPipelineManager::_sessionDirectories() const
{
    // Every instance directory's sessions (the registry test makes a storage of its own).
    QStringList sessions;
    const QDir root(_storage->rootPath());
    // Two levels are walked, the instance folders and the sessions inside them. The entries are
    // bare names without a path, so they compare directly with currentSessionId().
    for (const QString& process : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sessions << QDir(root.filePath(process)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return sessions;
}

void TestHlsPipelineManager::remuxIsServedUntilPurgedAndReplacedByTheNextSession()
{
    // Created before the session starts, because the assertions below look for a line logged
    // during the start.
    test::LogCapture logs;
    const QString url
        = test::await(_manager->startHlsSession(test::mediaClips().twoAudioSrtMkv, remuxPlan()))
              .url;
    QVERIFY(url.endsWith(u"/index.m3u8"_s));
    QVERIFY(url.startsWith(u"http://127.0.0.1:"_s));
    // Read once the start has succeeded; without a session the optional is empty and must not be
    // dereferenced.
    const QString id = *_manager->currentSessionId();
    QVERIFY(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(id).hasMatch());
    QVERIFY(url.contains(u"/hls/"_s + id + u"/"_s));
    QVERIFY(logs.contains(managerLog, u"Flux HLS prêt : "_s + url));

    const HttpResult playlist = httpGet(url);
    QCOMPARE(playlist.status, 200);
    QVERIFY(playlist.body.contains(".ts"));
    // The playlist mixes tags with segment names, so the first line containing ".ts" is taken and
    // stripped of surrounding space.
    const QString firstSegment
        = QString::fromUtf8(playlist.body).split(u'\n').filter(u".ts"_s).first().trimmed();
    // Segment names are relative, so they are resolved against the playlist's address as a player
    // does: /hls/<id>/index.m3u8 and a name give /hls/<id>/<name>.
    const HttpResult segment = httpGet(QUrl(url).resolved(QUrl(firstSegment)).toString());
    QCOMPARE(segment.status, 200);
    QVERIFY(segment.body.size() > 1000);
    QCOMPARE(segment.body.at(0), char(0x47)); // MPEG-TS sync byte
    QCOMPARE(probedCodecs(url), (QStringList { u"h264"_s, u"aac"_s }));

    // The next cast replaces this session: its job, directory and registration go first.
    const QString nextUrl
        = test::await(_manager->startHlsSession(test::mediaClips().h264AacMp4, remuxPlan())).url;
    QVERIFY(nextUrl != url);
    // A player still holding the old address gets a plain 404 and not data from the new session.
    QCOMPARE(httpGet(url).status, 404);
    QCOMPARE(httpGet(nextUrl).status, 200);
    // Comparing the whole list proves both that the new folder exists and that the earlier one was
    // removed.
    QCOMPARE(_sessionDirectories(), QStringList { *_manager->currentSessionId() });

    test::await(_manager->stopAndPurge());
    QCOMPARE(httpGet(nextUrl).status, 404);
    QVERIFY(_sessionDirectories().isEmpty());
    QVERIFY(!_manager->currentSessionId());
    // Checked after the await: by the time the purge completes, the job has ended as well.
    QVERIFY(!_backend->isProcessRunning());
    test::await(_manager->stopAndPurge()); // harmless without a session
}

void TestHlsPipelineManager::transcodeHevcAc3WithTheDetectedEncoder()
{
    // Takes whichever encoder this machine offers, so the test asserts the resulting codecs and
    // not the encoder's name.
    const HwAccelerator encoder = test::await(_manager->detectHwAccelerator());
    const QString url = test::await(
        _manager->startHlsSession(test::mediaClips().hevcAc3Mkv, transcodePlan(encoder)))
                            .url;
    // The source holds HEVC and AC-3, so seeing h264 and aac shows that both streams were encoded
    // again and not copied.
    QCOMPARE(probedCodecs(url), (QStringList { u"h264"_s, u"aac"_s }));
}

void TestHlsPipelineManager::failingHardwareEncoderRetriesOnceWithTheFallback_data()
{
    // The HLS and the live path report the fallback with different messages, hence a row for each.
    QTest::addColumn<bool>("live");
    QTest::newRow("HLS") << false;
    QTest::newRow("live MPEG-TS") << true;
}

void TestHlsPipelineManager::failingHardwareEncoderRetriesOnceWithTheFallback()
{
    QFETCH(bool, live);
    // No NVIDIA hardware here: FFmpeg lists h264_nvenc but fails to open it.
    const HwAccelerator fallback = test::await(_backend->fallbackEncoder());
    // The test needs two different encoders: if the fallback were the failing one, there would be
    // nothing to switch to.
    QVERIFY(fallback != HwAccelerator::nvenc);
    test::LogCapture logs;
    const StreamingPlan plan = transcodePlan(HwAccelerator::nvenc);
    const QString input = test::mediaClips().hevcAc3Mkv;
    const QString url = live ? test::await(_manager->startLiveTsSession(input, plan)).url
                             : test::await(_manager->startHlsSession(input, plan)).url;

    // The logged line is prefix, FFmpeg's error, suffix. Knowing both ends lets the error in
    // between be cut out below without knowing its wording, which differs between FFmpeg builds.
    const QString prefix
        = live ? u"Échec MPEG-TS avec NVENC (NVIDIA) ("_s : u"Échec avec NVENC (NVIDIA) ("_s;
    const QString suffix = u"), repli vers "_s + hwAcceleratorDisplayName(fallback) + u"…"_s;
    // Collected into a list rather than merely searched for, because the count matters: one line
    // means one retry, two would mean a loop.
    QList<QString> fallbackLines;
    for (const auto& line : logs.lines()) {
        if (line.category == managerLog && line.message.startsWith(prefix))
            fallbackLines << line.message;
    }
    QCOMPARE(fallbackLines.size(), 1);
    QVERIFY2(fallbackLines[0].endsWith(suffix), qPrintable(fallbackLines[0]));
    // The parenthesis carries FFmpeg's own last error line of the failed job.
    const QString errorLine = fallbackLines[0].sliced(prefix.size()).chopped(suffix.size());
    QVERIFY(!errorLine.isEmpty());
    // The same text must appear among FFmpeg's own output lines, which shows that it was passed on
    // and not made up by the manager.
    QVERIFY(logs.contains(u"lumivane.DesktopFfmpegBackend"_s, u"[ffmpeg] "_s + errorLine));
    // The fallback encoder's name in the backend's log shows that the second job was really
    // launched with it.
    QVERIFY(logs.containsFragment(
        u"lumivane.DesktopFfmpegBackend"_s, hwAcceleratorEncoderName(fallback)));

    if (live) {
        QVERIFY(url.endsWith(u"/video.ts"_s));
        QVERIFY(logs.contains(managerLog, u"Flux MPEG-TS DLNA prêt : "_s + url));
    }
    QCOMPARE(probedCodecs(url).first(), u"h264"_s);
}

void TestHlsPipelineManager::unreadableInputFailsWithFfmpegsLastLine_data()
{
    QTest::addColumn<bool>("live");
    // The transcode row uses the encoder that a retry would choose, so it shows that a failure
    // there is final.
    QTest::addColumn<bool>("transcodeWithFallbackEncoder");
    QTest::newRow("HLS remux") << false << false;
    QTest::newRow("HLS transcode, already the fallback encoder") << false << true;
    QTest::newRow("live remux") << true << false;
}

void TestHlsPipelineManager::unreadableInputFailsWithFfmpegsLastLine()
{
    QFETCH(bool, live);
    QFETCH(bool, transcodeWithFallbackEncoder);
    const QString input = QDir(_scratch->path()).filePath(u"broken.mkv"_s);
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Plain filler with no container header, so FFmpeg cannot open it even though the name ends in
    // .mkv.
    file.write(QByteArray(4096, 'x'));
    file.close();
    const StreamingPlan plan = transcodeWithFallbackEncoder
        ? transcodePlan(test::await(_backend->fallbackEncoder()))
        : remuxPlan();

    test::LogCapture logs;
    try {
        // The live start is given a longer limit of its own, while the HLS start uses the default
        // of test::await.
        if (live)
            test::await(_manager->startLiveTsSession(input, plan), 40s);
        else
            test::await(_manager->startHlsSession(input, plan));
        // Reached if no exception came. QFAIL returns from the test function, so the checks after
        // the try block are skipped.
        QFAIL("the session started on an unreadable file");
    } catch (const CastException& error) {
        QCOMPARE(error.code(), CastErrorCode::videoPreparationFailed);
        QVERIFY(!error.message().isEmpty());
        // The message shown to the user must equal a line FFmpeg printed, and it is attached to
        // the check so a mismatch shows what was carried instead.
        QVERIFY2(
            logs.contains(u"lumivane.DesktopFfmpegBackend"_s, u"[ffmpeg] "_s + error.message()),
            qPrintable(error.message()));
    }
    // A remux has no encoder to replace and the other row already uses the last one, so no row may
    // announce a retry.
    QVERIFY(!logs.containsFragment(managerLog, u"repli vers"_s));
    // A failed start has to leave the same state as no start: no folder, no session id and no live
    // bridge.
    QVERIFY(_sessionDirectories().isEmpty());
    QVERIFY(!_manager->currentSessionId());
    QVERIFY(!_manager->liveBridge());
}

void TestHlsPipelineManager::stoppedServerGivesLocalNetworkUnavailable()
{
    // Stopped before the start, so the manager meets a server that is not running instead of
    // losing one halfway.
    test::await(_server->stop());
    try {
        test::await(_manager->startHlsSession(test::mediaClips().twoAudioSrtMkv, remuxPlan()));
        QFAIL("a session was handed out without a server");
    } catch (const CastException& error) {
        QCOMPARE(error.code(), CastErrorCode::localNetworkUnavailable);
        QCOMPARE(error.message(), u"Local HTTP server unavailable for HLS"_s);
    }
    // The refusal must also leave nothing behind, neither a session folder nor a running job.
    QVERIFY(_sessionDirectories().isEmpty());
    QVERIFY(!_backend->isProcessRunning());
}

void TestHlsPipelineManager::burnInSubtitleIsPreparedInTheSessionDirectory_data()
{
    QTest::addColumn<bool>("external");
    QTest::addColumn<QString>("preparedName");
    // The source name has an upper-case extension while the prepared copy has a lower-case one
    // under a fixed name, so neither case nor odd characters of the original reach the filter.
    QTest::newRow("external ASS file Movie.ASS") << true << u"burn.ass"_s;
    QTest::newRow("embedded SRT stream 3") << false << u"burn.srt"_s;
}

void TestHlsPipelineManager::burnInSubtitleIsPreparedInTheSessionDirectory()
{
    QFETCH(bool, external);
    QFETCH(QString, preparedName);
    // The filter is an optional part of FFmpeg builds, so its absence says nothing about the
    // manager and skips the row.
    if (!test::await(_backend->supportsSubtitleBurnIn()))
        QSKIP("FFmpeg here has no subtitles filter");

    // Text can be drawn only into decoded pictures, so burning in calls for a plan that encodes
    // the video.
    StreamingPlan plan = transcodePlan(test::await(_backend->detectHardwareAccelerator()));
    plan.reason = u"Incrustation des sous-titres (burn-in) activée"_s;
    if (external) {
        const QString assPath = QDir(_scratch->path()).filePath(u"Movie.ASS"_s);
        QFile ass(assPath);
        QVERIFY(ass.open(QIODevice::WriteOnly));
        // A minimal script with one style and one line of text shown from 0 to 4 s.
        ass.write("[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
                  "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, Alignment\n"
                  "Style: Default,Sans,24,&H00FFFFFF,2\n\n[Events]\n"
                  "Format: Layer, Start, End, Style, Text\n"
                  "Dialogue: 0,0:00:00.00,0:00:04.00,Default,Incrusté\n");
        ass.close();
        plan.burnInSubtitlePath = assPath;
    } else {
        // Each row sets one of the two sources: a path for an external file, or a stream index for
        // a track inside the film.
        plan.burnInSubtitleStreamIndex = 3;
    }

    test::LogCapture logs;
    const QString url
        = test::await(_manager->startHlsSession(test::mediaClips().twoAudioSrtMkv, plan)).url;
    // Rebuilt from the storage's process folder and the session id, which is where the manager is
    // expected to put the prepared file.
    const QString sessionDirectory
        = test::await(_storage->getProcessDirectory()) + u"/"_s + *_manager->currentSessionId();
    const QString prepared = QDir(sessionDirectory).filePath(preparedName);
    // A missing file also reports size 0, so this one check covers both existence and content.
    QVERIFY(QFileInfo(prepared).size() > 0);
    // FFmpeg burns the prepared copy, not the original.
    QVERIFY(logs.containsFragment(u"lumivane.DesktopFfmpegBackend"_s,
        u"subtitles=filename="_s + FfmpegArguments::escapeFilterPath(prepared)));
    QCOMPARE(probedCodecs(url).first(), u"h264"_s);
}

void TestHlsPipelineManager::embeddedSubtitleIsExtractedAsWebVtt_data()
{
    QTest::addColumn<int>("streamIndex");
    // An index without a stream has to give an empty optional, not an exception or an empty text.
    QTest::addColumn<bool>("found");
    QTest::newRow("subtitle stream") << 3 << true;
    QTest::newRow("no such stream") << 9 << false;
}

void TestHlsPipelineManager::embeddedSubtitleIsExtractedAsWebVtt()
{
    QFETCH(int, streamIndex);
    QFETCH(bool, found);
    const std::optional<QString> text = test::await(
        _manager->extractEmbeddedSubtitleToWebVtt(test::mediaClips().twoAudioSrtMkv, streamIndex));
    QCOMPARE(text.has_value(), found);
    if (found) {
        // The header, a cue arrow and both lines of dialogue are checked, so a conversion that
        // stops after the first cue is noticed.
        QVERIFY(text->startsWith(u"WEBVTT"_s));
        QVERIFY(text->contains(u" --> "_s));
        QVERIFY(text->contains(u"Bonjour tout le monde"_s));
        QVERIFY(text->contains(u"Deuxième réplique"_s));
    }
    // The temporary file never stays behind, whatever the outcome.
    const QDir directory(test::await(_storage->getProcessDirectory()));
    // Comparing with an empty list, instead of asking for emptiness, prints the name of a file
    // left behind.
    QCOMPARE(directory.entryList(QDir::Files), QStringList {});
}

void TestHlsPipelineManager::liveStreamFansOutToAnEarlyAndALateClient()
{
    // Large enough to outgrow the loopback buffers; the second client arrives within the
    // bridge's head, as a renderer that probes the stream and then opens it to play does.
    QString error;
    // The bit rate is pinned at 8 Mbit/s by equal minimum and maximum, so 20 s give about 20 MB.
    // That leaves well over half to come when the early client has read 6 MiB.
    const QStringList clipArguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"testsrc2=size=640x360:rate=25"_s, u"-t"_s, u"20"_s, u"-c:v"_s, u"mpeg2video"_s, u"-b:v"_s,
        u"8M"_s, u"-minrate"_s, u"8M"_s, u"-maxrate"_s, u"8M"_s, u"-bufsize"_s, u"2M"_s };
    const std::optional<QString> clip = test::makeClip(u"live_source.mkv"_s, clipArguments, &error);
    QVERIFY2(clip, qPrintable(error));

    const QString url = test::await(_manager->startLiveTsSession(*clip, remuxPlan())).url;
    QVERIFY(url.endsWith(u"/video.ts"_s));
    const QString path = QUrl(url).path();
    QVERIFY(path.startsWith(u"/stream/"_s + *_manager->currentSessionId()));
    // A raw pointer to an object the manager owns; it is used here only while the session is
    // running.
    LiveTsStreamBridge* bridge = _manager->liveBridge();
    QVERIFY(bridge);

    SlowLiveReader early(*_server->port(), path);
    // Waits by event loop, which the reader's timer needs; past this point the early client is
    // well into the stream.
    QTRY_VERIFY_WITH_TIMEOUT(early.body().size() > 6 * MiB, 20000);
    // A precondition for the rest: the stream must still be coming in, or the second client would
    // merely read a finished one.
    QVERIFY(!bridge->isIngestDone());
    // Taken before the second client joins, since the size of the head at that moment decides
    // whether it can still start at byte 0.
    const qint64 head = bridge->headBytes();

    HttpResult late = httpGet(url);
    // The late client's request has returned by now, but the slower reader may still be draining
    // its share.
    QTRY_VERIFY_WITH_TIMEOUT(early.done, 30000);
    const QByteArray earlyBody = early.body();
    QCOMPARE(late.status, 200);
    // Nothing was dropped for the slow client: its byte count equals everything the bridge took
    // in.
    QCOMPARE(earlyBody.size(), bridge->totalBytes());

    // Within the head, the second client got one continuous stream from byte 0.
    QVERIFY(head <= LiveTsStreamBridge::headBufferCap + LiveTsStreamBridge::ingestChunkLimit);
    QVERIFY(late.body == earlyBody);

    // The early client received the whole stream, which is a readable transport stream.
    const QString saved = QDir(_scratch->path()).filePath(u"early.ts"_s);
    // ffprobe takes a file path as readily as an address, and the saved copy shows what this
    // client received, which a new request would not.
    QFile out(saved);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(earlyBody);
    out.close();
    QCOMPARE(probedCodecs(saved), QStringList { u"mpeg2video"_s });

    test::await(_manager->stopAndPurge());
    QCOMPARE(httpGet(url).status, 404);
    QVERIFY(!_manager->liveBridge());
}

namespace {
struct TimeSeekAnswer
{
    // Stays 0 when the reply did not finish in time, so it matches none of the expected codes.
    int status = 0;
    QByteArray timeSeekRange;
    QByteArray contentFeatures;
    QByteArray body;
};

// A renderer's request for the live stream, with its TimeSeekRange header when given.
TimeSeekAnswer fetchLive(QNetworkAccessManager& client, const QString& url,
    const QByteArray& timeSeekRange, const QByteArray& method = "GET")
{
    QNetworkRequest request { QUrl(url) };
    if (!timeSeekRange.isEmpty())
        request.setRawHeader("TimeSeekRange.dlna.org", timeSeekRange);
    // Qt has to know that a HEAD reply carries no body, which its own head() call tells it; other
    // methods can go through the custom request.
    QNetworkReply* reply
        = method == "HEAD" ? client.head(request) : client.sendCustomRequest(request, method);
    QByteArray body;
    // Drained as it arrives, so a long stream does not pile up inside the reply.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { body += reply->readAll(); });
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000);
    // Picks up what was left after the last readyRead signal.
    body += reply->readAll();
    TimeSeekAnswer answer;
    // The answer is filled only from a finished reply, so a stream cut off by the time limit
    // cannot pass for a short one.
    if (finished) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.timeSeekRange = reply->rawHeader("TimeSeekRange.dlna.org");
        answer.contentFeatures = reply->rawHeader("contentFeatures.dlna.org");
        answer.body = body;
    }
    // Ends the transfer before the function returns: the lambda above refers to the local body,
    // which must not be touched after that.
    reply->abort();
    reply->deleteLater();
    return answer;
}

// The length ffprobe reads from a transport stream written to `path`, in seconds.
double probedSeconds(const QString& path, const QByteArray& stream)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return -1;
    out.write(stream);
    out.close();
    const ToolResult run = runTool(u"ffprobe"_s,
        { u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s, u"-of"_s,
            u"default=noprint_wrappers=1:nokey=1"_s, path });
    // A length that ffprobe cannot tell is printed as text and not as a number; it then becomes
    // -1, which fails the lower bounds the callers check.
    bool ok = false;
    const double seconds = run.output.trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}
} // namespace

void TestHlsPipelineManager::liveStreamAnswersATimeSeekRangeFromThatTime()
{
    // Keyframes every second, so that the copied picture starts within a second of the time.
    QString error;
    const std::optional<QString> clip = test::makeClip(
        u"time_seek_source.mkv"_s, test::h264AacClipArguments(10) << u"-g"_s << u"25"_s, &error);
    QVERIFY2(clip, qPrintable(error));
    QNetworkAccessManager client;

    // Without the file's length the stream cannot be made from another time: the header is
    // not answered and the whole stream is served as it is.
    const ServedResource plain = test::await(_manager->startLiveTsSession(*clip, remuxPlan()));
    // The same property shows in three places: this flag, the missing answer header and the
    // advertised features.
    QVERIFY(!plain.timeSeekable);
    const TimeSeekAnswer ignored = fetchLive(client, plain.url, "npt=6-");
    QCOMPARE(ignored.status, 200);
    QVERIFY(ignored.timeSeekRange.isEmpty());
    // The first digit of DLNA.ORG_OP announces seeking by time and the second seeking by bytes, so
    // 00 offers neither and 10 offers time alone.
    QVERIFY2(
        ignored.contentFeatures.startsWith("DLNA.ORG_OP=00;"), ignored.contentFeatures.constData());
    // A stream begun at 6 s would last about 4 s, so more than 9 s shows that the request was
    // ignored.
    QVERIFY(probedSeconds(QDir(_scratch->path()).filePath(u"whole.ts"_s), ignored.body) > 9.0);

    const ServedResource live
        = test::await(_manager->startLiveTsSession(*clip, remuxPlan(), 10000ms));
    QVERIFY(live.timeSeekable);
    // HEAD fetches the advertised features without starting to read the stream.
    const TimeSeekAnswer head = fetchLive(client, live.url, {}, "HEAD");
    QCOMPARE(head.status, 200);
    QVERIFY2(head.contentFeatures.startsWith("DLNA.ORG_OP=10;"), head.contentFeatures.constData());

    // Answered from that time on, by a new FFmpeg run.
    const TimeSeekAnswer fromSix = fetchLive(client, live.url, "npt=0:00:06.000-");
    QCOMPARE(fromSix.status, 200);
    // The request left the end open; the answer fills it with the length given at the start, 10 s,
    // and repeats that as the total.
    QCOMPARE(fromSix.timeSeekRange, QByteArray("npt=6.000-10.000/10.000"));
    const double seconds
        = probedSeconds(QDir(_scratch->path()).filePath(u"from_six.ts"_s), fromSix.body);
    // From 6 s to 10 s is 4 s. A copy has to begin on a keyframe up to one second earlier, which
    // gives at most about 5 s, and the bounds leave room around that.
    QVERIFY2(seconds > 3.0 && seconds < 5.5, qPrintable(QString::number(seconds)));
    QVERIFY(_manager->liveBridge());

    // Ranges that are not ranges of this stream.
    QCOMPARE(fetchLive(client, live.url, "npt=abc-").status, 400);
    QCOMPARE(fetchLive(client, live.url, "npt=8-7").status, 400);
    // Well formed but past the 10 s length, so it is a range that cannot be satisfied. The two
    // before it, text and an end before the start, are malformed and get 400.
    QCOMPARE(fetchLive(client, live.url, "npt=10.5-").status, 416);

    test::await(_manager->stopAndPurge());
    // A time seek must not bring a purged session back by launching FFmpeg once more.
    QCOMPARE(fetchLive(client, live.url, "npt=2-").status, 404);
    QVERIFY(!_backend->isProcessRunning());
}

void TestHlsPipelineManager::fullTemporaryDiskIsSaidAtOnce()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small temporary disk needs root");
    // A temporary folder on a disk with room for the session's folder but not for a segment.
    const QString full = _scratch->filePath(u"full"_s);
    // The folder has to exist first, since mount needs a directory to attach to.
    QVERIFY(QDir().mkpath(full));
    QCOMPARE(QProcess::execute(
                 u"mount"_s, { u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=64k"_s, u"tmpfs"_s, full }),
        0);
    // Declared before the storage and manager, so it runs after both are destroyed, also when a
    // check returns early. The lazy unmount detaches the disk even if a file on it is still open.
    const auto unmount = qScopeGuard([&full] {
        QProcess::execute(u"umount"_s, { u"-l"_s, full });
    });
    TempStorageManager storage(full);
    // A manager of its own over the small disk. It shares the backend with the fixture's manager,
    // which has no session in this test.
    HlsPipelineManager manager(*_backend, *_server, storage);
    QElapsedTimer clock;
    clock.start();
    try {
        test::await(manager.startHlsSession(test::mediaClips().hevcAc3Mkv, remuxPlan()), 40s);
        QFAIL("a session started on a full disk");
    } catch (const CastException& error) {
        QCOMPARE(error.code(), CastErrorCode::videoPreparationFailed);
        // The message names the folder concerned, so the user knows which disk to free.
        QCOMPARE(error.message(),
            u"Not enough space in the temporary folder (%1)"_s.arg(storage.rootPath()));
    }
    // At once, not after the readiness wait.
    QVERIFY2(clock.elapsed() < HlsPipelineManager::readinessTimeout.count() / 2,
        qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!manager.currentSessionId());
    // Stopped here because cleanup knows only the fixture's manager, and this one goes out of
    // scope with the function.
    test::await(manager.stopAndPurge(), 10s);
}

void TestHlsPipelineManager::liveFeederThatDiedIsAnError_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("ready");
    // Both rows send the same bytes and differ in the exit code alone. A feeder that has already
    // finished is acceptable if it succeeded.
    QTest::newRow("whole short stream") << 0 << true;
    QTest::newRow("feeder died after its output") << 1 << false;
}

void TestHlsPipelineManager::liveFeederThatDiedIsAnError()
{
    QFETCH(int, exitCode);
    QFETCH(bool, ready);
    // Declared before the manager that uses it, so it is destroyed after it.
    ScriptedFeederBackend feeder(64 * 1024, exitCode);
    HlsPipelineManager manager(feeder, *_server, *_storage);
    const QString input = test::mediaClips().hevcAc3Mkv;
    try {
        const QString url = test::await(manager.startLiveTsSession(input, remuxPlan()), 30s).url;
        // Each row may take one path only: this line fails a start that should have been refused,
        // and its counterpart below fails a refusal that should have been a start.
        QVERIFY2(ready, qPrintable(url));
        // The feeder has a tiny output, yet a client arriving after the start still receives all
        // 65536 bytes.
        QCOMPARE(httpGet(url).body.size(), 64 * 1024);
    } catch (const CastException& error) {
        QVERIFY2(!ready, qPrintable(error.message()));
        QCOMPARE(error.code(), CastErrorCode::videoPreparationFailed);
        QVERIFY(!manager.liveBridge());
    }
    test::await(manager.stopAndPurge(), 10s);
}

void TestHlsPipelineManager::stopStillEndingFfmpegLeavesTheNextSessionAlone()
{
    // Larger than the bridge's head and the loopback buffers: with nobody reading, FFmpeg is
    // held back and still runs when the stop comes.
    QString error;
    // 16 Mbit/s for 10 s give about 20 MB, which nobody reads in this test.
    const QStringList clipArguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"testsrc2=size=320x240:rate=25"_s, u"-t"_s, u"10"_s, u"-c:v"_s, u"mpeg2video"_s, u"-b:v"_s,
        u"16M"_s, u"-minrate"_s, u"16M"_s, u"-maxrate"_s, u"16M"_s, u"-bufsize"_s, u"2M"_s };
    const std::optional<QString> clip = test::makeClip(u"held_back.mkv"_s, clipArguments, &error);
    QVERIFY2(clip, qPrintable(error));
    const QString liveUrl = test::await(_manager->startLiveTsSession(*clip, remuxPlan())).url;
    // The manager owns this bridge, so the pointer is used only before the stop begins.
    LiveTsStreamBridge* oldBridge = _manager->liveBridge();
    // Once the bridge stops taking input, FFmpeg blocks on its next write. Stopping it now is a
    // real wait and not a formality.
    QTRY_VERIFY(oldBridge->isIngestPaused());
    QVERIFY(_backend->isProcessRunning());

    // Stop is still waiting for FFmpeg to exit when the next cast begins.
    QCoro::Task<> stopping = _manager->stopAndPurge();
    const QString url
        = test::await(_manager->startHlsSession(test::mediaClips().h264AacMp4, remuxPlan())).url;
    // Awaited after the new session is up, and the order is the point: the task has been under way
    // since it was created, and its remaining steps must not remove the folder, job or
    // registration of the newer session.
    test::await(std::move(stopping), 10s);

    const QString id = *_manager->currentSessionId();
    QVERIFY(url.contains(u"/hls/"_s + id + u"/"_s));
    QCOMPARE(httpGet(url).status, 200);
    // One folder, the new one: the old session is gone and the late end of the stop did not take
    // the new one along.
    QCOMPARE(_sessionDirectories(), QStringList { id });
    QCOMPARE(httpGet(liveUrl).status, 404);
    QVERIFY(!_manager->liveBridge());
}

void TestHlsPipelineManager::theLatestOfTwoOverlappingStartsWins()
{
    QString error;
    const QStringList clipArguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"testsrc2=size=320x240:rate=25"_s, u"-t"_s, u"10"_s, u"-c:v"_s, u"mpeg2video"_s, u"-b:v"_s,
        u"16M"_s, u"-minrate"_s, u"16M"_s, u"-maxrate"_s, u"16M"_s, u"-bufsize"_s, u"2M"_s };
    const std::optional<QString> clip = test::makeClip(u"held_back.mkv"_s, clipArguments, &error);
    QVERIFY2(clip, qPrintable(error));
    test::await(_manager->startLiveTsSession(*clip, remuxPlan()));
    // The old job has to be blocked on its output first; otherwise it could exit at once and the
    // two starts would not overlap.
    QTRY_VERIFY(_manager->liveBridge()->isIngestPaused());

    // The first start still waits for the old FFmpeg to exit when the user picks another file.
    QCoro::Task<ServedResource> first
        = _manager->startHlsSession(test::mediaClips().h264AacMp4, remuxPlan());
    // The later start is awaited first while the earlier one is still pending, so both are in
    // progress together.
    const QString url
        = test::await(_manager->startHlsSession(test::mediaClips().twoAudioSrtMkv, remuxPlan()))
              .url;
    try {
        // The superseded start has to end as well, by throwing; a task that stayed pending would
        // leave its caller waiting.
        test::await(std::move(first), 10s);
        QFAIL("the earlier start replaced the later one");
    } catch (const CastException& superseded) {
        QCOMPARE(superseded.code(), CastErrorCode::videoPreparationFailed);
    }

    const QString id = *_manager->currentSessionId();
    QVERIFY(url.contains(u"/hls/"_s + id + u"/"_s));
    QCOMPARE(httpGet(url).status, 200);
    // The earlier start may have got as far as making a folder, and it must have cleaned that up
    // itself.
    QCOMPARE(_sessionDirectories(), QStringList { id });
    QCOMPARE(probedCodecs(url), (QStringList { u"h264"_s, u"aac"_s }));
}

void TestHlsPipelineManager::registryDisposalPurgesTheRunningSession()
{
    // A registry with its own manager, backend and server, so that the fixture's objects have no
    // part in the teardown.
    auto registry = std::make_unique<ServiceRegistry>();
    const QString scratch = _scratch->path();
    // Set before the first read, since reading a provider creates its object. The storage uses the
    // test's folder, so _sessionDirectories() also sees the sessions made here.
    registry->overrideWith(tempStorageManagerProvider,
        [scratch](ServiceRegistry&) { return std::make_unique<TempStorageManager>(scratch); });
    registry->overrideWith(localIpResolverProvider, [](ServiceRegistry&) {
        return std::make_unique<LocalIpResolver>(
            [] { return std::vector<NetworkInterfaceAddresses> {}; });
    });
    // The resolver is taken from the same registry, so the server depends on an object that the
    // registry also has to release.
    registry->overrideWith(localHttpServerProvider, [](ServiceRegistry& r) {
        return std::make_unique<LocalHttpServer>(&r.read(localIpResolverProvider), quint16(0));
    });
    HlsPipelineManager& manager = registry->read(hlsPipelineManagerProvider);
    // Reading the manager must have created its backend too, otherwise the teardown would have no
    // job to stop.
    QVERIFY(registry->contains(mediaBackendProvider));
    QVERIFY(test::await(registry->read(localHttpServerProvider).start(), 10s).isRunning);

    // A longer job, so that it still runs when the registry is torn down.
    QString error;
    const QStringList clipArguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"testsrc2=size=320x240:rate=25"_s, u"-t"_s, u"60"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
        u"ultrafast"_s };
    const std::optional<QString> clip = test::makeClip(u"long.mkv"_s, clipArguments, &error);
    QVERIFY2(clip, qPrintable(error));
    StreamingPlan plan = transcodePlan(test::await(manager.detectHwAccelerator()));
    test::await(manager.startHlsSession(*clip, plan));
    QCOMPARE(_sessionDirectories().size(), 1);
    // A precondition: with the job already finished, the checks after the teardown would prove
    // nothing.
    QVERIFY(registry->read(mediaBackendProvider).isProcessRunning());

    const QString id = *manager.currentSessionId();
    // The session id occurs in FFmpeg's command line through the output folder, so pgrep finds
    // this very job: exit code 0 means a match and 1 means none.
    QCOMPARE(runTool(u"pgrep"_s, { u"-f"_s, id }).exitCode, 0);

    // The orderly stop awaits the teardown on the running loop; nothing spins one inside.
    bool loopTurnedInside = false;
    QCoro::Task<> teardown = registry->disposeAsync();
    // Not finished yet, so the teardown has suspended and returned control instead of blocking
    // until FFmpeg exits.
    QVERIFY(!teardown.isReady());
    // A zero timer fires when the loop next turns. It is set after the call, so it shows that the
    // caller's loop runs during the teardown.
    QTimer::singleShot(0, [&loopTurnedInside] { loopTurnedInside = true; });
    test::await(std::move(teardown), 15s);
    QVERIFY(loopTurnedInside);
    QVERIFY(_sessionDirectories().isEmpty());
    // The job writing into that session was stopped, not left behind.
    QCOMPARE(runTool(u"pgrep"_s, { u"-f"_s, id }).exitCode, 1);
}

// Torn down where nothing can be awaited, the registry runs no event loop of its own: the
// job is killed by its owner's destructor, and its directory waits for the next purge.
void TestHlsPipelineManager::teardownWithoutWaitingRunsNoLoop()
{
    auto registry = std::make_unique<ServiceRegistry>();
    const QString scratch = _scratch->path();
    registry->overrideWith(tempStorageManagerProvider,
        [scratch](ServiceRegistry&) { return std::make_unique<TempStorageManager>(scratch); });
    registry->overrideWith(localIpResolverProvider, [](ServiceRegistry&) {
        return std::make_unique<LocalIpResolver>(
            [] { return std::vector<NetworkInterfaceAddresses> {}; });
    });
    registry->overrideWith(localHttpServerProvider, [](ServiceRegistry& r) {
        return std::make_unique<LocalHttpServer>(&r.read(localIpResolverProvider), quint16(0));
    });
    HlsPipelineManager& manager = registry->read(hlsPipelineManagerProvider);
    QVERIFY(test::await(registry->read(localHttpServerProvider).start(), 10s).isRunning);
    QString error;
    const QStringList clipArguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"testsrc2=size=320x240:rate=25"_s, u"-t"_s, u"60"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
        u"ultrafast"_s };
    const std::optional<QString> clip = test::makeClip(u"long.mkv"_s, clipArguments, &error);
    QVERIFY2(clip, qPrintable(error));
    // The software encoder is named directly, as detection is not the subject here.
    test::await(manager.startHlsSession(*clip, transcodePlan(HwAccelerator::softwareFallback)));
    const QString id = *manager.currentSessionId();
    QCOMPARE(runTool(u"pgrep"_s, { u"-f"_s, id }).exitCode, 0);

    bool loopTurned = false;
    // Queued before the teardown, so any event loop run inside it would fire this timer and give
    // it away.
    QTimer::singleShot(0, [&loopTurned] { loopTurned = true; });
    registry->dispose();
    // Destroys what dispose may have left, so owners' destructors have run before the checks
    // begin.
    registry.reset();
    // Has to come before runTool, whose own event loop would fire the timer and spoil the answer.
    QVERIFY(!loopTurned);
    QCOMPARE(runTool(u"pgrep"_s, { u"-f"_s, id }).exitCode, 1);
    // Removing the folder is work that has to be awaited, so it is expected to be still there at
    // this point.
    QCOMPARE(_sessionDirectories(), QStringList { id });
    // A different storage object on the same root clears it, as the next start of the program
    // would.
    test::await(_storage->purgeAll());
    QCOMPARE(_sessionDirectories(), QStringList {});
}

// A player that joins while FFmpeg is still writing the playlist (a television that loads
// late or reconnects) starts at the first segment when it honours #EXT-X-START, as
// televisions' players and FFmpeg with -prefer_x_start do, and so decodes every frame.
void TestHlsPipelineManager::lateReaderOfAGrowingPlaylistDecodesFromTheStart()
{
    // 20 s with a keyframe each second: five 4 s segments.
    QString error;
    // At 25 frames a second, "-g 25" puts a keyframe on each second, so the copy can be cut
    // exactly every 4 s.
    const QStringList clipArguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
        u"testsrc2=size=320x240:rate=25"_s, u"-t"_s, u"20"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
        u"ultrafast"_s, u"-g"_s, u"25"_s };
    const std::optional<QString> clip
        = test::makeClip(u"twenty_seconds.mkv"_s, clipArguments, &error);
    QVERIFY2(clip, qPrintable(error));
    const QString directory = _scratch->filePath(u"growing"_s);
    QVERIFY(QDir().mkpath(directory));
    // The backend is used without the manager, because the test needs to control the playlist file
    // itself.
    test::await(_backend->startHls(*clip, directory, remuxPlan(), std::nullopt));
    // The job is left to finish first; the growing state is then staged from the complete
    // playlist, which does not depend on the speed of the machine.
    QTRY_VERIFY_WITH_TIMEOUT(!_backend->isProcessRunning(), 30000);

    // The state of the playlist while the job still runs: every segment so far, no end yet.
    const QString playlistPath = directory + u"/index.m3u8"_s;
    QFile written(playlistPath);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray complete = written.readAll();
    written.close();
    QVERIFY2(complete.contains("#EXT-X-PLAYLIST-TYPE:EVENT\n"), complete.constData());
    QCOMPARE(complete.count("#EXTINF:"), 5);
    // Written beside the playlist and then renamed over it. A rename replaces the file in one
    // step, so a request arriving meanwhile reads the old or the new text and not half of one.
    const auto replacePlaylist = [&](const QByteArray& text) {
        QFile next(playlistPath + u".next"_s);
        QVERIFY(next.open(QIODevice::WriteOnly | QIODevice::Truncate));
        next.write(text);
        next.close();
        QVERIFY(::rename(qPrintable(next.fileName()), qPrintable(playlistPath)) == 0);
    };
    QByteArray growing = complete;
    // The end tag is what tells a player that the list is final. Without it the reader treats the
    // stream as still growing and keeps asking for the playlist.
    growing.replace("#EXT-X-ENDLIST\n", "");
    replacePlaylist(growing);
    const std::optional<ServedResource> served
        = _server->registerHlsSession(u"late0001"_s, directory);
    QVERIFY(served);

    QProcess reader;
    // framecrc prints one line for each decoded frame and writes no video, so counting lines
    // counts frames.
    reader.start(QStandardPaths::findExecutable(u"ffmpeg"_s),
        { u"-hide_banner"_s, u"-nostats"_s, u"-v"_s, u"error"_s, u"-prefer_x_start"_s, u"1"_s,
            u"-i"_s, served->url, u"-map"_s, u"0:v:0"_s, u"-f"_s, u"framecrc"_s, u"-"_s });
    QVERIFY(reader.waitForStarted(5000));
    // Also covers checks that return early, so no reader is left running against the server.
    const auto stopReader = qScopeGuard([&] {
        reader.kill();
        reader.waitForFinished(2000);
    });
    // The job "ends" once the reader has joined.
    QTest::qWait(1500);
    replacePlaylist(complete);
    // The wait turns the event loop, which lets the server answer the reader's requests.
    QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 30000);
    QCOMPARE(reader.exitCode(), 0);
    int frames = 0;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        // Lines beginning with "#" are framecrc's header, not frames.
        if (!line.isEmpty() && !line.startsWith('#'))
            ++frames;
    }
    // 20 s at 25 frames a second are 500. A reader that joined near the live edge would miss whole
    // segments and come out far below.
    QCOMPARE(frames, 20 * 25);
}

void TestHlsPipelineManager::wholeLengthSegmentsAreMadeWhereThePlayerAsks_data()
{
    // A copy can be cut only where the source has keyframes, while an encoder can place them on a
    // grid, so the two plans arrive at their segments differently.
    QTest::addColumn<bool>("copy");
    QTest::newRow("remux on the keyframes of the Matroska index") << true;
    QTest::newRow("transcode on the 4 s grid") << false;
}

void TestHlsPipelineManager::wholeLengthSegmentsAreMadeWhereThePlayerAsks()
{
    QFETCH(bool, copy);
    const std::optional<QString> clip = fortySecondClip();
    QVERIFY(clip);
    // Runs of three segments that do not go on by themselves: what is written is known
    // whatever the speed of the encoder.
    VodHlsSession::Options options;
    // With these values a run from 0 writes 0 to 2, one from 8 writes at most 8 to 10, and one
    // from 5 writes 5 to 7. The steps below count runs on that basis.
    options.nearSegments = 2;
    options.maxSegmentsPerRun = 3;
    options.continueRuns = false;
    // Set before the start, as the session launches its first run while it is being started.
    _manager->setVodOptions(options);
    const StreamingPlan plan
        = copy ? remuxPlan() : transcodePlan(test::await(_backend->fallbackEncoder()));
    const QString url = test::await(_manager->startHlsSession(*clip, plan), 30s).url;
    VodHlsSession* vod = _manager->vodSession();
    QVERIFY(vod);

    const HttpResult playlist = httpGet(url);
    QCOMPARE(playlist.status, 200);
    QVERIFY(playlist.body.contains("#EXT-X-PLAYLIST-TYPE:VOD\n"));
    // The end tag is present although only the first few segments exist: the whole length is
    // announced up front and the segments are made on request.
    QVERIFY(playlist.body.endsWith("#EXT-X-ENDLIST\n"));
    const int count = vod->segments().count();
    QVERIFY(count >= 10);
    QCOMPARE(int(playlist.body.count("#EXTINF:")), count);
    // Segments of 4 s from one keyframe to the next, but the first and last (the first
    // picture comes 21 ms after the first sound).
    QVERIFY(int(playlist.body.count("#EXTINF:4.0")) >= count - 2);
    // Segment names follow from the index, so a segment can be requested before it has been
    // written.
    const auto segmentUrl = [&](int index) {
        return QUrl(url).resolved(QUrl(HlsSegmentPlan::segmentName(index))).toString();
    };
    const auto fetch = [&](int index) {
        // The long limit covers a request that is held while FFmpeg restarts and encodes.
        const HttpResult result = httpGet(segmentUrl(index), 20s);
        // A transport stream is made of 188-byte packets that begin with 0x47, so more than one
        // packet and a correct first byte are asked for.
        return result.status == 200 && result.body.size() > 188 && result.body.at(0) == 0x47;
    };

    // Written: at once, from the first run.
    QVERIFY(vod->isWritten(0));
    QVERIFY(fetch(0));
    // Near the encoder: held until written, by the same run.
    QVERIFY(fetch(2));
    // Still one run: a request just ahead of the encoder is cheaper to wait for than to restart
    // for.
    QCOMPARE(vod->runsStarted(), 1);
    // Far ahead: FFmpeg restarts at that segment.
    QVERIFY(fetch(8));
    QCOMPARE(vod->runsStarted(), 2);
    QCOMPARE(vod->runFirstIndex(), std::optional<int>(8));
    // Behind where the run started, not written yet: restarts there.
    QTRY_VERIFY_WITH_TIMEOUT(vod->isWritten(9), 20000);
    // No run covers segment 5 so far: the first ended after 2, and the one from 8 only moves
    // forward.
    QVERIFY(!vod->isWritten(5));
    QVERIFY(fetch(5));
    QCOMPARE(vod->runsStarted(), 3);
    QCOMPARE(vod->runFirstIndex(), std::optional<int>(5));
    // The run from 5 reaches 6 by itself, so the segment is either there already or on its way.
    QVERIFY(vod->isWritten(6) || fetch(6));
    // Indexes start at 0, so the count is the first one past the end and must not start a run.
    QCOMPARE(httpGet(segmentUrl(count)).status, 404);

    // A reader that seeks decodes one continuous timeline across segments of different runs
    // (6 and 7 from the run at 5, 8 and 9 from the run at 8).
    QTRY_VERIFY_WITH_TIMEOUT(!_backend->isProcessRunning(), 20000);
    // 26 s to 36 s spans segments 6, 7 and 8, so the cut at 32 s between two runs lies inside what
    // is decoded.
    const ToolResult reader = runTool(u"ffmpeg"_s,
        { u"-hide_banner"_s, u"-nostats"_s, u"-v"_s, u"error"_s, u"-ss"_s, u"26"_s, u"-i"_s, url,
            u"-map"_s, u"0:v:0"_s, u"-t"_s, u"10"_s, u"-f"_s, u"framecrc"_s, u"-"_s });
    QCOMPARE(reader.exitCode, 0);
    std::vector<qint64> pts;
    for (const QString& line : reader.output.split(u'\n')) {
        // A framecrc line holds stream, dts, pts, duration, size and checksum separated by commas,
        // so index 2 is the presentation time.
        const QStringList fields = line.split(u',');
        if (fields.size() > 3 && !line.startsWith(u'#'))
            pts.push_back(fields.at(2).trimmed().toLongLong());
    }
    // Ten seconds, give or take the frame the seek lands on.
    QVERIFY2(std::abs(int(pts.size()) - 10 * 25) <= 1, qPrintable(QString::number(pts.size())));
    // framecrc counts in frames: no gap, no repeat where one run's segment follows another's.
    for (std::size_t i = 1; i < pts.size(); ++i)
        QVERIFY2(pts[i] - pts[i - 1] == 1,
            qPrintable(u"frame %1: %2 after %3"_s.arg(i).arg(pts[i]).arg(pts[i - 1])));
}

void TestHlsPipelineManager::gstreamerSeeksIntoSegmentsOfOtherRuns()
{
    // A second reader, with its own demuxer and its own idea of a seek: GStreamer prerolls on
    // the first segment, seeks far ahead and plays across a cut between two runs.
    const QString reader
        = QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR "/support/gst_hls_seek_reader.py");
    const QString python = u"/usr/bin/python3"_s;
    // A separate check run tells missing GStreamer parts from a failure of the playback itself.
    const ToolResult check = runTool(python, { reader, u"--check"_s });
    if (check.exitCode != 0)
        qWarning("%s", qPrintable(check.errors + check.output));
    LUMIVANE_REQUIRE_PREREQUISITE(check.exitCode == 0,
        "GStreamer from Python with hlsdemux is missing (python3-gi, gir1.2-gstreamer-1.0)");
    const std::optional<QString> clip = fortySecondClip();
    QVERIFY(clip);
    // One segment a run, never continued: each segment the reader takes past the first is
    // made by a run of its own.
    VodHlsSession::Options options;
    // A run ends after a single segment, so any two neighbouring segments come from different runs
    // and a cut between them is certain to be tested.
    options.nearSegments = 2;
    options.maxSegmentsPerRun = 1;
    options.continueRuns = false;
    _manager->setVodOptions(options);
    const QString url = test::await(_manager->startHlsSession(*clip, remuxPlan()), 30s).url;
    VodHlsSession* vod = _manager->vodSession();
    QVERIFY(vod);
    // With the first run over and its count at 1, later runs can only come from what the reader
    // asks for.
    QTRY_VERIFY_WITH_TIMEOUT(!_backend->isProcessRunning(), 10000);
    QCOMPARE(vod->runsStarted(), 1);

    // 26 s is in segment 6 (24-28 s); four seconds of play reach into segment 7.
    constexpr qint64 target = 26'000'000'000;
    // Times are in nanoseconds: one frame at 25 frames a second lasts 40 ms, and the target above
    // is 26 s.
    constexpr qint64 frame = 40'000'000;
    const ToolResult run = runTool(python, { reader, url, u"26"_s, u"4"_s, u"20"_s });
    const QJsonObject answer = QJsonDocument::fromJson(run.output.toUtf8()).object();
    QVERIFY2(
        run.exitCode == 0 && answer.value(u"ok"_s).toBool(), qPrintable(run.output + run.errors));
    // The times arrive as JSON numbers. About 3e10 is far below 2^53, so the way through a double
    // loses nothing.
    std::vector<qint64> times;
    for (const QJsonValue& value : answer.value(u"frames"_s).toArray())
        times.push_back(qint64(value.toDouble()));
    QVERIFY(!times.empty());
    // An accurate seek: the first picture is the one showing at the target, not the keyframe.
    QVERIFY2(times.front() >= target - frame && times.front() <= target + frame,
        qPrintable(QString::number(times.front())));
    // Playback has to get to 30 s at least, which lies beyond the cut at 28 s.
    QVERIFY2(times.back() >= target + 4'000'000'000, qPrintable(QString::number(times.back())));
    // One timeline across the cut at 28 s: no jump, no step back, no repeat.
    for (std::size_t i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] > times[i - 1] && times[i] - times[i - 1] <= 2 * frame,
            qPrintable(u"frame %1: %2 after %3"_s.arg(i).arg(times[i]).arg(times[i - 1])));
    // FFmpeg was restarted for what the seek asked: segments 6 and 7 came from later runs.
    QVERIFY(vod->runsStarted() >= 3);
    // Together with the missing segment 3 this shows a true jump: the reader did not fetch its way
    // through the film to reach the target.
    QVERIFY(vod->isWritten(6) && vod->isWritten(7));
    QVERIFY(!vod->isWritten(3));
}

void TestHlsPipelineManager::segmentsFarBehindThePlayerGoPastTheDiskCap()
{
    // Ten segments of a copy, and room for almost nothing: what is far behind the latest
    // request goes, and is made again when asked for.
    const std::optional<QString> clip = fortySecondClip();
    QVERIFY(clip);
    VodHlsSession::Options options;
    // A cap of one byte is exceeded by any segment, so what survives is decided by keepBehind and
    // not by sizes.
    options.diskCapBytes = 1;
    options.keepBehind = 1;
    _manager->setVodOptions(options);
    const QString url = test::await(_manager->startHlsSession(*clip, remuxPlan())).url;
    VodHlsSession* vod = _manager->vodSession();
    QVERIFY(vod);
    const int last = vod->segments().count() - 1;
    QVERIFY(last >= 2);
    // Waits for the whole film to be written before asking for its end, so the request below meets
    // finished segments and starts no run.
    QTRY_VERIFY_WITH_TIMEOUT(vod->isWritten(last), 10000);
    const auto get = [&](int index) {
        return httpGet(QUrl(url).resolved(QUrl(HlsSegmentPlan::segmentName(index))).toString());
    };
    // This request moves the player's position to the end, which puts segment 0 far behind it.
    QCOMPARE(get(last).status, 200);
    QVERIFY(!vod->isWritten(0));
    // The file itself must be gone, not just the record of it, or no space would have been won.
    QVERIFY(!QFileInfo::exists(vod->directory() + u"/"_s + HlsSegmentPlan::segmentName(0)));
    QVERIFY(vod->isWritten(last - 1)); // kept: just behind the player
    QCOMPARE(vod->runsStarted(), 1);
    const HttpResult again = get(0);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.body.at(0), char(0x47));
    // Segment 0 had to be made again, so a second run was started for it.
    QCOMPARE(vod->runsStarted(), 2);
}

void TestHlsPipelineManager::cutsThatMissThePlanStopTheSession()
{
    // An index that does not match the file (a keyframe at 2.5 s where the file has them on
    // whole seconds): the first segment ends at 3 s instead of 2.5, and serving it as
    // segment 0 would give every later one other times than the playlist says.
    const QString& clip = test::mediaClips().twoAudioSrtMkv;
    const std::vector<HlsSegmentPlan::Time> wrong { 0ms, 2500ms };
    // The plan holds two segments, 0 to 2.5 s and 2.5 to 5 s, though the file cannot be cut at 2.5
    // s.
    const auto segments = HlsSegmentPlan::fromKeyframes(wrong, 5s, 3s);
    QVERIFY(segments && segments->count() == 2);
    const QString directory = _scratch->filePath(u"misplanned"_s);
    QVERIFY(QDir().mkpath(directory));
    // Built directly, because a session started through the manager would get its plan from the
    // file and not this wrong one.
    VodHlsSession session(*_backend, clip, directory, remuxPlan(), std::nullopt, *segments);
    test::await(session.startRunAt(0));
    // The inner wait of 10 s is shorter than the outer 15 s, so a refusal comes back as false
    // before the test's own limit could end it.
    QVERIFY(!test::await(session.waitForSegment(0, 10s), 15s));
    QVERIFY(session.cutsMisaligned());
    QVERIFY(!QFileInfo::exists(directory + u"/seg_00000.ts"_s));
    // A wait of 0 ms asks for the state as it is now: both segments are refused at once, so a
    // player is not kept waiting for a session that has given up.
    QCOMPARE(
        session.segment(u"seg_00000.ts"_s, 0ms).kind, HlsSegmentSource::Answer::Kind::unavailable);
    QCOMPARE(
        session.segment(u"seg_00001.ts"_s, 0ms).kind, HlsSegmentSource::Answer::Kind::unavailable);
    // A new run would cut at the same keyframes, so the requests above must not start one.
    QCOMPARE(session.runsStarted(), 1);
}

void TestHlsPipelineManager::fileWithoutVideoFailsBeforeAnyJob_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("live");
    QString error;
    // A sine tone with no picture source, which gives a playable file without any video stream.
    const QStringList mp3Arguments { u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=2"_s, u"-c:a"_s,
        u"libmp3lame"_s };
    const std::optional<QString> mp3 = test::makeClip(u"tone.mp3"_s, mp3Arguments, &error);
    QVERIFY2(mp3, qPrintable(error));
    const QString srt = test::mediaClips().directory + u"/subtitles.srt"_s;
    // Its cover picture is a video stream in ffprobe's eyes, not a film.
    QTest::newRow("m4a with cover art, HLS") << test::mediaClips().coverArtM4a << false;
    QTest::newRow("mp3, HLS") << *mp3 << false;
    QTest::newRow("srt, HLS") << srt << false;
    QTest::newRow("mp3, live MPEG-TS") << *mp3 << true;
}

void TestHlsPipelineManager::fileWithoutVideoFailsBeforeAnyJob()
{
    QFETCH(QString, input);
    QFETCH(bool, live);
    test::LogCapture logs;
    StreamingPlan plan = remuxPlan();
    plan.reason = u"Conteneur .m4a nécessitant un remuxage HLS"_s;
    // Kept outside the try block so that the checks run in one place, and a start that wrongly
    // succeeds shows as an empty optional.
    std::optional<CastException> failure;
    try {
        if (live)
            test::await(_manager->startLiveTsSession(input, plan));
        else
            test::await(_manager->startHlsSession(input, plan));
    } catch (const CastException& e) {
        failure = e;
    }
    QVERIFY(failure);
    QCOMPARE(failure->code(), CastErrorCode::videoPreparationFailed);
    // The message carries the file name without its folder.
    QCOMPARE(failure->message(), u"The file has no video stream: "_s + QFileInfo(input).fileName());
    // This text is in the line logged when a job is launched, so its absence shows that the
    // refusal came from probing and not from a failed FFmpeg run.
    QVERIFY(!logs.containsFragment(u"lumivane.DesktopFfmpegBackend"_s, u"Lancement FFmpeg"_s));
    QCOMPARE(_sessionDirectories(), QStringList {});
    QCOMPARE(_manager->currentSessionId(), std::nullopt);
}

// Runs with a core application: the tests need an event loop but no display. The class is declared
// in this source, so its generated moc code is included below.
QTEST_GUILESS_MAIN(TestHlsPipelineManager)
#include "tst_hls_pipeline_manager.moc"
