/*
 * Runs the thumbnail service and its disk cache against real files in a temporary directory. Most
 * tests publish a PlaylistState through a Notifier, then check isBusy() at once, because the
 * service reacts within setState(), and wait on a signal spy for the FFmpeg work that ends later
 * in the event loop. Results are checked through the service and on disk: file names, modes and
 * the text stored in the PNGs. A second ThumbnailCache on the same root finds the same files,
 * which lets a test look at or prepare what the service uses.
 */
#include "features/playlist/application/thumbnail_service.h"
#include "features/playlist/data/thumbnail_cache.h"

#include "support/media_clips.h"
#include "support/network_namespace.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Gives only the permission bits: a regular file with st_mode 0100600 yields 0600. A failed stat
// gives -1, which equals no real mode, so a missing file fails the comparison instead of passing
// it.
int modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// Builds an item as it stands after probing, with a duration and, if it has video, a codec. A
// nullopt codec beside a set duration therefore means "probed, no video", while tests that need an
// unprobed item reset the duration.
MediaItem probedItem(const QString& id, const QString& path, std::optional<QString> videoCodec)
{
    MediaItem item;
    item.id = id;
    item.filePath = path;
    item.title = id;
    item.duration = 5000ms;
    item.videoCodec = std::move(videoCodec);
    return item;
}

// Every file below `root`, relative to it.
QStringList filesUnder(const QString& root)
{
    // The root must come without a trailing slash, since one character more than its length is cut
    // from each path. Hidden files are listed too, so a leftover temporary file would break the
    // exact comparisons.
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    // QDirIterator promises no order, so the list is sorted before it is compared: "large/..."
    // comes before "normal/...".
    files.sort();
    return files;
}

} // namespace

// The slots share one temporary home and the environment set in initTestCase(); those that write
// thumbnails each take a cache root of their own, so the exact file lists hold in any order of
// tests.
class TestThumbnailService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _home;

    // Names a new root per call without creating it: the first call gives "cache1/thumbnails". The
    // last part has to be "thumbnails", because gio is later given the parent directory as its
    // cache home and looks for that name below it.
    QString _freshRoot()
    {
        static int count = 0;
        return _home.filePath(u"cache%1/thumbnails"_s.arg(++count));
    }

