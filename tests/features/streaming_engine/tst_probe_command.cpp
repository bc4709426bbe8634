/*
 * Runs the command-line program as a separate process and checks what its probe command prints for
 * real media clips and for bad arguments. runCli() gathers the exit code and both output streams,
 * which the tests compare with expected text or parse as JSON. The clips are shared between the
 * tests and must be ready before the data tables are built, which is why initTestCase() checks
 * them first.
 */
#include "support/media_clips.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {

// An exit code of -1 means that the program did not start, ran too long or crashed, so it cannot
// be confused with the codes 0, 1 and 2 that the tests expect.
struct CliRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun runCli(const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromUtf8(LUMIVANE_CLI_PATH), arguments);
    CliRun run;
    // waitForFinished() also returns false when the program could not be started. After the kill,
    // the second wait gives the process time to end before the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    // The exit code has no meaning after a crash, so the exit status is looked at first.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestProbeCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes QTest skip the test functions, so none of them runs without its
        // clips.
        QVERIFY2(test::mediaClips().ready(), qPrintable(test::mediaClips().error));
    }

    void printsProbeAndPlans_data()
    {
        QTest::addColumn<QString>("path");
        // An expected entry must equal a complete output line, tabs included. The order of the
        // lines and any additional ones are not checked.
        QTest::addColumn<QStringList>("expectedLines");
        const auto& clips = test::mediaClips();
        QTest::newRow("mkv with two audio tracks")
            << clips.twoAudioSrtMkv
            << QStringList { u"Image : 320x240"_s, u"Codec vidéo : h264"_s, u"Codec audio : aac"_s,
                   u"Piste audio : audio_1\tAnglais\t[eng, aac, flux 1, par défaut]"_s,
                   u"Piste audio : audio_2\tCommentaire (5.1)\t[fre, aac, flux 2]"_s,
                   u"Sous-titre : sub_3\tFrançais\t[fre, subrip, flux 3]"_s,
                   u"googleCast : remux — Remuxage instantané sans réencodage (.mkv -> HLS)"_s,
                   u"airPlay : remux — Remuxage instantané sans réencodage (.mkv -> HLS)"_s,
                   u"dlna : remux — Remuxage instantané sans réencodage (.mkv -> HLS)"_s };
        QTest::newRow("mp4 plays directly")
            << clips.h264AacMp4
            << QStringList {
                   u"googleCast : directPlay — Conteneur et codecs nativement supportés"_s,
                   u"airPlay : directPlay — Conteneur et codecs nativement supportés"_s,
                   u"dlna : directPlay — Conteneur et codecs nativement supportés"_s
               };
    }
    void printsProbeAndPlans()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expectedLines);
        const CliRun run = runCli({ u"probe"_s, path });
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : expectedLines)
            QVERIFY2(lines.contains(line), qPrintable(line + u"\n---\n"_s + run.out));
        QVERIFY(lines.contains(u"Fichier : "_s + path));
    }

    void jsonHasTheSameContent()
    {
        const CliRun run = runCli({ u"probe"_s, u"--json"_s, test::mediaClips().hevcAc3Mkv });
        QCOMPARE(run.exitCode, 0);
        // The document has to be printed on a single line; indented JSON would contain more than
        // one newline.
        QCOMPARE(run.out.count(u'\n'), 1);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object[u"videoCodec"_s].toString(), u"hevc"_s);
        QCOMPARE(object[u"audioCodec"_s].toString(), u"ac3"_s);
        QCOMPARE(object[u"width"_s].toInt(), 320);
        QVERIFY(object[u"durationMs"_s].toInteger() > 4000);
        QCOMPARE(object[u"title"_s].toString(), u"hevc_ac3"_s);
        QCOMPARE(object[u"audioTracks"_s].toArray().first().toObject()[u"label"_s].toString(),
            u"Audio 1"_s);

        // The encoder depends on the machine, so it is read from the output and compared with the
        // Cast plan instead of being fixed in the test.
        const QString encoder = object[u"hwAccelerator"_s].toString();
        const QJsonObject plans = object[u"plans"_s].toObject();
        QCOMPARE(plans.keys().size(), 3);
        const QJsonObject cast = plans[u"googleCast"_s].toObject();
        QCOMPARE(cast[u"mode"_s].toString(), u"transcode"_s);
        QCOMPARE(cast[u"reason"_s].toString(), u"Codec vidéo incompatible (hevc -> H.264)"_s);
        QCOMPARE(cast[u"hwAccelerator"_s].toString(), encoder);
        // The same file gives three outcomes: Cast rejects the hevc video, AirPlay rejects just
        // the ac3 audio, and DLNA takes both but needs another container.
        QCOMPARE(plans[u"airPlay"_s].toObject()[u"reason"_s].toString(),
            u"Codec audio incompatible (ac3 -> AAC)"_s);
        QCOMPARE(plans[u"dlna"_s].toObject()[u"mode"_s].toString(), u"remux"_s);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Exit code 2 goes with wrong usage, and 1 with a file that is not found or cannot be
        // analysed.
        QTest::newRow("no file") << QStringList { u"probe"_s } << 2
                                 << u"Usage : lumivane-cli probe [--json] FICHIER"_s;
        QTest::newRow("unknown option")
            << QStringList { u"probe"_s, u"--yaml"_s, test::mediaClips().h264AacMp4 } << 2
            << u"Usage : lumivane-cli probe [--json] FICHIER"_s;
        QTest::newRow("missing file") << QStringList { u"probe"_s, u"/nonexistent/film.mkv"_s } << 1
                                      << u"Fichier introuvable : /nonexistent/film.mkv"_s;
        QTest::newRow("not a media file")
            << QStringList { u"probe"_s, test::mediaClips().directory + u"/cover.jpg.txt"_s } << 1
            << u"Analyse impossible : "_s;
    }
    void errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // The file is written for this row alone, recognised by its tag, so renaming the row means
        // changing this string too. Leaving the block destroys the QFile, which flushes and closes
        // the file before the program reads it.
        if (QString::fromLatin1(QTest::currentDataTag()) == u"not a media file"_s) {
            QFile junk(arguments.last());
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("this is not a video\n");
        }
        const CliRun run = runCli(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // A failed run must leave standard output empty, so that a script reading it does not take
        // an error message for a result.
        QVERIFY(run.out.isEmpty());
    }
};

} // namespace lumivane

QTEST_GUILESS_MAIN(lumivane::TestProbeCommand)
#include "tst_probe_command.moc"
