/*
 * Checks that the content type follows from the last suffix of the file name alone, in any letter
 * case, with application/octet-stream when nothing matches.
 */
#include "core/constants/mime_types.h"

#include <QTest>

using namespace lumivane;

class TestMimeTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typeFromExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper-case mkv") << u"/films/Movie.MKV"_qs << u"video/x-matroska"_qs;
        QTest::newRow("m4v") << u"clip.m4v"_qs << u"video/mp4"_qs;
        QTest::newRow("m2ts") << u"a.b.m2ts"_qs << u"video/mp2t"_qs;
        QTest::newRow("playlist") << u"/tmp/x/index.m3u8"_qs << u"application/vnd.apple.mpegurl"_qs;
        QTest::newRow("vtt") << u"s.vtt"_qs << u"text/vtt; charset=utf-8"_qs;
        QTest::newRow("srt") << u"s.srt"_qs << u"application/x-subrip; charset=utf-8"_qs;
        QTest::newRow("ssa") << u"s.SSA"_qs << u"text/plain; charset=utf-8"_qs;
        // Only "gz" is looked up, not "tar.gz", and having no type of its own it gets the
        // fallback.
        QTest::newRow("double extension") << u"archive.tar.gz"_qs << u"application/octet-stream"_qs;
        QTest::newRow("no extension") << u"README"_qs << u"application/octet-stream"_qs;
        // The last dot of the whole path would give "mkv/README", so the folder part must not be
        // searched.
        QTest::newRow("dot in folder only")
            << u"/a.mkv/README"_qs << u"application/octet-stream"_qs;
        QTest::newRow("ogv") << u"x.ogv"_qs << u"video/ogg"_qs;
    }

    void typeFromExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, type);
        QCOMPARE(MimeTypes::fromPath(path), type);
    }
};

QTEST_GUILESS_MAIN(TestMimeTypes)
#include "tst_mime_types.moc"
