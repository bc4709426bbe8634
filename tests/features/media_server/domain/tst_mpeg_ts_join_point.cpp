#include "features/media_server/domain/mpeg_ts_join_point.h"

#include "support/media_clips.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

// Where a late reader of FFmpeg's live MPEG-TS joins: checked on what FFmpeg really writes
// (H.264 repackaged from Matroska, as a remux does, and re-encoded), by decoding the joined
// bytes with FFmpeg itself.
class TestMpegTsJoinPoint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void joinedBytesDecodeFromTheirFirstByte_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QStringList remux = test::h264AacClipArguments(4);
        remux << u"-g"_s << u"25"_s << u"-f"_s << u"mpegts"_s << u"-mpegts_flags"_s
              << u"resend_headers"_s;
        QTest::newRow("H.264 with keyframes every second") << remux;
        // What a remux writes: the H.264 of a Matroska file copied, its parameter sets put in
        // front of each keyframe by FFmpeg.
        QStringList matroska = test::h264AacClipArguments(4);
        matroska << u"-g"_s << u"25"_s;
        const auto source = test::makeClip(u"join_point_source.mkv"_s, matroska);
        QStringList copied { u"-i"_s, source.value_or(QString()), u"-c"_s, u"copy"_s, u"-f"_s,
            u"mpegts"_s, u"-mpegts_flags"_s, u"resend_headers"_s };
        QTest::newRow("H.264 copied from Matroska") << copied;
    }
    void joinedBytesDecodeFromTheirFirstByte()
    {
        QFETCH(QStringList, arguments);
        if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
            QSKIP("ffmpeg not installed");
        QString error;
        const auto clip = test::makeClip(u"join_point.ts"_s, arguments, &error);
        QVERIFY2(clip, qPrintable(error));
        QFile file(*clip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stream = file.readAll();

        // Fed in pieces that never end on a packet, as the ingest socket delivers them.
        MpegTsJoinPoint join(16 * 1024 * 1024);
        const qsizetype stop = stream.size() * 3 / 5;
        for (qsizetype at = 0; at < stop; at += 7777)
            join.append(stream.mid(at, std::min<qsizetype>(7777, stop - at)));
        QVERIFY(!join.hasLostSync());
        QVERIFY(join.hasJoinPoint());
        QByteArray joined;
        for (const QByteArray& part : join.joinChunks())
            joined += part;
        // The tables, then a stretch of the stream up to the last byte fed.
        QVERIFY(stream.first(stop).endsWith(joined.sliced(2 * 188)));
        QVERIFY(joined.size() < stop);
        QCOMPARE((joined.size() - (stop % 188)) % 188, 0);

        QTemporaryDir dir;
        QFile out(dir.filePath(u"joined.ts"_s));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The reader then receives the live chunks that follow, to the end.
        out.write(joined + stream.sliced(stop));
        out.close();
        QProcess decode;
        decode.start(u"ffmpeg"_s,
            { u"-hide_banner"_s, u"-v"_s, u"error"_s, u"-i"_s, out.fileName(), u"-f"_s, u"null"_s,
                u"-"_s });
        QVERIFY(decode.waitForFinished(30000));
        const QByteArray complaints = decode.readAllStandardError();
        QVERIFY2(decode.exitCode() == 0 && complaints.isEmpty(), complaints.constData());
    }

    void lostGridOffersNothing()
    {
        MpegTsJoinPoint join(1024 * 1024);
        join.append(QByteArray(1000, 'x'));
        QVERIFY(join.hasLostSync());
        QVERIFY(!join.hasJoinPoint());
    }
};

QTEST_GUILESS_MAIN(TestMpegTsJoinPoint)
#include "tst_mpeg_ts_join_point.moc"
