/*
 * Tests MobileFfmpegBackend through a fake toolkit, then FallbackMediaBackend choosing between
 * executables and that toolkit, and last the registry entries. The fake records each request and
 * keeps started jobs running until a test completes them, which lets stops, replacements and late
 * reports be placed at exact points. A task held in a variable has already run up to its first
 * suspension; test::await then drives it to its end. Some selection and registry tests use the
 * FFmpeg installed on the machine, while others confine the search to a scratch directory.
 */
#include "core/registry/service_registry.h"
#include "core/utils/completer.h"
#include "core/utils/transport_errors.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/data/fallback_media_backend.h"
#include "features/streaming_engine/data/ffmpeg_arguments.h"
#include "features/streaming_engine/data/ffprobe_parser.h"
#include "features/streaming_engine/data/in_process_media_toolkit.h"
#include "features/streaming_engine/data/mobile_ffmpeg_backend.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets the enumeration be used as a test data column, which is stored in a QVariant. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(lumivane::HwAccelerator)

namespace lumivane {

namespace {

// Log checks compare the French messages literally, so rewording one in the backend means changing
// it here too.
const QString mobileCategory = u"lumivane.MobileFfmpegBackend"_s;

// An in-process toolkit whose answers each test sets, recording what the backend asked.
// Asynchronous jobs stay running until the test completes them.
class FakeToolkit : public InProcessMediaToolkit
{
public:
    using Run = std::function<MediaToolkitSession(const QStringList&)>;

    std::optional<QString> version = u"6.0-fake"_s;
    bool versionThrows = false;
    bool startThrows = false;
    bool cancelThrows = false;
    bool completeDuringStart = false;
    // When set, a start returns its id only once this completes.
    Completer<bool>* holdStart = nullptr;
    // When set, a cancel completes only once this completes.
    Completer<bool>* holdCancel = nullptr;
    // A handler left unset makes the matching run throw, which is how the "<throw>" rows simulate
    // a failing toolkit.
    Run onFfmpeg;
    Run onFfprobe;

    int versionCalls = 0;
    QList<QStringList> ffmpegRuns;
    QList<QStringList> ffprobeRuns;
    QList<QStringList> starts;
    QList<qint64> cancels;

    QCoro::Task<std::optional<QString>> ffmpegVersion() override
    {
        // Counted before the possible throw, so a failed query is counted as well.
        ++versionCalls;
        if (versionThrows)
            throw StateError(u"boîte à outils absente"_s);
        co_return version;
    }
    QCoro::Task<MediaToolkitSession> runFfmpeg(QStringList arguments) override
    {
        ffmpegRuns << arguments;
        if (!onFfmpeg)
            throw StateError(u"pas de réponse prévue"_s);
        co_return onFfmpeg(arguments);
    }
    QCoro::Task<MediaToolkitSession> runFfprobe(QStringList arguments) override
    {
        ffprobeRuns << arguments;
        if (!onFfprobe)
            throw StateError(u"pas de réponse prévue"_s);
        co_return onFfprobe(arguments);
    }
    // The arguments are taken by value: a coroutine copies them into its frame, so they remain
    // valid while the start is suspended.
    QCoro::Task<qint64> startFfmpeg(
        QStringList arguments, CompletionCallback onComplete, LogCallback onLog) override
    {
        // Recorded before anything can fail or suspend, so a test can see the request while the
        // start is still pending.
        starts << arguments;
        if (startThrows)
            throw StateError(u"démarrage refusé"_s);
        // Ids start at 1 and rise by one per start; the tests rely on this when they name sessions
        // 1 and 2.
        const qint64 id = _nextId++;
        // Both callbacks are stored before the start completes or suspends, so a test can log to
        // or finish a job whose id the backend has not received yet.
        _completions.insert(id, std::move(onComplete));
        _logs.insert(id, std::move(onLog));
        // Reports the end of the job before its id has been returned, the earliest moment a
        // completion can arrive.
        if (completeDuringStart)
            complete(id, 1);
        // The pointer is read at this moment, so a test can give each of two overlapping starts
        // its own Completer.
        if (holdStart)
            co_await holdStart->wait(10s);
        co_return id;
    }
    QCoro::Task<> cancel(qint64 sessionId) override
    {
        // Noted before a refusal or a wait, so a cancel counts as asked even if it fails or is
        // still pending.
        cancels << sessionId;
        if (cancelThrows)
            throw StateError(u"annulation refusée"_s);
        if (holdCancel)
            co_await holdCancel->wait(10s);
    }

