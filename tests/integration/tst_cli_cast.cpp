#include "core/storage/temp_storage_manager.h"
#include "l10n/app_localizations.h"

#include "support/dlna_renderer.h"
#include "support/fake_cast_receiver.h"
#include "support/mdns_responder.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"
#include "support/storage_files.h"

#include "support/await.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <utility>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr int rendererSide = 0;
constexpr int testSide = 1;
constexpr int rendererPort = 49320;
const QString rendererName = u"Salon CLI"_s;

} // namespace

// lumivane-cli cast as a user runs it, against a real gmediarender in a peer namespace: the
// caster itself runs in the test's namespace, where its discovery traffic stays.
class TestCliCast : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    std::unique_ptr<QTemporaryDir> _scratch;
    std::unique_ptr<QNetworkAccessManager> _client;
    TvReceiver _renderer;
    // The mDNS responder of the peer namespace, started when a case first announces a service.
    test::MdnsResponder _responder;
    QStringList _announced;
    QString _shortMp4;
    QString _shortMkv;
    QString _longMkv;

    // The caster's command line (run through env), with a temporary directory of its own.
    QStringList casterCommand(const QStringList& arguments) const
    {
        // Without the suite's logging rules: the caster's output is what a user sees.
        QStringList command { u"env"_s, u"-u"_s, u"QT_LOGGING_RULES"_s,
            u"TMPDIR="_s + _scratch->path(), u"XDG_DATA_HOME="_s + _scratch->filePath(u"data"_s),
            u"XDG_CONFIG_HOME="_s + _scratch->filePath(u"config"_s),
            QString::fromUtf8(LUMIVANE_CLI_PATH), u"cast"_s };
        return command + arguments;
    }

    // Starts the caster in the test namespace.
    QProcess* startCaster(const QStringList& arguments)
    {
        QStringList command = casterCommand(arguments);
        const QString program = command.takeFirst();
        return _network->startProcess(testSide, program, command);
    }

    QStringList storageEntries() const { return test::temporaryStorageFiles(_scratch->path()); }

    // Starts `fake` in the peer namespace (the caster leaves out services that point at its own
    // addresses), answering status requests with `script`.
    bool startPeerReceiver(test::FakeCastReceiver& fake, const std::optional<QJsonArray>& script,
        quint16 port, QString* error, const QStringList& flags = { u"launched"_s })
    {
        return fake.start(flags, error, script, _network->address(rendererSide), port,
            [this](const QString& program, const QStringList& arguments) {
                return _network->startProcess(rendererSide, program, arguments);
            });
    }

    // The statuses of one medium that plays (at `currentTime` seconds), then ends at the second
    // status request.
    static QJsonArray playsThenEnds(double currentTime = 1.0)
    {
        const QJsonObject playing { { u"mediaSessionId"_s, 1 }, { u"playerState"_s, u"PLAYING"_s },
            { u"currentTime"_s, currentTime } };
        const QJsonObject finished { { u"mediaSessionId"_s, 1 }, { u"playerState"_s, u"IDLE"_s },
            { u"idleReason"_s, u"FINISHED"_s } };
        return QJsonArray { QJsonArray { playing }, QJsonArray { finished } };
    }

    static bool zeroconfInstalled()
    {
        QProcess check;
        check.start(u"/usr/bin/python3"_s, { u"-c"_s, u"import zeroconf"_s });
        return check.waitForFinished(10000) && check.exitCode() == 0;
    }

    // Announces a service of the peer namespace over mDNS, from a real responder
    // (python3-zeroconf) started there on first use.
    // With `answerDelayMs`, the service is not announced and each query is answered that
    // late (a slow receiver).
    bool announce(const QString& type, const QString& name, quint16 port, const QString& host,
        const QJsonObject& txt, QByteArray* seen, int answerDelayMs = 0)
    {
        if (!_responder.isStarted()
            && !_responder.start(*_network, rendererSide, _network->address(rendererSide), seen))
            return false;
        QJsonObject service { { u"op"_s, u"register"_s }, { u"type"_s, type }, { u"name"_s, name },
            { u"port"_s, int(port) }, { u"host"_s, host },
            { u"address"_s, _network->address(rendererSide) }, { u"txt"_s, txt } };
        if (answerDelayMs > 0) {
            service.insert(u"op"_s, u"answer_late"_s);
            service.insert(u"delay_ms"_s, answerDelayMs);
        }
        _announced << name;
        return _responder.send(QJsonDocument(service).toJson(QJsonDocument::Compact),
            "registered " + name.toUtf8(), seen);
    }

    // Withdraws what the case announced, so that a later case that names the same host finds
    // no receiver of a fake that is gone.
    void withdrawAnnouncements()
    {
        for (const QString& name : std::exchange(_announced, {})) {
            const QJsonObject command { { u"op"_s, u"unregister"_s }, { u"name"_s, name } };
            QByteArray seen;
            QVERIFY(_responder.send(QJsonDocument(command).toJson(QJsonDocument::Compact),
                "unregistered " + name.toUtf8(), &seen));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(!QStandardPaths::findExecutable(u"gmediarender"_s).isEmpty(),
            "gmediarender not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty(), "ffmpeg not installed");

        QString error;
        QStringList mp4 = test::h264AacClipArguments(2);
        mp4 << u"-movflags"_s << u"+faststart"_s;
        const auto shortMp4 = test::makeClip(u"cli_first.mp4"_s, mp4, &error);
        QVERIFY2(shortMp4, qPrintable(error));
        const auto shortMkv
            = test::makeClip(u"cli_second.mkv"_s, test::h264AacClipArguments(3), &error);
        QVERIFY2(shortMkv, qPrintable(error));
        const auto longMkv
            = test::makeClip(u"cli_long.mkv"_s, test::h264AacClipArguments(30), &error);
        QVERIFY2(longMkv, qPrintable(error));
        _shortMp4 = *shortMp4;
        _shortMkv = *shortMkv;
        _longMkv = *longMkv;

        _network = std::make_unique<test::NetworkNamespacePair>();
        QVERIFY2(_network->create(&error), qPrintable(error));
        QVERIFY2(
            test::startGmediarender(*_network, rendererSide, rendererName, rendererPort, &error),
            qPrintable(error));
        _renderer = test::gmediarenderReceiver(
            rendererName, _network->address(rendererSide), rendererPort);
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        _client = std::make_unique<QNetworkAccessManager>();
    }

    void init()
    {
        _scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(_scratch->isValid());
    }

    void cleanup() { withdrawAnnouncements(); }

    void cleanupTestCase()
    {
        _client.reset();
        _network.reset();
    }

    void castsEveryFileInTurnAndExitsAtTheEnd()
    {
        // Files that cannot be cast are said first, in probe's words, and passed over: an
        // empty "film" first of all, and a song between the two films.
        const QString empty = _scratch->filePath(u"empty.mp4"_s);
        QFile(empty).open(QIODevice::WriteOnly);
        QString error;
        const auto song = test::makeClip(u"cli_song.m4a"_s,
            { u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=1"_s, u"-c:a"_s,
                u"aac"_s },
            &error);
        QVERIFY2(song, qPrintable(error));
        // Found by its name in another case, over SSDP.
        QProcess* caster = startCaster({ empty, _shortMp4, *song, _shortMkv, u"--to"_s,
            u"salon cli"_s, u"--discover-seconds"_s, u"10"_s });
        QVERIFY(caster->waitForFinished(60000));
        // The namespace pair merges the two channels; nothing but status lines is printed.
        const QString output = QString::fromUtf8(caster->readAll());
        QVERIFY2(caster->exitStatus() == QProcess::NormalExit && caster->exitCode() == 0,
            qPrintable(output));
        // Standard output is not a terminal: one plain line per change, no redrawing.
        QVERIFY(!output.contains(u'\r'));
        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        const auto playing = [&lines](const QString& title) {
            return std::any_of(lines.cbegin(), lines.cend(), [&title](const QString& line) {
                return line.startsWith(u"Playing on "_s + rendererName) && line.contains(title);
            });
        };
        QVERIFY2(playing(u"cli_first"_s), qPrintable(output));
        QVERIFY2(playing(u"cli_second"_s), qPrintable(output));
        // gmediarender declares video/x-matroska (its GStreamer reads Matroska): the MKV goes
        // as it is, like the MP4.
        QVERIFY2(lines.filter(u"[Remux]"_s).isEmpty(), qPrintable(output));
        QVERIFY(lines.filter(u"cli_second"_s).filter(u"[Direct Play]"_s).size() > 0);
        QVERIFY2(lines.last().startsWith(u"Playback finished"_s), qPrintable(output));
        QVERIFY2(lines.contains(
                     u"lumivane-cli cast: "_s + empty + u": not a readable media file; skipped"_s),
            qPrintable(output));
        QVERIFY2(
            lines.contains(u"lumivane-cli cast: "_s + *song + u": has no video stream; skipped"_s),
            qPrintable(output));
        QVERIFY2(lines.filter(u"empty"_s).filter(u"Playing"_s).isEmpty(), qPrintable(output));
        QCOMPARE(storageEntries(), QStringList());
    }

    // A renderer switched on a second after the cast started is found by its first
    // announcement (or a repeated search) during the discovery window, and played on.
    void castsToARendererSwitchedOnDuringItsWindow()
    {
        QProcess* caster = startCaster(
            { _longMkv, u"--to"_s, u"Tardif cli"_s, u"--discover-seconds"_s, u"15"_s });
        QTest::qWait(1000);
        QElapsedTimer sinceStart;
        sinceStart.start();
        QString error;
        QProcess* late = test::startGmediarender(
            *_network, rendererSide, u"Tardif cli"_s, rendererPort + 1, &error);
        QVERIFY2(late, qPrintable(error));
        QByteArray seen;
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(
                     caster, "Playing on Tardif cli", 15000, &seen),
            seen.constData());
        qInfo("playing %lld ms after the renderer started", sinceStart.elapsed());
        ::kill(pid_t(caster->processId()), SIGINT);
        QVERIFY(caster->waitForFinished(20000));
        QCOMPARE(caster->exitCode(), 128 + SIGINT);
        late->terminate();
        QVERIFY(late->waitForFinished(5000));
    }

    void sigintWhilePlayingStopsInOrder()
    {
        // Found by its host, the protocol naming which of the host's receivers.
        QProcess* caster = startCaster({ _longMkv, u"--to"_s, _network->address(rendererSide),
            u"--protocol"_s, u"dlna"_s, u"--discover-seconds"_s, u"10"_s });
        QByteArray seen;
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(caster, "Playing on", 30000, &seen),
            seen.constData());
        QCOMPARE(test::await(test::rendererTransportState(_client.get(), _renderer)), u"PLAYING"_s);

        ::kill(pid_t(caster->processId()), SIGINT);
        QVERIFY(caster->waitForFinished(20000));
        QCOMPARE(caster->exitStatus(), QProcess::NormalExit);
        QCOMPARE(caster->exitCode(), 128 + SIGINT);
        QCOMPARE(test::await(test::rendererTransportState(_client.get(), _renderer)), u"STOPPED"_s);
        QCOMPARE(storageEntries(), QStringList());
    }

    void castsToACastReceiverAnnouncedOverMdns()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(zeroconfInstalled(), "python3-zeroconf not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");

        // An MP4 with a sidecar SRT beside it, and an MKV.
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        const QString movie = _scratch->filePath(u"movie.mp4"_s);
        QVERIFY(QFile::copy(clips.h264AacMp4, movie));
        QVERIFY(QFile::copy(QDir(clips.directory).filePath(u"subtitles.srt"_s),
            _scratch->filePath(u"movie.srt"_s)));

        // The receiver lives in the peer namespace (the caster leaves out services that point
        // at its own addresses): each medium plays, then ends at the second status request.
        const QJsonObject playing { { u"mediaSessionId"_s, 1 }, { u"playerState"_s, u"PLAYING"_s },
            { u"currentTime"_s, 1.0 } };
        const QJsonObject finished { { u"mediaSessionId"_s, 1 }, { u"playerState"_s, u"IDLE"_s },
            { u"idleReason"_s, u"FINISHED"_s } };
        const QJsonArray script { QJsonArray { playing }, QJsonArray { playing },
            QJsonArray { finished } };
        test::FakeCastReceiver fake;
        QString error;
        QVERIFY2(startPeerReceiver(fake, script, 0, &error), qPrintable(error));
        QByteArray responderOutput;
        QVERIFY2(
            announce(u"_googlecast._tcp"_s, u"Chromecast-cli"_s, fake.port(), u"cast-cli.local."_s,
                QJsonObject { { u"fn"_s, u"Living Room TV"_s } }, &responderOutput),
            responderOutput.constData());

        QProcess* caster = startCaster(
            { movie, _shortMkv, u"--to"_s, u"living room tv"_s, u"--discover-seconds"_s, u"10"_s });
        QVERIFY(caster->waitForFinished(60000));
        const QString output = QString::fromUtf8(caster->readAll());
        QVERIFY2(caster->exitStatus() == QProcess::NormalExit && caster->exitCode() == 0,
            qPrintable(output + fake.transcript()));

        QList<QJsonObject> loads;
        const auto collectLoads = [&fake, &loads] {
            loads.clear();
            for (const auto& event : fake.received()) {
                if (event.type() == u"LOAD")
                    loads << event.json.value(u"media"_s).toObject();
            }
            return loads.size() >= 2;
        };
        // The receiver's log is read on the event loop, which the blocking wait above held.
        fake.waitFor(collectLoads, 5s);
        QCOMPARE(loads.size(), 2);
        // The MP4 goes as it is, with its sidecar subtitles as a WebVTT track.
        QCOMPARE(loads[0].value(u"contentType"_s).toString(), u"video/mp4"_s);
        QVERIFY(loads[0].value(u"contentId"_s).toString().contains(u"/media/"_s));
        const QJsonArray tracks = loads[0].value(u"tracks"_s).toArray();
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks[0].toObject().value(u"trackContentType"_s).toString(), u"text/vtt"_s);
        QVERIFY(tracks[0].toObject().value(u"trackContentId"_s).toString().endsWith(u".vtt"_s));
        // The MKV goes over HLS, from the caster's address on the receiver's network.
        QCOMPARE(loads[1].value(u"contentType"_s).toString(), u"application/vnd.apple.mpegurl"_s);
        const QUrl hls(loads[1].value(u"contentId"_s).toString());
        QVERIFY(hls.path().endsWith(u"/index.m3u8"_s));
        QCOMPARE(hls.host(), _network->address(testSide));
        QVERIFY(output.contains(u"Playing on Living Room TV"_s));
        QCOMPARE(storageEntries(), QStringList());
    }

    // A name that stands for a DLNA renderer and a Cast receiver goes to the Cast receiver,
    // even when the renderer is listed first and the receiver's mDNS answer comes later than
    // responders usually take: the cast waits for multicast DNS's first answers, not less.
    void aNameOfCastAndDlnaGoesOverCastWhenItsAnswerComesLate()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(zeroconfInstalled(), "python3-zeroconf not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");
        test::FakeCastReceiver fake;
        QString error;
        QVERIFY2(startPeerReceiver(fake, playsThenEnds(), 0, &error), qPrintable(error));
        QByteArray responderOutput;
        QVERIFY2(announce(u"_googlecast._tcp"_s, u"Chromecast-late"_s, fake.port(),
                     u"cast-late.local."_s, QJsonObject { { u"fn"_s, rendererName } },
                     &responderOutput, 150),
            responderOutput.constData());

        QProcess* caster = startCaster(
            { _shortMp4, u"--to"_s, rendererName.toLower(), u"--discover-seconds"_s, u"10"_s });
        QVERIFY(caster->waitForFinished(60000));
        const QString output = QString::fromUtf8(caster->readAll());
        QVERIFY2(caster->exitStatus() == QProcess::NormalExit && caster->exitCode() == 0,
            qPrintable(output + fake.transcript()));
        // The renderer is usually listed first, and the command then says which of the two
        // it chose. On a busy host the renderer's description can take longer than the late
        // answer: the Cast receiver is then the only match when the cast starts, and what
        // must hold is the same, the LOAD below.
        if (output.contains(u"names receivers over"_s))
            QVERIFY2(output.contains(u"names receivers over Google Cast, DLNA; casting over "
                                     "Google Cast"_s),
                qPrintable(output));
        const auto loaded = [&fake] {
            const auto events = fake.received();
            return std::any_of(events.cbegin(), events.cend(),
                [](const auto& event) { return event.type() == u"LOAD"; });
        };
        QVERIFY2(fake.waitFor(loaded, 5s), qPrintable(fake.transcript()));
    }

    // A file the window's playlist left off part-way begins there, and --start begins it
    // elsewhere (the Cast LOAD's currentTime says where); the window's playlist file is read
    // and left exactly as it was. A --start past the end of the file is a usage error.
    void startsWhereTheWindowLeftOffUnlessTold_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<double>("currentTime"); // of the LOAD; -1: none is sent
        QTest::addColumn<QString>("said");
        QTest::newRow("where the window left it")
            << QStringList {} << 0 << 1.5 << u"cli_first.mp4: resuming at 00:01"_s;
        QTest::newRow("--start") << QStringList { u"--start"_s, u"0:01.25"_s } << 0 << 1.25
                                 << QString();
        QTest::newRow("--start past the end") << QStringList { u"--start"_s,
            u"5"_s } << 2 << -1.0 << u"--start 00:05 is past the end of cli_first.mp4"_s;
    }

    void startsWhereTheWindowLeftOffUnlessTold()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(double, currentTime);
        QFETCH(QString, said);
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");
        const QString windowFolder = _scratch->filePath(u"data/Lumivane"_s);
        QVERIFY(QDir().mkpath(windowFolder));
        const QByteArray windowPlaylist = "[{\"id\":\"w1\",\"filePath\":\"" + _shortMp4.toUtf8()
            + "\",\"title\":\"cli_first\",\"durationMs\":2000,\"resumePositionMs\":1500,"
              "\"x\":[1]}]";
        QFile file(windowFolder + u"/playlist.json"_s);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(windowPlaylist) > 0);
        file.close();

        test::FakeCastReceiver fake;
        QString error;
        QVERIFY2(startPeerReceiver(fake, playsThenEnds(1.6), 8009, &error), qPrintable(error));
        QProcess* caster
            = startCaster(QStringList { _shortMp4, u"--to"_s, _network->address(rendererSide),
                              u"--protocol"_s, u"googleCast"_s, u"--discover-seconds"_s, u"1"_s }
                + options);
        QVERIFY(caster->waitForFinished(60000));
        const QString output = QString::fromUtf8(caster->readAll());
        QVERIFY2(caster->exitCode() == exitCode, qPrintable(output + fake.transcript()));
        QVERIFY2(output.contains(said), qPrintable(output));

        QList<double> loads;
        fake.waitFor(
            [&fake, &loads] {
                loads.clear();
                for (const auto& event : fake.received()) {
                    if (event.type() == u"LOAD")
                        loads << event.json.value(u"currentTime"_s).toDouble();
                }
                return !loads.isEmpty();
            },
            currentTime < 0 ? 500ms : 5s);
        QCOMPARE(loads, currentTime < 0 ? QList<double> {} : QList<double> { currentTime });
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), windowPlaylist);
        QCOMPARE(QDir(windowFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList { u"playlist.json"_s });
    }

    // A television's name and a file's name may carry escape sequences (a title set, colours
    // changed, lines broken): every line the command prints has them made harmless. Also: an
    // unmatched target lists what was found, a file given twice is said, and the French log
    // lines appear only with -v.
    void namesFromFilesAndTheNetworkReachTheTerminalCleaned()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(zeroconfInstalled(), "python3-zeroconf not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");
        const QString film = _scratch->filePath(u"film\x1b]0;pwned\x07\x1b[2J.mp4"_s);
        QVERIFY(QFile::copy(_shortMp4, film));
        test::FakeCastReceiver fake;
        QString error;
        QVERIFY2(startPeerReceiver(fake, playsThenEnds(), 0, &error), qPrintable(error));
        QByteArray responderOutput;
        QVERIFY2(
            announce(u"_googlecast._tcp"_s, u"Chromecast-esc"_s, fake.port(), u"cast-esc.local."_s,
                QJsonObject { { u"fn"_s, u"Salle\x1b]0;owned\x07\x1b[31m Cast\nTV"_s } },
                &responderOutput),
            responderOutput.constData());
        const auto run = [this](const QStringList& options, const QStringList& arguments) {
            // A pattern of the test's own marks each log line (it wins over the program's).
            QStringList command = casterCommand(arguments);
            command.insert(3, u"QT_MESSAGE_PATTERN=@@LOG %{message}"_s);
            command.insert(command.indexOf(u"cast"_s), options.join(u' '));
            command.removeAll(QString());
            const QString program = command.takeFirst();
            QProcess* caster = _network->startProcess(testSide, program, command);
            caster->waitForFinished(60000);
            return std::pair { caster->exitCode(), QString::fromUtf8(caster->readAll()) };
        };
        const auto controlCharacters = [](const QString& text) {
            return std::count_if(text.cbegin(), text.cend(),
                [](QChar c) { return c.category() == QChar::Other_Control && c != u'\n'; });
        };

        // Quiet, then verbose: the same English lines, the log lines only with -v.
        for (const bool verbose : { false, true }) {
            const auto [exitCode, output] = run(verbose ? QStringList { u"-v"_s } : QStringList {},
                { film, film, u"--to"_s, u"Kitchen"_s, u"--discover-seconds"_s, u"3"_s });
            QCOMPARE(exitCode, 1);
            QVERIFY2(output.contains(u"lumivane-cli cast: "_s
                         + QString(film).replace(u'\x1b', u' ').replace(u'\x07', u' ')
                         + u": given more than once; cast once\n"_s),
                qPrintable(output));
            QVERIFY2(
                output.contains(u"lumivane-cli cast: no receiver matches 'Kitchen'; found: "_s),
                qPrintable(output));
            QVERIFY2(output.contains(u"Salle ]0;owned  [31m Cast TV (Google Cast)"_s),
                qPrintable(output));
            QCOMPARE(controlCharacters(output), 0);
            QCOMPARE(output.contains(u"@@LOG "_s), verbose);
        }

        // Found by its host: the status lines name the television and the file, cleaned.
        const auto [exitCode, output] = run({},
            { film, u"--to"_s, _network->address(rendererSide), u"--protocol"_s, u"googleCast"_s,
                u"--discover-seconds"_s, u"10"_s });
        QVERIFY2(exitCode == 0, qPrintable(output + fake.transcript()));
        QVERIFY2(output.contains(u"Playing on Salle ]0;owned  [31m Cast TV — film ]0;pwned  [2J"_s),
            qPrintable(output));
        QCOMPARE(controlCharacters(output), 0);
        QVERIFY(!output.contains(u"@@LOG "_s));
    }

    void castsToAnAirPlayReceiverAnnouncedOverMdns()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(zeroconfInstalled(), "python3-zeroconf not installed");

        // Each medium plays, then stops at its end (rate 0). The HLS stream's answers carry no
        // duration, as a growing playlist has none: only the probed length can tell its end.
        constexpr quint16 airPlayPort = 7000;
        QProcess* receiver = _network->startProcess(rendererSide,
            QStringLiteral(LUMIVANE_FAKE_AIRPLAY_RECEIVER_PATH),
            { u"--address"_s, _network->address(rendererSide), u"--port"_s,
                QString::number(airPlayPort), u"--info"_s, u"1,2,1;2,2,0;1,,1;3,,0"_s });
        QByteArray requests;
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(receiver, "LISTENING", 10000, &requests),
            requests.constData());
        QByteArray responderOutput;
        QVERIFY2(announce(u"_airplay._tcp"_s, u"Apple TV Salon"_s, airPlayPort,
                     u"appletv-salon.local."_s,
                     QJsonObject { { u"model"_s, u"AppleTV5,3"_s },
                         { u"deviceid"_s, u"58:55:CA:1A:2B:3C"_s } },
                     &responderOutput),
            responderOutput.constData());

        QProcess* caster = startCaster({ _shortMp4, _shortMkv, u"--to"_s, u"apple tv salon"_s,
            u"--discover-seconds"_s, u"10"_s });
        QVERIFY(caster->waitForFinished(60000));
        const QString output = QString::fromUtf8(caster->readAll());
        while (receiver->waitForReadyRead(200))
            ;
        requests += receiver->readAll();
        QVERIFY2(caster->exitStatus() == QProcess::NormalExit && caster->exitCode() == 0,
            qPrintable(output + QString::fromUtf8(requests)));

        QStringList played;
        for (const QByteArray& line : requests.split('\n')) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.value(u"target"_s).toString() != u"/play")
                continue;
            for (const QString& parameter : request.value(u"body"_s).toString().split(u'\n')) {
                if (parameter.startsWith(u"Content-Location: "_s))
                    played << parameter.mid(18);
            }
        }
        QCOMPARE(played.size(), 2);
        // The MP4 as it is, the MKV over HLS, both from the caster's address on the
        // receiver's network.
        const QUrl direct(played[0]);
        QVERIFY2(direct.path().startsWith(u"/media/"_s), qPrintable(played[0]));
        QVERIFY(direct.path().endsWith(u".mp4"_s));
        const QUrl hls(played[1]);
        QVERIFY2(hls.path().endsWith(u"/index.m3u8"_s), qPrintable(played[1]));
        QCOMPARE(direct.host(), _network->address(testSide));
        QCOMPARE(hls.host(), _network->address(testSide));
        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        const QStringList playingLines = lines.filter(u"Playing on Apple TV Salon"_s);
        QVERIFY2(!playingLines.filter(u"cli_first"_s).isEmpty(), qPrintable(output));
        QVERIFY2(!playingLines.filter(u"cli_second"_s).isEmpty(), qPrintable(output));
        QVERIFY2(lines.last().startsWith(u"Playback finished"_s), qPrintable(output));
        QCOMPARE(storageEntries(), QStringList());
    }

    // On a terminal, keys drive the cast, Ctrl-C still interrupts it, and either way the
    // terminal's settings come back as they were. Started in the background (`cast … &`), it
    // leaves the terminal alone until the shell moves it to the foreground; the status line
    // fits the terminal's width.
    void keysOnATerminal_data()
    {
        QTest::addColumn<QStringList>("steps"); // once the status line shows
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("background");
        QTest::addColumn<int>("columns"); // 0: the terminal gives no width
        QTest::newRow("space pauses, q quits")
            << QStringList { u"send: "_s, u"wait:Paused on "_s, u"send:q"_s } << 0
            << QStringList { u"LOAD"_s, u"PAUSE"_s, u"STOP"_s } << false << 0;
        QTest::newRow("Ctrl-C") << QStringList { u"send:\\x03"_s } << 128 + SIGINT
                                << QStringList { u"LOAD"_s, u"STOP"_s } << false << 0;
        QTest::newRow("volume and mute shown once changed")
            << QStringList { u"absent:volume"_s, u"send:-"_s, u"wait:  volume "_s, u"send:m"_s,
                   u"wait:  muted"_s, u"send:q"_s }
            << 0 << QStringList { u"LOAD"_s, u"STOP"_s } << false << 0;
        QTest::newRow("narrow terminal") << QStringList { u"send:q"_s } << 0
                                         << QStringList { u"LOAD"_s, u"STOP"_s } << false << 30;
        QTest::newRow("started in the background, then fg")
            << QStringList { u"send:q"_s } << 0 << QStringList { u"LOAD"_s, u"STOP"_s } << true
            << 0;
        // Ctrl-Z hands the shell its terminal back before the job stops; fg sets it up again.
        QTest::newRow("Ctrl-Z, then fg")
            << QStringList { u"send:\\x1a"_s, u"stopped"_s, u"modes:suspended"_s, u"foreground"_s,
                   u"wait:Playing on "_s, u"modes:resumed"_s, u"send:q"_s }
            << 0 << QStringList { u"LOAD"_s, u"STOP"_s } << true << 0;
    }

    void keysOnATerminal()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, exitCode);
        QFETCH(QStringList, commands);
        QFETCH(bool, background);
        QFETCH(int, columns);
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");
        // Added by its address, where the protocol's port is; its own player plays until told
        // otherwise.
        test::FakeCastReceiver fake;
        QString error;
        QVERIFY2(startPeerReceiver(fake, std::nullopt, 8009, &error), qPrintable(error));

        const QString target = _network->address(rendererSide);
        QStringList script { QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR "/support/pty_session.py") };
        if (background)
            // Time for the cast to start meanwhile, unseen.
            script << u"--background"_s << u"sleep:4"_s << u"modes:background"_s
                   << u"absent:Playing on"_s << u"foreground"_s;
        if (columns > 0)
            script << u"columns:%1"_s.arg(columns);
        script << u"wait:Playing on "_s + target << u"modes"_s;
        QProcess* terminal = _network->startProcess(testSide, u"/usr/bin/python3"_s,
            script + steps + QStringList { u"--"_s }
                + casterCommand({ _shortMp4, u"--to"_s, target, u"--protocol"_s, u"googleCast"_s,
                    u"--discover-seconds"_s, u"1"_s }));
        // On the event loop, which reads what the receiver got meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(terminal->state() == QProcess::NotRunning, 90000);
        const QString report = QString::fromUtf8(terminal->readAll());
        QVERIFY2(terminal->exitCode() == 0, qPrintable(fake.transcript() + report));
        const QStringList lines = report.split(u'\n');
        const auto marker = [&lines](const QString& name) {
            const QStringList found = lines.filter(QRegularExpression(u"^@@"_s + name + u' '));
            return found.isEmpty() ? QString() : found.first().mid(name.size() + 3).trimmed();
        };
        QVERIFY2(marker(u"TIMEOUT"_s).isEmpty(), qPrintable(report + fake.transcript()));
        // Not stopped by the terminal (SIGTTOU), nothing drawn from the background, no volume
        // before it changed.
        QVERIFY2(marker(u"STOPPED"_s).isEmpty(), qPrintable(report));
        QVERIFY2(marker(u"PRESENT"_s).isEmpty(), qPrintable(report));
        QVERIFY2(marker(u"EXIT"_s) == QString::number(exitCode), qPrintable(report));
        // Keys are read one at a time without echo while it runs in the foreground, and not
        // after.
        QVERIFY(!marker(u"MODES before"_s).isEmpty());
        if (background)
            QCOMPARE(marker(u"MODES background"_s), marker(u"MODES before"_s));
        if (!marker(u"MODES suspended"_s).isEmpty()) {
            QCOMPARE(marker(u"MODES suspended"_s), marker(u"MODES before"_s));
            QVERIFY(marker(u"MODES resumed"_s) != marker(u"MODES before"_s));
        }
        QVERIFY(marker(u"MODES during"_s) != marker(u"MODES before"_s));
        QCOMPARE(marker(u"MODES after"_s), marker(u"MODES before"_s));
        // Redrawn within the width, one column left free, cut with an ellipsis.
        if (columns > 0) {
            QVERIFY2(marker(u"WIDEST"_s).toInt() <= columns - 1, qPrintable(report));
            QVERIFY2(report.contains(u"\\xe2\\x80\\xa6"_s), qPrintable(report)); // "…"
        }

        QStringList received;
        const auto collect = [&fake, &received] {
            received.clear();
            for (const auto& event : fake.received()) {
                const QString type = event.type();
                if (type == u"LOAD" || type == u"PAUSE" || type == u"PLAY" || type == u"STOP")
                    received << type;
            }
            return received.contains(u"STOP"_s);
        };
        fake.waitFor(collect, 5s);
        QCOMPARE(received, commands);
        QCOMPARE(storageEntries(), QStringList());
    }

    // The cast ends on the TV's side (its own remote stops the medium; a phone takes the
    // player over): the caster says so in the catalogue's words and exits 0.
    void anEndOnTheTvSideIsSaidAndExitsZero_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("message");
        const AppLocalizations english = AppLocalizations::load(u"en");
        QTest::newRow("stopped on the TV")
            << u"stop-on-tv-after-load"_s << english.castStoppedOnTv();
        QTest::newRow("another device took over")
            << u"other-sender-after-load"_s
            << english.castTakenOver(_network->address(rendererSide));
    }

    void anEndOnTheTvSideIsSaidAndExitsZero()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");
        QFETCH(QString, flag);
        QFETCH(QString, message);
        test::FakeCastReceiver fake;
        QString error;
        QVERIFY2(startPeerReceiver(fake, std::nullopt, 8009, &error, { flag }), qPrintable(error));
        QProcess* caster = startCaster({ _shortMp4, u"--to"_s, _network->address(rendererSide),
            u"--protocol"_s, u"googleCast"_s, u"--discover-seconds"_s, u"1"_s });
        QVERIFY(caster->waitForFinished(60000));
        const QString output = QString::fromUtf8(caster->readAll());
        QVERIFY2(caster->exitStatus() == QProcess::NormalExit && caster->exitCode() == 0,
            qPrintable(output + fake.transcript()));
        QVERIFY2(output.contains(message), qPrintable(output));
    }

    void reportsAFailureWithTheEnglishMessage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown receiver")
            << QStringList { u"--to"_s, u"Chambre"_s, u"--discover-seconds"_s, u"1"_s } << 1
            << u"no receiver matches 'Chambre'"_s;
        QTest::newRow("undiscovered address without protocol")
            << QStringList { u"--to"_s, u"10.200.254.9"_s, u"--discover-seconds"_s, u"1"_s } << 2
            << u"--protocol"_s;
        // Added by hand, but nothing answers there: the cast fails with the catalogue's text.
        QTest::newRow("manual receiver that does not answer") << QStringList { u"--to"_s,
            u"10.200.254.9"_s, u"--protocol"_s, u"dlna"_s, u"--discover-seconds"_s, u"1"_s }
                                                              << 1
                                                              << u"lumivane-cli cast: "_s
                + AppLocalizations::load(u"en").errorMessage(CastErrorCode::tvUnreachable);
    }

    void reportsAFailureWithTheEnglishMessage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QProcess* caster = startCaster(QStringList { _shortMp4 } + arguments);
        QVERIFY(caster->waitForFinished(60000));
        const QString errors = QString::fromUtf8(caster->readAll());
        QCOMPARE(caster->exitCode(), exitCode);
        QVERIFY2(errors.contains(message), qPrintable(errors));
    }
};

QTEST_MAIN(TestCliCast)
#include "tst_cli_cast.moc"
