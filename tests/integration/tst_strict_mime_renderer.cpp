#include "core/network/device_http_client.h"
#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "features/discovery/data/ssdp_discovery_source.h"

#include "support/await.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
constexpr int rendererSide = 0;
constexpr int testSide = 1;
constexpr int clipSeconds = 3;
} // namespace

// lumivane-cli cast against a renderer that takes MPEG-TS only as video/mpeg and answers UPnP
// 714 (Illegal MIME-type) to any other type, as GUPnP-based renderers do: an MKV that must be
// repackaged plays end to end, whether the renderer said what it takes (GetProtocolInfo) or
// only refuses what it does not.
class TestStrictMimeRenderer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    std::unique_ptr<QTemporaryDir> _scratch;
    QString _mkv;
    QProcess* _declaring = nullptr;
    QProcess* _silent = nullptr;

    QProcess* startRenderer(
        int port, const QString& name, bool answersProtocolInfo, const QString& volume = QString())
    {
        QStringList arguments { QStringLiteral(
                                    LUMIVANE_TESTS_SOURCE_DIR "/peers/strict_mime_renderer.py"),
            _network->address(rendererSide), QString::number(port), name,
            QString::number(clipSeconds) };
        if (!answersProtocolInfo)
            arguments << u"--no-protocol-info"_s;
        if (!volume.isEmpty())
            arguments << u"--volume"_s << volume;
        QProcess* renderer = _network->startProcess(rendererSide, u"/usr/bin/python3"_s, arguments);
        return test::NetworkNamespacePair::waitForOutput(renderer, "ready", 15000) ? renderer
                                                                                   : nullptr;
    }

    // Runs the caster to its end in the test namespace; its output.
    QString cast(const QString& target, int* exitCode)
    {
        const QStringList command { u"-u"_s, u"QT_LOGGING_RULES"_s, u"TMPDIR="_s + _scratch->path(),
            u"XDG_DATA_HOME="_s + _scratch->filePath(u"data"_s),
            u"XDG_CONFIG_HOME="_s + _scratch->filePath(u"config"_s),
            QString::fromUtf8(LUMIVANE_CLI_PATH), u"cast"_s, _mkv, u"--to"_s, target,
            u"--discover-seconds"_s, u"10"_s };
        QProcess* caster = _network->startProcess(testSide, u"env"_s, command);
        const bool finished = caster->waitForFinished(60000);
        *exitCode
            = finished && caster->exitStatus() == QProcess::NormalExit ? caster->exitCode() : -1;
        return QString::fromUtf8(caster->readAll());
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty(), "ffmpeg not installed");
        QString error;
        const auto mkv
            = test::makeClip(u"strict_mime.mkv"_s, test::h264AacClipArguments(clipSeconds), &error);
        QVERIFY2(mkv, qPrintable(error));
        _mkv = *mkv;
        _network = std::make_unique<test::NetworkNamespacePair>();
        QVERIFY2(_network->create(&error), qPrintable(error));
        // Its volume runs from 0 to 30, at 12 to begin with.
        _declaring = startRenderer(49330, u"Strict Declaring"_s, true, u"0:30:1:12"_s);
        QVERIFY(_declaring);
        _silent = startRenderer(49331, u"Strict Silent"_s, false);
        QVERIFY(_silent);
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
    }

    void init()
    {
        _scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(_scratch->isValid());
    }

    // It said video/mpeg: the stream goes out as video/mpeg at once, never as video/mp2t.
    void declaredTypeIsUsedFirst()
    {
        int exitCode = 0;
        const QString output = cast(u"strict declaring"_s, &exitCode);
        QByteArray seen;
        test::NetworkNamespacePair::waitForOutput(_declaring, "played", 10000, &seen);
        QVERIFY2(exitCode == 0, qPrintable(output + QString::fromUtf8(seen)));
        QVERIFY2(seen.contains("protocol info asked"), seen.constData());
        QVERIFY2(
            seen.contains("accepted video/mpeg"), qPrintable(output + QString::fromUtf8(seen)));
        QVERIFY2(!seen.contains("refused") && !seen.contains("bad"), seen.constData());
        QVERIFY2(seen.contains("played ") && !seen.contains("played 0 bytes"), seen.constData());
        QVERIFY2(output.contains(u"Playback finished"_s), qPrintable(output));
    }

    // It said nothing: video/mp2t is refused with 714, and the same stream is offered as
    // video/mpeg before anything is re-encoded.
    void refusedTypeIsFollowedByTheNextMpegTsType()
    {
        int exitCode = 0;
        const QString output = cast(u"strict silent"_s, &exitCode);
        QByteArray seen;
        test::NetworkNamespacePair::waitForOutput(_silent, "played", 10000, &seen);
        QVERIFY2(exitCode == 0, qPrintable(output + QString::fromUtf8(seen)));
        const qsizetype refused = seen.indexOf("refused video/mp2t");
        const qsizetype accepted = seen.indexOf("accepted video/mpeg");
        QVERIFY2(refused >= 0 && accepted > refused, seen.constData());
        QVERIFY2(!seen.contains("bad"), seen.constData());
        QVERIFY2(seen.contains("played ") && !seen.contains("played 0 bytes"), seen.constData());
        QVERIFY2(!output.contains(u"[Transcode]"_s), qPrintable(output));
    }

    // The renderer's description declares its Volume from 0 to 30: the volume the user sees
    // spans that range, read through the description discovery reads (12 is 40 %) and set
    // within it (half is 15, all of it 30), never past its top.
    void volumeSpansTheDeclaredRange()
    {
        const QUrl location(
            u"http://%1:49330/description.xml"_s.arg(_network->address(rendererSide)));
        DeviceHttpClient http;
        DeviceHttpClient::Request request;
        request.url = location;
        const DeviceHttpResponse answer = test::await(http.send(request));
        QCOMPARE(answer.status, 200);
        const auto receiver = SsdpDiscoverySource::parseUpnpDeviceDescription(
            QString::fromUtf8(answer.body), location);
        QVERIFY(receiver && receiver->renderingControlScpdUrl);

        DlnaCastController controller(*receiver);
        test::await(controller.connect());
        QTRY_COMPARE(controller.state().volume, 0.4);
        test::await(controller.setVolume(0.5));
        test::await(controller.setVolume(1.0));
        QByteArray seen;
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(_declaring, "volume 30", 5000, &seen),
            seen.constData());
        QVERIFY2(seen.contains("volume 15\n"), seen.constData());
        QVERIFY2(!seen.contains("bad volume"), seen.constData());
        QCOMPARE(controller.state().volume, 1.0);
        test::await(controller.disconnect());
    }

    void cleanupTestCase() { _network.reset(); }
};

QTEST_GUILESS_MAIN(TestStrictMimeRenderer)
#include "tst_strict_mime_renderer.moc"