    // Callbacks are never removed, so a cancelled job can still report late. The id must belong to
    // an earlier start: an unknown one yields an empty function, and calling that throws.
    void log(qint64 id, const QString& message) { _logs.value(id)(message); }
    void complete(qint64 id, int rc)
    {
        MediaToolkitSession session;
        session.sessionId = id;
        session.returnCode = rc;
        _completions.value(id)(session);
    }

private:
    qint64 _nextId = 1;
    QHash<qint64, CompletionCallback> _completions;
    QHash<qint64, LogCallback> _logs;
};

// Answer for a run that ends at once. The session id is not set, since only started jobs are
// followed by id.
MediaToolkitSession finished(int rc, const QString& output = {})
{
    MediaToolkitSession session;
    session.returnCode = rc;
    session.output = output;
    return session;
}

StreamingPlan remuxPlan()
{
    StreamingPlan p;
    p.mode = StreamingMode::remux;
    return p;
}

// Creates a shell script that does nothing and exits with 0, enough for a lookup to find a tool of
// that name.
void writeTool(const QString& directory, const QString& name)
{
    QDir().mkpath(directory);
    QFile file(directory + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    // Without the execute permission the file would not count as a program.
    QVERIFY(file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

} // namespace

class TestMobileAndFallbackBackends : public QObject
{
    Q_OBJECT

    QTemporaryDir _scratch;

    // Points both the application directory and the search paths at one scratch folder, so an
    // installed FFmpeg is not found. Each test uses its own folder name, which keeps tools written
    // by one from showing up in another.
    std::unique_ptr<DesktopFfmpegBackend> desktopIn(const QString& name)
    {
        DesktopFfmpegBackend::Options options;
        options.applicationDirectory = _scratch.filePath(name);
        options.searchPaths = { _scratch.filePath(name) };
        QDir().mkpath(_scratch.filePath(name));
        return std::make_unique<DesktopFfmpegBackend>(options);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_scratch.isValid()); }

    // ---- In-process backend ----

    void unusableToolkitAnswersUnavailable()
    {
        // Questions put to an unusable toolkit get a negative or default answer; only starting a
        // job throws, because there is no sensible result to return.
        MobileFfmpegBackend backend(std::make_shared<UnavailableMediaToolkit>());
        QVERIFY(!test::await(backend.isAvailable()));
        QVERIFY(!test::await(backend.probe(u"/v/x.mkv"_s)));
        QVERIFY(!test::await(backend.extractEmbeddedSubtitle(u"/v/x.mkv"_s, u"/t/x.vtt"_s, 2)));
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::openH264);
        QVERIFY(!test::await(backend.supportsSubtitleBurnIn()));
        QVERIFY(!backend.isProcessRunning());
        QVERIFY(!backend.lastProcessError());
        QVERIFY_THROWS_EXCEPTION(StateError,
            test::await(backend.startHls(u"/v/x.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt)));
        QVERIFY(!backend.isProcessRunning());
    }

    void availabilityIsAskedOnce_data()
    {
        QTest::addColumn<QString>("version"); // "<none>": absent, "<throw>": fails
        QTest::addColumn<bool>("available");
        QTest::newRow("version text") << u"6.1.1"_s << true;
        // A version that is present but empty counts as unavailable, just like an absent one.
        QTest::newRow("empty version") << QString() << false;
        QTest::newRow("no version") << u"<none>"_s << false;
        QTest::newRow("query fails") << u"<throw>"_s << false;
    }
    void availabilityIsAskedOnce()
    {
        QFETCH(QString, version);
        QFETCH(bool, available);
        auto toolkit = std::make_shared<FakeToolkit>();
        toolkit->versionThrows = version == u"<throw>"_s;
        // In the "<throw>" row the text is stored too but never returned, since the query throws
        // first.
        toolkit->version = version == u"<none>"_s ? std::nullopt : std::optional(version);
        MobileFfmpegBackend backend(toolkit);
        QCOMPARE(test::await(backend.isAvailable()), available);
        // The second answer has to come from memory. That holds for negative answers and failed
        // queries as well, as the count of 1 shows in each row.
        QCOMPARE(test::await(backend.isAvailable()), available);
        QCOMPARE(toolkit->versionCalls, 1);
    }

    void probe_data()
    {
        QTest::addColumn<int>("rc");
        QTest::addColumn<QString>("output"); // "<throw>": the run fails
        QTest::addColumn<QString>("videoCodec"); // empty: no result
        QTest::addColumn<QString>("logLine");
        QTest::newRow("json")
            << 0 << uR"({"streams":[{"index":0,"codec_type":"video","codec_name":"vp9"}]})"_s
            << u"vp9"_s << QString();
        // Messages and JSON share one output text, so the lines ahead of the opening brace must be
        // passed over and not make the parse fail.
        QTest::newRow("error lines before the JSON")
            << 0
            << u"[matroska @ 0x1] Unknown entry 0x1234\n{\n  \"streams\": [{\"index\": 0, "
               "\"codec_type\": \"video\", \"codec_name\": \"h264\"}]\n}\n"_s
            << u"h264"_s << QString();
        // Blank output gives no result and, unlike the failures below, logs nothing about ffprobe.
        QTest::newRow("blank output") << 0 << u"  \n"_s << QString() << QString();
        // "{}" would parse, so this row shows that the return code is checked before the text is
        // used.
        QTest::newRow("failure code")
            << 1 << u"{}"_s << QString() << u"ffprobe mobile a échoué (rc=1) pour /v/x.mkv"_s;
        QTest::newRow("not JSON") << 0 << u"nope"_s << QString()
                                  << u"Erreur ffprobe mobile sur /v/x.mkv"_s;
        QTest::newRow("run fails")
            << 0 << u"<throw>"_s << QString() << u"Erreur ffprobe mobile sur /v/x.mkv"_s;
    }
    void probe()
    {
        QFETCH(int, rc);
        QFETCH(QString, output);
        QFETCH(QString, videoCodec);
        QFETCH(QString, logLine);
        auto toolkit = std::make_shared<FakeToolkit>();
        if (output != u"<throw>"_s)
            toolkit->onFfprobe = [=](const QStringList&) { return finished(rc, output); };
        test::LogCapture logs;
        MobileFfmpegBackend backend(toolkit);
        const auto result = test::await(backend.probe(u"/v/x.mkv"_s));
        // "?" separates a result without a video codec from no result at all, which gives an empty
        // string.
        QCOMPARE(result ? result->videoCodec.value_or(u"?"_s) : QString(), videoCodec);
        // Comparing the whole list also proves that ffprobe ran exactly once, without a retry
        // after a failure.
        QCOMPARE(toolkit->ffprobeRuns,
            QList<QStringList> { FfprobeParser::ffprobeArguments(u"/v/x.mkv"_s) });
        if (!logLine.isEmpty())
            QVERIFY(logs.contains(mobileCategory, logLine));
        else
            QVERIFY(!logs.containsFragment(mobileCategory, u"ffprobe"_s));
    }

    void detection_data()
    {
        QTest::addColumn<QString>("listing"); // "<throw>": the run fails
        QTest::addColumn<HwAccelerator>("expected");
        // The backend's preference decides, not the order of the listing: h264_qsv comes first in
        // the text, yet nvenc wins.
        QTest::newRow("nvenc before qsv") << u" h264_qsv\n h264_nvenc"_s << HwAccelerator::nvenc;
        // Both encoders are listed, and amf ranks before Media Foundation.
        QTest::newRow("amf") << u" h264_amf h264_mf"_s << HwAccelerator::amf;
        QTest::newRow("media foundation") << u" h264_mf"_s << HwAccelerator::mediaFoundation;
        // openH264 is the answer when nothing else is found, so its presence in the listing is not
        // examined.
        QTest::newRow("openh264 and x264 are not looked for")
            << u" libopenh264 libx264"_s << HwAccelerator::openH264;
        QTest::newRow("run fails") << u"<throw>"_s << HwAccelerator::openH264;
    }
    void detection()
    {
        QFETCH(QString, listing);
        QFETCH(HwAccelerator, expected);
        auto toolkit = std::make_shared<FakeToolkit>();
        if (listing != u"<throw>"_s)
            toolkit->onFfmpeg = [=](const QStringList&) { return finished(0, listing); };
        test::LogCapture logs;
        MobileFfmpegBackend backend(toolkit);
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), expected);
        // Asking again must neither run ffmpeg nor log the choice a second time, even if the first
        // run failed.
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), expected);
        QCOMPARE(toolkit->ffmpegRuns.size(), 1);
        QCOMPARE(toolkit->ffmpegRuns.first(), (QStringList { u"-hide_banner"_s, u"-encoders"_s }));
        QCOMPARE(
            logs.count(mobileCategory,
                u"Encodeur H.264 mobile sélectionné : "_s + hwAcceleratorDisplayName(expected)),
            1);
        // The encoder to fall back on stays openH264 whichever one was detected.
        QCOMPARE(test::await(backend.fallbackEncoder()), HwAccelerator::openH264);
    }