private Q_SLOTS:
    // Qt Test calls this before the other slots, so a default ThumbnailCache built in any of them
    // already sees the variable.
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        // The user's cache is this test's own.
        qputenv("XDG_CACHE_HOME", _home.filePath(u"xdg-cache"_s).toUtf8());
    }

    void uriIsEscapedAsGlibDoes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("uri");

        QTest::newRow("plain") << u"/home/jens/photos/me.png"_s
                               << u"file:///home/jens/photos/me.png"_s;
        // Escaping works on UTF-8 bytes, so "é" becomes the two escapes %C3%A9, while "&" and "="
        // stay as they are.
        QTest::newRow("space, hash, non-ASCII")
            << u"/tmp/a b#c&d=é.mkv"_s << u"file:///tmp/a%20b%23c&d=%C3%A9.mkv"_s;
        QTest::newRow("kept punctuation")
            << u"/v/~!$'()*+,-._:@.mp4"_s << u"file:///v/~!$'()*+,-._:@.mp4"_s;
        QTest::newRow("escaped punctuation")
            << u"/v/[1]?;<>\"%{|}^`\\.ts"_s
            << u"file:///v/%5B1%5D%3F%3B%3C%3E%22%25%7B%7C%7D%5E%60%5C.ts"_s;
        // The path is cleaned before it is escaped, so two spellings of one file share a URI and
        // with it one thumbnail name.
        QTest::newRow("cleaned path") << u"/v/./x/../clip.mkv"_s << u"file:///v/clip.mkv"_s;
    }

    void uriIsEscapedAsGlibDoes()
    {
        QFETCH(QString, path);
        QFETCH(QString, uri);
        QCOMPARE(ThumbnailCache::fileUri(path), uri);
    }

    void fileNameIsTheMd5OfTheUri()
    {
        // The example of the Thumbnail Managing Standard.
        QCOMPARE(ThumbnailCache::fileNameOf(u"file:///home/jens/photos/me.png"_s),
            u"c6ee772d9e49320e97ec29a7eb5b1697.png"_s);
        // Without an argument the root comes from XDG_CACHE_HOME, plus "thumbnails".
        QCOMPARE(ThumbnailCache().root(), _home.filePath(u"xdg-cache/thumbnails"_s));
    }

    void pictureIsMadeOnceProbedAndStoredAsTheStandardSays()
    {
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        // A name that needs escaping, so the URI and its MD5 are really checked.
        const QString video = _home.filePath(u"Vidéo d'été #1.mp4"_s);
        // QFile::copy does not overwrite, so a leftover from an earlier run of the slot must go
        // first.
        QFile::remove(video);
        QVERIFY(QFile::copy(clips.h264AacMp4, video));

        const QString root = _freshRoot();
        // Declared before the service, so that it is destroyed after it.
        Notifier<PlaylistState> playlist { PlaylistState {} };
        ThumbnailService service(playlist,
            { .cache = ThumbnailCache(root), .ffmpegPath = &ThumbnailService::defaultFfmpegPath });
        QSignalSpy changed(&service, &ThumbnailService::thumbnailChanged);

        // Not probed yet: no FFmpeg.
        MediaItem item = probedItem(u"a"_s, video, u"h264"_s);
        MediaItem unprobed = item;
        unprobed.duration.reset();
        unprobed.videoCodec.reset();
        playlist.setState(playlist.state().copyWith({ .items = QList { unprobed } }));
        QVERIFY(!service.isBusy());
        QVERIFY(service.thumbnailUrlFor(u"a"_s).isEmpty());

        playlist.setState(playlist.state().copyWith({ .items = QList { item } }));
        // Checked before the event loop runs: the change of state alone must have started the
        // work.
        QVERIFY(service.isBusy());
        QVERIFY(changed.wait(20000));
        QCOMPARE(changed.first().first().toString(), u"a"_s);

        const ThumbnailCache cache(root);
        const QString large = cache.pathFor(video, ThumbnailCache::Size::large);
        const QString normal = cache.pathFor(video, ThumbnailCache::Size::normal);
        // Both sizes exist by now, and the service hands out the large one.
        QCOMPARE(service.thumbnailUrlFor(u"a"_s), QUrl::fromLocalFile(large));
        QCOMPARE(*service.thumbnailPathFor(u"a"_s), large);
        QCOMPARE(filesUnder(root),
            (QStringList { u"large/"_s + QFileInfo(large).fileName(),
                u"normal/"_s + QFileInfo(normal).fileName() }));

        // Thumb::MTime holds whole seconds since the epoch, as text.
        const QString mtime = QString::number(QFileInfo(video).lastModified().toSecsSinceEpoch());
        // The longer side fills the size's limit and the 4:3 shape is kept: 256 wide gives 192
        // high, 128 gives 96.
        for (const auto& [path, size] :
            { std::pair { large, QSize(256, 192) }, std::pair { normal, QSize(128, 96) } }) {
            QImageReader reader(path);
            QCOMPARE(reader.format(), QByteArray("png"));
            QCOMPARE(reader.size(), size);
            // Read through the image: the reader's text() cuts keys at their first colon.
            const QImage image = reader.read();
            QVERIFY(!image.isNull());
            QCOMPARE(image.text(u"Thumb::URI"_s), ThumbnailCache::fileUri(video));
            QCOMPARE(image.text(u"Thumb::MTime"_s), mtime);
            QCOMPARE(modeOf(path), 0600);
            QCOMPARE(modeOf(QFileInfo(path).path()), 0700);
        }
        QCOMPARE(modeOf(root), 0700);

        // Another program reading the user's cache finds the same picture.
        const QString gio = QStandardPaths::findExecutable(u"gio"_s);
        LUMIVANE_REQUIRE_PREREQUISITE(!gio.isEmpty(), "gio is missing (libglib2.0-bin)");
        QProcess info;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // For a root of ".../cache1/thumbnails" this passes ".../cache1", to which GLib adds
        // "thumbnails" itself.
        environment.insert(u"XDG_CACHE_HOME"_s, QFileInfo(root).path());
        // Keeps gio on its built-in local file access, with no need of a running GVfs daemon.
        environment.insert(u"GIO_USE_VFS"_s, u"local"_s);
        info.setProcessEnvironment(environment);
        info.start(gio, { u"info"_s, u"-a"_s, u"thumbnail::path"_s, video });
        QVERIFY(info.waitForFinished(10000));
        const QString output = QString::fromUtf8(info.readAllStandardOutput());
        // Which of the two sizes gio reports is its own choice, so either is accepted.
        QVERIFY2(output.contains(u"thumbnail::path: "_s + large)
                || output.contains(u"thumbnail::path: "_s + normal),
            qPrintable(output));
    }

    void cachedPictureIsUsedWhileItsTimeMatches()
    {
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        const QString video = _home.filePath(u"cached.mp4"_s);
        QFile::remove(video);
        QVERIFY(QFile::copy(clips.h264AacMp4, video));
        const QString root = _freshRoot();
        const ThumbnailCache cache(root);

        // What a file manager left: a picture for this file at its current time.
        const QByteArray picture
            = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkY"
                                     "PhfDwAChwGA60e6kgAAAABJRU5E"
                                     "rkJggg==");
        const std::optional<QString> stored
            = cache.store(video, ThumbnailCache::Size::normal, picture);
        QVERIFY(stored);

        Notifier<PlaylistState> playlist { PlaylistState {} };
        // No FFmpeg at all: the cache alone answers.
        ThumbnailService service(playlist, { .cache = cache, .ffmpegPath = {} });
        MediaItem item = probedItem(u"c"_s, video, u"h264"_s);
        // Without a duration the item counts as unprobed, yet a cached picture needs no probe and
        // is served straight away.
        item.duration.reset();
        playlist.setState(playlist.state().copyWith({ .items = QList { item } }));
        QCOMPARE(service.thumbnailUrlFor(u"c"_s), QUrl::fromLocalFile(*stored));
        QVERIFY(!service.isBusy());

        // Removing the item forgets its picture (the cache keeps it).
        QSignalSpy changed(&service, &ThumbnailService::thumbnailChanged);
        playlist.setState(playlist.state().copyWith({ .items = QList<MediaItem> {} }));
        // The spy was created after the picture was found, so the one signal counted here comes
        // from the removal.
        QCOMPARE(changed.size(), 1);
        QVERIFY(service.thumbnailUrlFor(u"c"_s).isEmpty());
        QVERIFY(QFileInfo::exists(*stored));

        // The file changed since: the picture is stale.
        QFile touched(video);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        // Moved an hour back, not forward: the stored time has to equal the file's, so an older
        // file makes the picture stale as well.
        QVERIFY(touched.setFileTime(
            QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        touched.close();
        QVERIFY(!cache.find(video));
        // Another URI in the picture (a file manager's for another path) does not count.
        const QString other = _home.filePath(u"other.mp4"_s);
        QFile::remove(other);
        QVERIFY(QFile::copy(video, other));
        QFile::remove(cache.pathFor(other, ThumbnailCache::Size::normal));
        QVERIFY(QFile::copy(*cache.store(video, ThumbnailCache::Size::normal, picture),
            cache.pathFor(other, ThumbnailCache::Size::normal)));
        // The second store() recorded the changed time, so the picture is valid again.
        QVERIFY(cache.find(video));
        QVERIFY(!cache.find(other));
    }

    // A file away when the playlist is restored (a network disk asleep) gets its picture once
    // it is back.
    void aFileBackFromAwayGetsItsPicture()
    {
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        const QString video = _home.filePath(u"away.mp4"_s);
        QFile::remove(video);
        Notifier<PlaylistState> playlist { PlaylistState {} };
        ThumbnailService service(playlist,
            { .cache = ThumbnailCache(_freshRoot()),
                .ffmpegPath = &ThumbnailService::defaultFfmpegPath });
        QSignalSpy changed(&service, &ThumbnailService::thumbnailChanged);
        const MediaItem item = probedItem(u"a"_s, video, u"h264"_s);
        playlist.setState(playlist.state().copyWith(
            { .items = QList { item.withProblem(MediaItemProblem::fileNotFound) } }));
        // An item marked as not found starts no work, although its duration and codec are known.
        QVERIFY(!service.isBusy());

        QVERIFY(QFile::copy(clips.h264AacMp4, video));
        // The file is back on disk before this change, which is what makes the service try again.
        playlist.setState(playlist.state().copyWith({ .items = QList { item } }));
        QVERIFY(service.isBusy());
        QVERIFY(changed.wait(20000));
        QVERIFY(!service.thumbnailUrlFor(u"a"_s).isEmpty());
    }

    void fileWithoutVideoOrUnreadableKeepsNoPicture()
    {
        const QString root = _freshRoot();
        const QString broken = _home.filePath(u"broken.mkv"_s);
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video at all");
        file.close();
        const QString audio = _home.filePath(u"audio.mkv"_s);
        // Same bytes as the broken file, so only the missing codec tells the two items apart. Had
        // FFmpeg been tried on this one too, a second failure would be listed below.
        QVERIFY(QFile::copy(broken, audio));

        Notifier<PlaylistState> playlist { PlaylistState {} };
        ThumbnailService service(playlist,
            { .cache = ThumbnailCache(root), .ffmpegPath = &ThumbnailService::defaultFfmpegPath });
        // No picture is expected here, so the test waits for the queue to run empty and not for
        // thumbnailChanged.
        QSignalSpy idle(&service, &ThumbnailService::idle);
        playlist.setState(playlist.state().copyWith({ .items = QList {
                                                          probedItem(u"b"_s, broken, u"h264"_s),
                                                          probedItem(u"s"_s, audio, std::nullopt),
                                                      } }));
        QVERIFY(idle.wait(20000));
        QVERIFY(service.thumbnailUrlFor(u"b"_s).isEmpty());
        QVERIFY(service.thumbnailUrlFor(u"s"_s).isEmpty());
        // Only the failure of the broken file is recorded, under this program's name.
        const QString failure = u"fail/lumivane-"_s + QStringLiteral(LUMIVANE_TEST_VERSION) + u'/'
            + ThumbnailCache::fileNameOf(ThumbnailCache::fileUri(broken));
        QCOMPARE(filesUnder(root), QStringList { failure });
        // The failure record is itself a readable image that carries the URI of the file it stands
        // for.
        QImageReader reader(root + u'/' + failure);
        QCOMPARE(reader.read().text(u"Thumb::URI"_s), ThumbnailCache::fileUri(broken));
        QVERIFY(ThumbnailCache(root).hasFailed(broken));

        // A later run does not try again.
        ThumbnailService again(playlist,
            { .cache = ThumbnailCache(root),
                .ffmpegPath = [] { return std::optional<QString>(u"/nonexistent/ffmpeg"_s); } });
        // The service takes the playlist's current state when it is constructed, with no
        // setState() needed. The recorded failure keeps it idle; an attempt would have made it
        // busy, even with a path that does not exist.
        QVERIFY(!again.isBusy());
    }
};

// Gives the tests a QCoreApplication, whose event loop the spies need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestThumbnailService)
#include "tst_thumbnail_service.moc"
