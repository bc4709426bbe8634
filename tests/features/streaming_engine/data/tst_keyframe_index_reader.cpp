/*
 * Compares the keyframe times that KeyframeIndexReader takes from a container's index with those
 * ffprobe finds by reading every packet. The clips are encoded on the spot, so the class is
 * skipped without ffmpeg unless the environment demands a failure. A file without a usable index,
 * or a read whose budget is spent, must give no value at all.
 */
#include "features/streaming_engine/data/keyframe_index_reader.h"

#include "support/media_clips.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The keyframe times FFmpeg itself sees in the file, reading every packet.
std::vector<qint64> keyframesFfprobeReads(const QString& path)
{
    QProcess probe;
    // Prints one bare line per video packet, such as "1.000000,K__": time in seconds first, flags
    // second.
    probe.start(QStandardPaths::findExecutable(u"ffprobe"_s),
        { u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
            u"packet=pts_time,flags"_s, u"-of"_s, u"csv=p=0"_s, path });
    if (!probe.waitForFinished(20000))
        return {};
    std::vector<qint64> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        // A leading K marks a keyframe. The empty piece after the last line break has a single
        // field and is dropped. 1.2 s becomes 1200000 µs.
        if (fields.size() >= 2 && fields.at(1).startsWith('K'))
            times.push_back(qRound64(fields.at(0).toDouble() * 1e6));
    }
    // Packets arrive in decoding order; the comparison by position needs them in order of time.
    std::sort(times.begin(), times.end());
    return times;
}

// Six seconds at 25 frames per second make 150 frames. The ultrafast preset turns B-frames off, so
// a row that wants them has to ask for them in its extra arguments.
QStringList clipArguments(const QStringList& extra)
{
    return QStringList { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=160x120:rate=25"_s, u"-f"_s,
        u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=48000"_s, u"-t"_s, u"6"_s, u"-c:v"_s,
        u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-c:a"_s, u"aac"_s }
    + extra;
}
} // namespace

class TestKeyframeIndexReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void indexGivesTheKeyframesFfmpegSees_data();
    void indexGivesTheKeyframesFfmpegSees();
    void fileWithoutAnIndexGivesNothing_data();
    void fileWithoutAnIndexGivesNothing();
    void spentBudgetGivesNothing();
};

void TestKeyframeIndexReader::initTestCase()
{
    if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty()) {
        if (qEnvironmentVariableIntValue("LUMIVANE_REQUIRE_INTEGRATION") == 1)
            QFAIL("ffmpeg missing");
        // QSKIP in initTestCase() skips the whole class.
        QSKIP("ffmpeg missing");
    }
}

void TestKeyframeIndexReader::indexGivesTheKeyframesFfmpegSees_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    // 25 frames are one second, so keyframes fall at 0, 1, 2, 3, 4 and 5 s.
    QTest::newRow("Matroska cues, keyframe every second")
        << u"cues.mkv"_s << clipArguments({ u"-g"_s, u"25"_s });
    // At most 60 frames lie between keyframes, so frames 0, 60 and 120 already give the three that
    // the test requires.
    QTest::newRow("WebM-style cues with scene keyframes")
        << u"scenes.mkv"_s << clipArguments({ u"-g"_s, u"60"_s, u"-keyint_min"_s, u"10"_s });
    // B-frames: presentation times follow decoding times by the composition offsets, and the
    // edit list takes the delay back out.
    QTest::newRow("MP4 sample table, B-frames, movie box first")
        << u"bframes.mp4"_s
        << clipArguments({ u"-g"_s, u"30"_s, u"-bf"_s, u"2"_s, u"-x264-params"_s, u"b-adapt=0"_s,
               u"-movflags"_s, u"+faststart"_s });
    // Without faststart the MP4 muxer writes the movie box last, so the reader has to find it
    // behind the media data.
    QTest::newRow("MP4 with the movie box after the media")
        << u"end.mp4"_s << clipArguments({ u"-g"_s, u"50"_s });
}

void TestKeyframeIndexReader::indexGivesTheKeyframesFfmpegSees()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QString error;
    const std::optional<QString> clip = test::makeClip(name, arguments, &error);
    QVERIFY2(clip, qPrintable(error));
    const std::vector<qint64> expected = keyframesFfprobeReads(*clip);
    // A failed ffprobe run gives an empty list; this keeps two empty lists from passing as equal.
    QVERIFY(expected.size() >= 3);
    const auto times = KeyframeIndexReader::read(*clip, 1s);
    QVERIFY(times);
    // Equal sizes make the indexing in the loop valid.
    QCOMPARE(times->size(), expected.size());
    // Matroska normally stores times in whole milliseconds, hence the tolerance of 1000 µs.
    for (std::size_t i = 0; i < expected.size(); ++i)
        QVERIFY2(std::abs((*times)[i].count() - expected[i]) <= 1000,
            qPrintable(u"keyframe %1: %2 µs, FFmpeg sees %3"_s.arg(i)
                           .arg((*times)[i].count())
                           .arg(expected[i])));
}

void TestKeyframeIndexReader::fileWithoutAnIndexGivesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("MPEG-TS has no index") << u"plain.ts"_s << clipArguments({});
    // With empty_moov the movie box lists no samples; they are described fragment by fragment.
    QTest::newRow("fragmented MP4")
        << u"fragments.mp4"_s << clipArguments({ u"-movflags"_s, u"frag_keyframe+empty_moov"_s });
    QTest::newRow("Matroska written live, without cues")
        << u"live.mkv"_s << clipArguments({ u"-live"_s, u"1"_s });
}

void TestKeyframeIndexReader::fileWithoutAnIndexGivesNothing()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QString error;
    const std::optional<QString> clip = test::makeClip(name, arguments, &error);
    QVERIFY2(clip, qPrintable(error));
    QVERIFY(!KeyframeIndexReader::read(*clip, 1s));
}

void TestKeyframeIndexReader::spentBudgetGivesNothing()
{
    QString error;
    const std::optional<QString> clip
        = test::makeClip(u"budget.mkv"_s, clipArguments({ u"-g"_s, u"25"_s }), &error);
    QVERIFY2(clip, qPrintable(error));
    QFile file(*clip);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Captures the bytes by reference, so they must outlive the reader calls. mid() returns fewer
    // bytes at the end of the file.
    const KeyframeIndexReader::ReadAt readAt
        = [&](qint64 offset, qint64 length) { return bytes.mid(offset, length); };
    // The same bytes are read twice. Success here proves that the index is readable, so the
    // refusal below can only come from the budget callback.
    QVERIFY(KeyframeIndexReader::readIndex(readAt, bytes.size(), [] { return false; }));
    QVERIFY(!KeyframeIndexReader::readIndex(readAt, bytes.size(), [] { return true; }));
}

QTEST_GUILESS_MAIN(TestKeyframeIndexReader)
#include "tst_keyframe_index_reader.moc"
