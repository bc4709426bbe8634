/*
 * Runs lumivane-cli probe on the test clips and checks its two forms of output, the text report
 * and the JSON object, along with its usage errors. The clips are checked once in initTestCase,
 * and the tables and tests then take their paths from test::mediaClips(). Both forms carry the
 * facts found in the file and one plan each for googleCast, airPlay and dlna, so a change in
 * planning rules shows up here as a changed mode or reason.
 */
#include "support/cli_run.h"
#include "support/media_clips.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lumivane {

using test::CliRun;
using test::runCli;

class TestProbeCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Clips that are not ready count as a failure here, not a skip, and none of the tests
        // below then runs.
        QVERIFY2(test::mediaClips().ready(), qPrintable(test::mediaClips().error));
    }

    void printsProbeAndPlans_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expectedLines");
        const auto& clips = test::mediaClips();
        // These are whole lines, not fragments. In a track line, tabs separate the id, the label
        // and the bracketed details, so a tab turned into a space fails the row.
        QTest::newRow("mkv with two audio tracks")
            << clips.twoAudioSrtMkv
            << QStringList { u"Picture: 320x240"_s, u"Video codec: h264"_s, u"Audio codec: aac"_s,
                   u"Duration: 00:05"_s,
                   u"Audio track: audio_1\tAnglais\t[eng, aac, stream 1, default]"_s,
                   u"Audio track: audio_2\tCommentaire (5.1)\t[fre, aac, stream 2]"_s,
                   u"Subtitle track: sub_3\tFrançais\t[fre, subrip, stream 3]"_s,
                   u"googleCast: remux — Remuxage instantané sans réencodage (.mkv -> HLS)"_s,
                   u"airPlay: remux — Remuxage instantané sans réencodage (.mkv -> HLS)"_s,
                   u"dlna: remux — Remuxage instantané sans réencodage (.mkv -> HLS)"_s };
        QTest::newRow("mp4 plays directly")
            << clips.h264AacMp4
            << QStringList { u"googleCast: directPlay — Conteneur et codecs nativement supportés"_s,
                   u"airPlay: directPlay — Conteneur et codecs nativement supportés"_s,
                   u"dlna: directPlay — Conteneur et codecs nativement supportés"_s };
    }
    void printsProbeAndPlans()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expectedLines);
        const CliRun run = runCli({ u"probe"_s, path });
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        // Neither the order of the lines nor additional lines matter, only that each expected one
        // is there in full.
        for (const QString& line : expectedLines)
            QVERIFY2(lines.contains(line), qPrintable(line + u"\n---\n"_s + run.out));
        QVERIFY(lines.contains(u"File: "_s + path));
        // Sizes through the formatters, in English units: "12 KB", "1.5 MB".
        const auto size = std::find_if(lines.cbegin(), lines.cend(),
            [](const QString& line) { return line.startsWith(u"Size: "_s); });
        // This check has to come before the next one, which dereferences the iterator.
        QVERIFY(size != lines.cend());
        // "Size: 12 KB" passes. A localised unit such as "12 Ko", or a decimal comma, does not.
        QVERIFY2(QRegularExpression(uR"(^Size: [0-9.]+ (B|KB|MB|GB)$)"_s).match(*size).hasMatch(),
            qPrintable(*size));
    }

    void jsonHasTheSameContent()
    {
        const CliRun run = runCli({ u"probe"_s, u"--json"_s, test::mediaClips().hevcAc3Mkv });
        QCOMPARE(run.exitCode, 0);
        // The single newline means that the whole object sits on one line, which lets scripts read
        // the output line by line.
        QCOMPARE(run.out.count(u'\n'), 1);
        QJsonParseError error;
        // When parsing fails, object() gives an empty object, so the error is compared first.
        // Otherwise the failure would look like a missing codec.
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object[u"videoCodec"_s].toString(), u"hevc"_s);
        QCOMPARE(object[u"audioCodec"_s].toString(), u"ac3"_s);
        QCOMPARE(object[u"width"_s].toInt(), 320);
        // Only a lower bound, as the length of an encoded clip need not be an exact number of
        // seconds. An absent key reads as 0 and fails too.
        QVERIFY(object[u"durationMs"_s].toInteger() > 4000);
        // Raw numbers in JSON, not the formatted texts.
        QCOMPARE(object[u"fileSizeBytes"_s].toInteger(),
            QFileInfo(test::mediaClips().hevcAc3Mkv).size());
        QCOMPARE(object[u"title"_s].toString(), u"hevc_ac3"_s);
        QCOMPARE(object[u"audioTracks"_s].toArray().first().toObject()[u"label"_s].toString(),
            u"Audio 1"_s);

        // The encoder depends on the machine, so no fixed name is expected. The Cast plan just has
        // to name the same one as the top level.
        const QString encoder = object[u"hwAccelerator"_s].toString();
        const QJsonObject plans = object[u"plans"_s].toObject();
        QCOMPARE(plans.keys().size(), 3);
        const QJsonObject cast = plans[u"googleCast"_s].toObject();
        // One file gets three different answers: the hevc picture is converted for Cast, the ac3
        // sound is the obstacle for AirPlay, and DLNA takes both in a new container.
        QCOMPARE(cast[u"mode"_s].toString(), u"transcode"_s);
        QCOMPARE(cast[u"reason"_s].toString(), u"Codec vidéo incompatible (hevc -> H.264)"_s);
        QCOMPARE(cast[u"hwAccelerator"_s].toString(), encoder);
        QCOMPARE(plans[u"airPlay"_s].toObject()[u"reason"_s].toString(),
            u"Codec audio incompatible (ac3 -> AAC)"_s);
        QCOMPARE(plans[u"dlna"_s].toObject()[u"mode"_s].toString(), u"remux"_s);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no file") << QStringList { u"probe"_s } << u"missing FILE"_s;
        QTest::newRow("unknown option")
            << QStringList { u"probe"_s, u"--yaml"_s, test::mediaClips().h264AacMp4 }
            << u"unknown option --yaml"_s;
        // The first path is accepted as the operand, so the message must name the second.
        QTest::newRow("two files") << QStringList { u"probe"_s, test::mediaClips().h264AacMp4,
            test::mediaClips().hevcAc3Mkv }
                                   << u"unexpected argument "_s + test::mediaClips().hevcAc3Mkv;
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const CliRun run = runCli(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(u"lumivane-cli probe: "_s + message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
};

} // namespace lumivane

// The macro defines main, which must be at global scope, so it stands outside the namespace and
// names the class in full.
QTEST_GUILESS_MAIN(lumivane::TestProbeCommand)
#include "tst_probe_command.moc"