    void burnInSupport_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("supported");
        QTest::newRow("listed") << u" ... subtitles  V->V  Render text subtitles"_s << true;
        // The filter name has to stand as a word of its own; a plain substring search would
        // wrongly accept "nosubtitles".
        QTest::newRow("only inside a word") << u" ass V->V\n nosubtitles"_s << false;
        QTest::newRow("run fails") << u"<throw>"_s << false;
    }
    void burnInSupport()
    {
        QFETCH(QString, listing);
        QFETCH(bool, supported);
        auto toolkit = std::make_shared<FakeToolkit>();
        if (listing != u"<throw>"_s)
            toolkit->onFfmpeg = [=](const QStringList&) { return finished(0, listing); };
        MobileFfmpegBackend backend(toolkit);
        QCOMPARE(test::await(backend.supportsSubtitleBurnIn()), supported);
        // The answer is remembered, including the negative one after a failed run, so the filter
        // list is requested once.
        QCOMPARE(test::await(backend.supportsSubtitleBurnIn()), supported);
        QCOMPARE(toolkit->ffmpegRuns.size(), 1);
        QCOMPARE(toolkit->ffmpegRuns.first(), (QStringList { u"-hide_banner"_s, u"-filters"_s }));
    }

    void extraction_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("rc");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("codec");
        // The subtitle codec follows from the extension of the output file: .vtt gives webvtt,
        // .srt gives srt.
        QTest::newRow("vtt") << u"a.vtt"_s << 0 << QByteArray("WEBVTT\n") << true << u"webvtt"_s;
        QTest::newRow("srt") << u"a.srt"_s << 0 << QByteArray("1\n") << true << u"srt"_s;
        // A return code of 0 is not enough: an empty output file counts as a failed extraction.
        QTest::newRow("empty output") << u"b.vtt"_s << 0 << QByteArray() << false << u"webvtt"_s;
        // The reverse case: the file has content, but the return code makes it a failure.
        QTest::newRow("failure code") << u"c.srt"_s << 1 << QByteArray("x") << false << u"srt"_s;
    }
    void extraction()
    {
        QFETCH(QString, fileName);
        QFETCH(int, rc);
        QFETCH(QByteArray, written);
        QFETCH(bool, ok);
        QFETCH(QString, codec);
        const QString output = _scratch.filePath(fileName);
        auto toolkit = std::make_shared<FakeToolkit>();
        // Stands in for ffmpeg by writing the row's bytes to the last argument, where the output
        // path is expected.
        toolkit->onFfmpeg = [=](const QStringList& args) {
            QFile file(args.last());
            if (file.open(QIODevice::WriteOnly))
                file.write(written);
            return finished(rc);
        };
        test::LogCapture logs;
        MobileFfmpegBackend backend(toolkit);
        QCOMPARE(test::await(backend.extractEmbeddedSubtitle(u"/v/x.mkv"_s, output, 4)), ok);
        // "0:4" selects stream 4 of the first input, so the number passed in is the index in the
        // whole file, not a count of subtitles.
        QCOMPARE(toolkit->ffmpegRuns.first(),
            (QStringList { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s,
                u"/v/x.mkv"_s, u"-map"_s, u"0:4"_s, u"-c:s"_s, codec, output }));
        // The empty output row logs the failure with rc=0, so the message depends on the outcome
        // and not on the return code alone.
        QCOMPARE(logs.contains(
                     mobileCategory, u"Extraction sous-titre mobile échouée (rc=%1)"_s.arg(rc)),
            !ok);
    }

    void sessionsAreReplacedAndLateCompletionsIgnored()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        test::LogCapture logs;
        MobileFfmpegBackend backend(toolkit);

        test::await(backend.startHls(u"/v/x.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt));
        QCOMPARE(toolkit->starts.last(),
            FfmpegArguments::hls(u"/v/x.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt));
        QVERIFY(logs.contains(mobileCategory,
            u"Lancement FFmpeg intégré (Remux HLS) : "_s + toolkit->starts.last().join(u' ')));
        QVERIFY(backend.isProcessRunning());
        QCOMPARE(backend.sessionId(), std::optional<qint64>(1));
        // Log lines are trimmed, and a blank one does not replace the last real message.
        toolkit->log(1, u"  première erreur  "_s);
        toolkit->log(1, u"   "_s);
        QCOMPARE(backend.lastProcessError(), std::optional(u"première erreur"_s));

        StreamingPlan transcode = remuxPlan();
        transcode.mode = StreamingMode::transcode;
        transcode.copyVideo = false;
        test::await(backend.startLiveTs(
            u"/v/x.mkv"_s, u"tcp://127.0.0.1:5000"_s, transcode, u"/s/burn.srt"_s));
        // Starting a new job cancels the running one, here session 1, without a separate stop.
        QCOMPARE(toolkit->cancels, QList<qint64> { 1 });
        QCOMPARE(toolkit->starts.last(),
            FfmpegArguments::liveTs(
                u"/v/x.mkv"_s, u"tcp://127.0.0.1:5000"_s, transcode, u"/s/burn.srt"_s));
        QCOMPARE(backend.sessionId(), std::optional<qint64>(2));
        // The message of the first job must not be reported as an error of the second.
        QVERIFY(!backend.lastProcessError());

        // The cancelled job reports in late: logged, but the new job's state is kept.
        toolkit->log(1, u"dernier mot de l'ancienne"_s);
        toolkit->complete(1, 255);
        QVERIFY(logs.contains(mobileCategory, u"Session FFmpeg intégrée 1 terminée (rc=255)"_s));
        QVERIFY(backend.isProcessRunning());
        QCOMPARE(backend.sessionId(), std::optional<qint64>(2));
        QVERIFY(!backend.lastProcessError());

        // The last message outlives the job, so the reason of a failure can still be read once the
        // session id is gone.
        toolkit->log(2, u"Conversion failed!"_s);
        toolkit->complete(2, 1);
        QVERIFY(!backend.isProcessRunning());
        QVERIFY(!backend.sessionId());
        QCOMPARE(backend.lastProcessError(), std::optional(u"Conversion failed!"_s));

        // Nothing runs any more: stopping cancels nothing.
        test::await(backend.stopCurrentProcess());
        // The list still holds only the cancel from the replacement.
        QCOMPARE(toolkit->cancels, QList<qint64> { 1 });
    }

    void jobFinishingWhileStartingIsNotRunning()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        // The completion arrives before startFfmpeg() returns the id. If the backend then simply
        // stored the id, it would report a finished job as running for good.
        toolkit->completeDuringStart = true;
        MobileFfmpegBackend backend(toolkit);
        test::await(backend.startHls(u"/v/x.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt));
        QVERIFY(!backend.isProcessRunning());
        QVERIFY(!backend.sessionId());
    }

    // A stop asked while the toolkit is still starting the job: the job must not run on.
    void stopWhileStartingCancelsTheJob()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        Completer<bool> release;
        toolkit->holdStart = &release;
        MobileFfmpegBackend backend(toolkit);
        // Not awaited on purpose: the call has already reached the toolkit and is now suspended on
        // the Completer.
        auto start = backend.startHls(u"/v/x.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt);
        QCOMPARE(toolkit->starts.size(), 1);
        // The backend has no id to cancel yet, so it can only remember that the start is no longer
        // wanted.
        test::await(backend.stopCurrentProcess());
        QVERIFY(!backend.isProcessRunning());

        release.complete(true);
        test::await(std::move(start));
        // The cancel follows as soon as the id is known.
        QCOMPARE(toolkit->cancels, QList<qint64> { 1 });
        QVERIFY(!backend.isProcessRunning());
        QVERIFY(!backend.sessionId());
        // Messages from the abandoned job must not show up as the backend's last error.
        toolkit->log(1, u"après l'arrêt"_s);
        QVERIFY(!backend.lastProcessError());
    }

    // Overlapping starts: the replaced one returning first must not stop the newer start from
    // noticing that its own job already ended.
    void replacedStartDoesNotHideTheNewJobsEnd()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        Completer<bool> releaseFirst;
        Completer<bool> releaseSecond;
        MobileFfmpegBackend backend(toolkit);
        // Each start waits on the Completer set at the moment it is called, so the two can be
        // released separately.
        toolkit->holdStart = &releaseFirst;
        auto first = backend.startHls(u"/v/a.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt);
        toolkit->holdStart = &releaseSecond;
        auto second = backend.startHls(u"/v/b.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt);
        QCOMPARE(toolkit->starts.size(), 2);

        // The replaced start learns its id only now and cancels its own job; session 2 is not
        // touched.
        releaseFirst.complete(true);
        test::await(std::move(first));
        QCOMPARE(toolkit->cancels, QList<qint64> { 1 });
        // Job 2 ends before its start has returned. The backend has to keep this fact while the
        // first start finishes, or it would take job 2 for running once the id arrives.
        toolkit->complete(2, 1);
        releaseSecond.complete(true);
        test::await(std::move(second));
        QVERIFY(!backend.isProcessRunning());
        QVERIFY(!backend.sessionId());
    }

    // A stop asked while a start still waits for the old session's cancel: nothing may be
    // started after it.
    void stopWhileCancellingTheOldJobWins()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        test::LogCapture logs;
        MobileFfmpegBackend backend(toolkit);
        test::await(backend.startHls(u"/v/a.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt));
        Completer<bool> releaseCancel;
        // Set after the first start, so it holds back only the cancel made by the replacing start.
        toolkit->holdCancel = &releaseCancel;
        auto replacing = backend.startHls(u"/v/b.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt);
        QCOMPARE(toolkit->cancels, QList<qint64> { 1 });
        // Arrives while the replacing start is suspended inside the toolkit's cancel.
        test::await(backend.stopCurrentProcess());

        releaseCancel.complete(true);
        test::await(std::move(replacing));
        // Still the one start from before: the job for the second file never reached the toolkit.
        QCOMPARE(toolkit->starts.size(), 1);
        QVERIFY(!backend.isProcessRunning());
        QVERIFY(!backend.sessionId());
        QVERIFY(logs.containsFragment(mobileCategory, u"(Remux HLS) abandonné"_s));
    }

    void failedStartIsNotRunning()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        toolkit->startThrows = true;
        MobileFfmpegBackend backend(toolkit);
        // The error reaches the caller through the awaited task, and the backend must not be left
        // in a running state.
        QVERIFY_THROWS_EXCEPTION(StateError,
            test::await(backend.startHls(u"/v/x.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt)));
        QVERIFY(!backend.isProcessRunning());
    }

    void failedCancelIsLoggedAndIgnored()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        toolkit->cancelThrows = true;
        test::LogCapture logs;
        MobileFfmpegBackend backend(toolkit);
        test::await(backend.startHls(u"/v/x.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt));
        test::await(backend.stopCurrentProcess());
        // A refused cancel is logged but does not reach the caller; the job counts as stopped
        // either way.
        QVERIFY(!backend.isProcessRunning());
        QVERIFY(logs.containsFragment(mobileCategory, u"Annulation de la session 1 impossible"_s));
    }

    // ---- Fallback selection ----

    void executablesWinWhenPresent()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        // Default options search the machine itself, so this test needs an installed FFmpeg that
        // has the subtitles filter.
        auto desktop = std::make_unique<DesktopFfmpegBackend>();
        // Taken before ownership moves into the fallback backend, to compare identities
        // afterwards.
        DesktopFfmpegBackend* desktopRaw = desktop.get();
        FallbackMediaBackend backend(
            std::move(desktop), std::make_unique<MobileFfmpegBackend>(toolkit));
        QVERIFY(test::await(backend.isAvailable()));
        QCOMPARE(backend.selected(), desktopRaw);
        QVERIFY(test::await(backend.supportsSubtitleBurnIn()));
        // A probe that fails on a missing file is a plain negative answer and does not send the
        // request on to the toolkit, as the empty run lists confirm.
        QVERIFY(!test::await(backend.probe(_scratch.filePath(u"absent.mkv"_s))));
        QCOMPARE(toolkit->versionCalls, 0);
        QVERIFY(toolkit->ffmpegRuns.isEmpty());
        QVERIFY(toolkit->ffprobeRuns.isEmpty());
    }

    void nothingAvailable()
    {
        FallbackMediaBackend backend(desktopIn(u"nothing"_s),
            std::make_unique<MobileFfmpegBackend>(std::make_shared<UnavailableMediaToolkit>()));
        // Comes before any question has led to a choice, so there is no selected backend to stop
        // and the call just has to return.
        test::await(backend.stopCurrentProcess(), 100ms);
        QVERIFY(!test::await(backend.isAvailable()));
        QVERIFY(!backend.selected());
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::openH264);
        QVERIFY(!test::await(backend.probe(u"/v/x.mkv"_s)));
        QVERIFY(!test::await(backend.supportsSubtitleBurnIn()));
        QVERIFY(!backend.isProcessRunning());
        QVERIFY(!backend.lastProcessError());
    }

    void unavailableToolkitIsNotKept()
    {
        FallbackMediaBackend backend(desktopIn(u"later"_s),
            std::make_unique<MobileFfmpegBackend>(std::make_shared<UnavailableMediaToolkit>()));
        // Finding nothing must not be final: the tools written next are picked up by the second
        // question.
        QVERIFY(!test::await(backend.isAvailable()));
        writeTool(_scratch.filePath(u"later"_s), u"ffmpeg"_s);
        writeTool(_scratch.filePath(u"later"_s), u"ffprobe"_s);
        QVERIFY(test::await(backend.isAvailable()));
        // Compares addresses, so the very desktop backend passed in must be the selected one.
        QCOMPARE(backend.selected(), &backend.desktop());
    }

    void usableToolkitIsKept()
    {
        auto toolkit = std::make_shared<FakeToolkit>();
        toolkit->onFfmpeg = [](const QStringList&) { return finished(0, u" h264_qsv"_s); };
        FallbackMediaBackend backend(
            desktopIn(u"mobile"_s), std::make_unique<MobileFfmpegBackend>(toolkit));
        // Any question can trigger the choice, not just isAvailable(). The folder is empty, so the
        // toolkit is chosen, and qsv comes from its listing.
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::qsv);
        QCOMPARE(backend.selected(), &backend.mobile());

        // Executables appearing later do not change the choice made for this process.
        writeTool(_scratch.filePath(u"mobile"_s), u"ffmpeg"_s);
        writeTool(_scratch.filePath(u"mobile"_s), u"ffprobe"_s);
        // Switching backends midway could leave a job running in one while the other is asked to
        // stop it, so the start must still go to the toolkit.
        test::await(backend.startHls(u"/v/x.mkv"_s, u"/d"_s, remuxPlan(), std::nullopt));
        QCOMPARE(backend.selected(), &backend.mobile());
        QCOMPARE(toolkit->starts.size(), 1);
        QVERIFY(backend.isProcessRunning());
        toolkit->log(1, u"avertissement"_s);
        // Process state and errors are passed through from the selected backend.
        QCOMPARE(backend.lastProcessError(), std::optional(u"avertissement"_s));

        test::await(backend.stopCurrentProcess());
        QCOMPARE(toolkit->cancels, QList<qint64> { 1 });
        QVERIFY(!backend.isProcessRunning());
    }

    // ---- Registry ----

    void registryEntries()
    {
        ServiceRegistry registry;
        MediaBackend& backend = registry.read(mediaBackendProvider);
        QVERIFY(dynamic_cast<FallbackMediaBackend*>(&backend));
        // Reading the provider twice has to give the same object, since the choice of backend and
        // the running job live inside it.
        QCOMPARE(&registry.read(mediaBackendProvider), &backend);
        AsyncValue<bool>& burnIn = registry.read(subtitleBurnInSupportedProvider);
        // Asks the real FFmpeg of the machine, which must offer the subtitles filter.
        QVERIFY(test::await(burnIn.get()));
        // After get() has completed, the result can be read without waiting.
        QCOMPARE(burnIn.value(), std::optional(true));
        registry.dispose();
    }
};

} // namespace lumivane

QTEST_GUILESS_MAIN(lumivane::TestMobileAndFallbackBackends)
#include "tst_mobile_and_fallback_backends.moc"
