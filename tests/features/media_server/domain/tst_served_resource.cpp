#include "features/media_server/domain/served_resource.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

// A served resource addressed through the route towards one receiver: only the host of its
// URLs changes, encoded ids stay encoded, and what is not an absolute URL is left alone.
class TestServedResource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withHost_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("srtUrl");
        QTest::addColumn<QString>("expectedUrl");
        QTest::addColumn<std::optional<QString>>("expectedSrtUrl");
        QTest::newRow("media file")
            << u"http://192.168.1.20:8089/media/m1/video.mkv"_s << std::optional<QString>()
            << u"http://10.8.0.5:8089/media/m1/video.mkv"_s << std::optional<QString>();
        // Both URLs change host and keep port 41234. The %20 must not come back as a plain space,
        // which would happen if the new URL were put together from a decoded path.
        QTest::newRow("subtitle with its SubRip form, encoded id kept")
            << u"http://192.168.1.20:41234/subtitles/t%201.vtt"_s
            << std::optional(u"http://192.168.1.20:41234/subtitles/t%201.srt"_s)
            << u"http://10.8.0.5:41234/subtitles/t%201.vtt"_s
            << std::optional(u"http://10.8.0.5:41234/subtitles/t%201.srt"_s);
        QTest::newRow("query kept")
            << u"http://192.168.1.20:8089/stream/ab/video.ts?a=1&b=2"_s << std::optional<QString>()
            << u"http://10.8.0.5:8089/stream/ab/video.ts?a=1&b=2"_s << std::optional<QString>();
        // A bare path has no host to replace, so the same text must come back, with no host put in
        // front.
        QTest::newRow("not an absolute URL")
            << u"/media/m1/video.mkv"_s << std::optional<QString>() << u"/media/m1/video.mkv"_s
            << std::optional<QString>();
    }

    void withHost()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, srtUrl);
        QFETCH(QString, expectedUrl);
        QFETCH(std::optional<QString>, expectedSrtUrl);
        // The flag is true and the id holds a raw space, so a copy that reset the flag or encoded
        // the id would fail the comparisons below.
        const ServedResource served { .id = u"t 1"_s,
            .url = url,
            .contentType = u"video/mp2t"_s,
            .isLiveStream = true,
            .srtUrl = srtUrl };
        const ServedResource addressed = served.withHost(u"10.8.0.5"_s);
        QCOMPARE(addressed.url, expectedUrl);
        QCOMPARE(addressed.srtUrl, expectedSrtUrl);
        QCOMPARE(addressed.id, served.id);
        QCOMPARE(addressed.contentType, served.contentType);
        QCOMPARE(addressed.isLiveStream, served.isLiveStream);
    }
};

QTEST_GUILESS_MAIN(TestServedResource)
#include "tst_served_resource.moc"
