/*
 * Drives a real LocalHttpServer over loopback sockets and checks what it sends back: status,
 * headers, framing, body bytes, log lines, and how it binds and stops. One server is started
 * before the tests and shared by the slots that need no special binding; slots about starting,
 * stopping or choosing a port build their own. Requests go through HttpTestClient, while the
 * served content comes from a temporary folder, a scripted segment source and a live source fed by
 * hand. Qt Test runs the slots in declaration order, and what one slot registers on the shared
 * server stays visible to later ones, so slots undo the changes that others would notice.
 * Table-driven slots take their rows from the function of the same name ending in _data.
 */
#include "core/network/hls_segment_source.h"
#include "core/network/http_wake.h"
#include "core/network/live_stream_source.h"
#include "core/network/local_ip_resolver.h"
#include "features/media_server/application/local_http_server.h"
#include "features/media_server/domain/dlna_time_seek_range.h"
#include "support/await.h"
#include "support/http_test_client.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace lumivane;
using namespace lumivane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Headers = QList<std::pair<QByteArray, QByteArray>>;
// Lets a test table hold an optional header value, so that a row can tell "header absent" from a
// header with a value. addColumn and QFETCH need the type known to the meta-type system.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {
// Log checks match on this category as well as on the text, so the same words logged elsewhere do
// not satisfy them.
const QString serverCategory = QStringLiteral("lumivane.LocalHttpServer");

// The period of 251 is prime, so data shifted by a round number of bytes does not look the same:
// offset 256 holds 5 where offset 0 holds 0. A plain cycle of 256 would hide such a shift.
QByteArray pattern(qint64 size)
{
    // Leaving the bytes unset is fine because the loop below writes each of them before the array
    // is read.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// Runs three server calls back to back inside one coroutine, so the test does not wait between
// them. The first status is dropped and the last one returned. The server is passed as a pointer
// and has to live until the task is finished.
QCoro::Task<LocalServerStatus> startStopStart(LocalHttpServer* server)
{
    co_await server->start();
    co_await server->stop();
    co_return co_await server->start();
}

// A failed check in here records the failure and leaves this helper; it does not return from the
// slot that called it.
void writeFile(const QString& path, const QByteArray& content)
{
    // The file is closed when this object goes out of scope, so the content is on disk by the time
    // the caller registers or requests it. WriteOnly also truncates, so writing the same path
    // again replaces the old content.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Segments made on demand, answered as the test says: `ready` names the finished ones, the
// others are held (woken by the test) until `patience`, then refused.
class ScriptedSegments : public HlsSegmentSource
{
public:
    // Readiness is tested before the deadline, so a segment finished at the last moment is still
    // served. Otherwise the answer depends on how long the request has been held: with a patience
    // of 5000 ms and 1200 ms already held, it is "wait" with a retry in 3800 ms; at 5000 ms it is
    // "unavailable".
    Answer segment(const QString& fileName, std::chrono::milliseconds heldFor) override
    {
        // Repeated questions about one segment are recorded again, so the list length shows how
        // often the server asked, not how many segments it wanted.
        asked << fileName;
        if (ready.contains(fileName))
            return { .kind = Answer::Kind::file, .path = directory + u'/' + fileName };
        if (heldFor >= patience)
            return { .kind = Answer::Kind::unavailable };
        // The answer points at the wake member of this object, so the object must outlive the
        // requests that are waiting on it.
        return { .kind = Answer::Kind::wait, .wake = &wake, .retryIn = patience - heldFor };
    }
    QString directory;
    QStringList ready;
    QStringList asked;
    // Read afresh at each question, so a test can shorten the wait between two requests without
    // registering the session again.
    std::chrono::milliseconds patience { 5000 };
    HttpWake wake;
};

// A live source whose chunks the test pushes by hand.
class FakeLiveSource : public LiveStreamSource
{
public:
    bool isClosed() const override { return closed; }
    // Gives the queue away to the caller and keeps a weak pointer to it, through which the test
    // pushes chunks and closes the stream. The callbacks capture this source, so it has to outlive
    // the queues it hands out.
    std::unique_ptr<LiveChunkQueue> openClientStream() override
    {
        auto queue = std::make_unique<LiveChunkQueue>();
        queue->onPause = [this] { ++pauses; };
        queue->onResume = [this] { ++resumes; };
        queue->onCancel = [this] { ++cancels; };
        // Taken before the return, since the unique_ptr no longer belongs to this function
        // afterwards.
        client = queue.get();
        ++opened;
        return queue;
    }
    QByteArray contentType() const override { return type; }
    bool closed = false;
    QByteArray type = "video/mp2t";
    // Becomes null by itself when the queue is destroyed, so waiting for it to be non-null is how
    // a test learns that a client stream is open.
    QPointer<LiveChunkQueue> client;
    // The four counters are not reset between slots. Tests on the shared source note a value first
    // and compare against it later.
    int opened = 0;
    int pauses = 0;
    int resumes = 0;
    int cancels = 0;
};

LocalIpResolver loopbackOnly()
{
    return LocalIpResolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
}
} // namespace

// The fixture for all slots. The media and HLS sessions registered in initTestCase are counted by
// healthDocument, so a slot that adds one to the shared server before that point has to remove it
// again.
class TestLocalHttpServer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    // The server is given the address of this member, so it is declared ahead of the server and
    // destroyed after it.
    LocalIpResolver _resolver = loopbackOnly();
    std::unique_ptr<LocalHttpServer> _server;
    FakeLiveSource _live;
    quint16 _port = 0;
    // The bytes of movie.mkv, kept in memory so that a range answer can be compared with a slice
    // of them.
    QByteArray _media;

    QString path(const QString& name) const { return _dir.filePath(name); }

private Q_SLOTS:
    // Builds the files, then starts the shared server and registers what the later slots request.
    // The ids used here (m1, empty, folder, gone, s1, t1, live) are the ones that appear in their
    // URLs.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _media = pattern(1000);
        writeFile(path(u"movie.mkv"_s), _media);
        writeFile(path(u"empty.mp4"_s), {});
        QVERIFY(QDir(_dir.path()).mkpath(u"session/sub"_s));
        writeFile(path(u"session/index.m3u8"_s), "#EXTM3U\n#EXT-X-VERSION:3\n");
        writeFile(path(u"session/seg0.ts"_s), pattern(300));

        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // real number is read from the status after the start.
        _server = std::make_unique<LocalHttpServer>(&_resolver, 0);
        // Registered before start: kept, no URL yet.
        QVERIFY(!_server->registerMediaFile(u"m1"_s, path(u"movie.mkv"_s)));
        const LocalServerStatus status = await(_server->start());
        QVERIFY(status.isRunning);
        QCOMPARE(status.host, std::optional<QString>(u"127.0.0.1"_s));
        _port = quint16(*status.port);
        QVERIFY(_port != 0);
        QCOMPARE(status.baseUrl(), _server->baseUrl());

        // Three media that exist as registrations but stretch the file handling: a file of zero
        // bytes, a directory, and a path with no file behind it. The last two are expected to
        // answer 404 when requested, not to fail here.
        _server->registerMediaFile(u"empty"_s, path(u"empty.mp4"_s));
        _server->registerMediaFile(u"folder"_s, _dir.path());
        _server->registerMediaFile(u"gone"_s, path(u"missing.mkv"_s));
        _server->registerHlsSession(u"s1"_s, path(u"session"_s));
        // The accented letters are deliberate test data: each takes two bytes in UTF-8, so a
        // Content-Length counted in characters would come out too small.
        _server->registerWebVttSubtitle(u"t1"_s, u"WEBVTT\n\n00:00.000 --> 00:01.000\nÉté\n"_s);
        _server->registerLiveStream(u"live"_s, &_live);
    }

    // The server holds a pointer to _live, and members are destroyed in reverse order, which would
    // take _live away first. Resetting the server here ends its use of the source while the source
    // still exists.
    void cleanupTestCase() { _server.reset(); }

    // Registration hands out the resource whole: its URL, the type the server sends for it,
    // whether it is the live stream, and a subtitle's SubRip form.
    void registrationUrls()
    {
        const QString base = u"http://127.0.0.1:"_s + QString::number(_port);
        const auto at = [&base](const QString& path) -> QString { return base + path; };
        // Registers m1 again with the same path. The id is replaced rather than added, so the
        // medium count stays the same, and this time there is a URL because the server is running.
        QCOMPARE(_server->registerMediaFile(u"m1"_s, path(u"movie.mkv"_s)),
            std::optional(ServedResource { .id = u"m1"_s,
                .url = at(u"/media/m1/video.mkv"_s),
                .contentType = u"video/x-matroska"_s }));
        // The extension is lower-cased for the URL and the type lookup, so Clip.MP4 becomes
        // video.mp4. No such file exists, which shows that registering does not require one.
        QCOMPARE(_server->registerMediaFile(u"x"_s, path(u"Clip.MP4"_s)),
            std::optional(ServedResource {
                .id = u"x"_s, .url = at(u"/media/x/video.mp4"_s), .contentType = u"video/mp4"_s }));
        // With no extension to copy, the URL's last part is just "video", without a trailing dot.
        QCOMPARE(
            _server->registerMediaFile(u"y"_s, path(u"README"_s))->url, at(u"/media/y/video"_s));
        QCOMPARE(_server->registerHlsSession(u"s9"_s, _dir.path()),
            std::optional(ServedResource { .id = u"s9"_s,
                .url = at(u"/hls/s9/index.m3u8"_s),
                .contentType = u"application/vnd.apple.mpegurl"_s }));
        QCOMPARE(_server->registerLiveStream(u"l9"_s, &_live),
            std::optional(ServedResource { .id = u"l9"_s,
                .url = at(u"/stream/l9/video.ts"_s),
                .contentType = u"video/mp2t"_s,
                .isLiveStream = true }));
        // The subtitle is the one resource here that comes with two URLs, the second for its
        // SubRip form.
        QCOMPARE(_server->registerWebVttSubtitle(u"t9"_s, u"WEBVTT\n"_s),
            std::optional(ServedResource { .id = u"t9"_s,
                .url = at(u"/subtitles/t9.vtt"_s),
                .contentType = u"text/vtt; charset=utf-8"_s,
                .srtUrl = at(u"/subtitles/t9.srt"_s) }));
        // Takes the extra media, session and stream off the shared server again. Leaving x, y or
        // s9 would change the counts that healthDocument compares.
        _server->unregisterMediaFile(u"x"_s);
        _server->unregisterMediaFile(u"y"_s);
        _server->unregisterHlsSession(u"s9"_s);
        _server->unregisterLiveStream(u"l9"_s);
        // Unregistering what is not there is a no-op.
        _server->unregisterMediaFile(u"never"_s);
    }

    // Rows give the Range value sent and the slice of the file expected back. A null range means
    // that no header is sent, an empty contentRange that none may come back.
    void byteRanges_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length");

        QTest::newRow("no range") << u"m1"_s << QByteArray() << 200 << QByteArray() << 0LL
                                  << 1000LL;
        // The value is blank but not null, so the header does go out. The server has to treat it
        // like a missing one and send the whole file with 200.
        QTest::newRow("empty range")
            << u"m1"_s << QByteArray(" ") << 200 << QByteArray() << 0LL << 1000LL;
        QTest::newRow("open end") << u"m1"_s << QByteArray("bytes=0-") << 206
                                  << QByteArray("bytes 0-999/1000") << 0LL << 1000LL;
        QTest::newRow("closed") << u"m1"_s << QByteArray("bytes=10-19") << 206
                                << QByteArray("bytes 10-19/1000") << 10LL << 10LL;
        QTest::newRow("one byte") << u"m1"_s << QByteArray("bytes=999-999") << 206
                                  << QByteArray("bytes 999-999/1000") << 999LL << 1LL;
        // Blanks are accepted around the numbers. Both ends of a range are inclusive, so 5 to 7 is
        // three bytes.
        QTest::newRow("spaces") << u"m1"_s << QByteArray("  bytes= 5 - 7 ") << 206
                                << QByteArray("bytes 5-7/1000") << 5LL << 3LL;
        // A suffix counts from the end: 1000 - 200 gives a first byte of 800.
        QTest::newRow("suffix") << u"m1"_s << QByteArray("bytes=-200") << 206
                                << QByteArray("bytes 800-999/1000") << 800LL << 200LL;
        // A suffix longer than the file covers all of it; the start stops at 0 instead of going
        // negative.
        QTest::newRow("suffix too long") << u"m1"_s << QByteArray("bytes=-5000") << 206
                                         << QByteArray("bytes 0-999/1000") << 0LL << 1000LL;
        QTest::newRow("end past size") << u"m1"_s << QByteArray("bytes=500-99999") << 206
                                       << QByteArray("bytes 500-999/1000") << 500LL << 500LL;
        // A last byte past the end is clamped however many digits it has (RFC 9110).
        QTest::newRow("end past size, 19 digits")
            << u"m1"_s << QByteArray("bytes=0-9223372036854775807") << 206
            << QByteArray("bytes 0-999/1000") << 0LL << 1000LL;
        // This last byte does not fit in a qint64 at all, yet the range is valid. It is clamped to
        // 999, which leaves 1000 - 10 = 990 bytes.
        QTest::newRow("end past size, 23 digits")
            << u"m1"_s << QByteArray("bytes=10-99999999999999999999999") << 206
            << QByteArray("bytes 10-999/1000") << 10LL << 990LL;
        QTest::newRow("suffix longer than qint64")
            << u"m1"_s << QByteArray("bytes=-99999999999999999999") << 206
            << QByteArray("bytes 0-999/1000") << 0LL << 1000LL;
        // A request for several ranges is answered with the first one alone, as an ordinary 206
        // and not as a multipart body.
        QTest::newRow("multi range") << u"m1"_s << QByteArray("bytes=0-99,200-299") << 206
                                     << QByteArray("bytes 0-99/1000") << 0LL << 100LL;
        // A 416 names the full size with a star in place of the range, so the client can work out
        // a valid one.
        const QByteArray unsatisfiable("bytes */1000");
        // Malformed values and ranges outside the file get the same 416. Byte 1000 is one past the
        // last byte, 999; 5-2 runs backwards; -0 asks for no bytes. Unlike a last byte, a first
        // byte too large for qint64 is refused, not clamped. The unit name is case-sensitive, and
        // signs and hexadecimal are not numbers here.
        for (const char* value : { "bytes=1000-", "bytes=5-2", "bytes=abc-", "bytes=-0",
                 "items=0-10", "bytes=-", "bytes=0", "Bytes=0-1", "bytes=-1-2", "bytes=+1-2",
                 "bytes=0x10-", "bytes=99999999999999999999999-", "bytes=\xff\xfe-1" })
            QTest::newRow(value) << u"m1"_s << QByteArray(value) << 416 << unsatisfiable << 0LL
                                 << 0LL;
        // An empty file has no byte 0, so even the widest range cannot be satisfied, while a plain
        // request still succeeds with an empty body.
        QTest::newRow("empty file, range")
            << u"empty"_s << QByteArray("bytes=0-") << 416 << QByteArray("bytes */0") << 0LL << 0LL;
        QTest::newRow("empty file, no range")
            << u"empty"_s << QByteArray() << 200 << QByteArray() << 0LL << 0LL;
    }

    void byteRanges()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, start);
        QFETCH(qint64, length);

        Headers headers;
        // The test is for null, not empty, so that a row can still send a header whose value is
        // blank.
        if (!range.isNull())
            headers.append({ "Range", range });
        // The last part of the path does not have to match the real file name; the id picks the
        // file, so one name serves both media.
        const QByteArray target = "/media/" + id.toUtf8() + "/video.bin";
        const auto response = HttpTestClient::fetch(_port, "GET", target, headers);
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->header("Content-Range"),
            contentRange.isEmpty() ? std::nullopt : std::optional(contentRange));
        QCOMPARE(response->header("Accept-Ranges"), std::optional<QByteArray>("bytes"));
        // A refused range has no body, and its length must say 0 rather than the size of the file.
        QCOMPARE(response->header("Content-Length"),
            std::optional(QByteArray::number(status == 416 ? 0 : length)));
        // For the 416 rows start and length are both 0, so the expected slice is empty too.
        QCOMPARE(response->body, id == u"m1" ? _media.mid(start, length) : QByteArray());
    }

    // The time range a renderer asks the live stream for; -1 stands for no end, and a start
    // of -1 for a value that is not a range.
    void timeSeekRanges_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("seconds, open end") << QByteArray("npt=6-") << 6000LL << -1LL;
        QTest::newRow("fraction, closed") << QByteArray("npt=1.5-20.25") << 1500LL << 20250LL;
        // Hours, minutes and seconds add up to 3600 + 120 + 3.4567 s. The fourth decimal is
        // dropped, not rounded, which gives 3723456 ms and not 3723457.
        QTest::newRow("clock form")
            << QByteArray(" npt=1:02:03.4567-1:02:04 ") << 3723456LL << 3724000LL;
        QTest::newRow("spaces around the dash") << QByteArray("npt=10 - 12") << 10000LL << 12000LL;
        // Equal ends are still a range; just an end before the start, as in 5-2 below, makes it
        // invalid.
        QTest::newRow("end equal to start") << QByteArray("npt=5-5") << 5000LL << 5000LL;
        // Each of these has to be refused as a whole: a missing start, a clock with two parts
        // instead of three, minutes or seconds of 60, a sign, an exponent, a point with no digits
        // after it, a missing dash, a number too large, or a prefix in the wrong case.
        for (const char* value : { "npt=", "npt=-5", "npt=abc-", "npt=5-2", "npt=1:2-",
                 "npt=0:60:00-", "npt=0:00:60-", "npt=-1-", "npt=+1-", "npt=1e3-", "NPT=1-",
                 "bytes=0-", "npt=5", "npt=99999999999999-", "npt=1.-" })
            QTest::newRow(value) << QByteArray(value) << -1LL << -1LL;
    }

    void timeSeekRanges()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const std::optional<DlnaTimeSeekRange> parsed = DlnaTimeSeekRange::parse(header);
        // A negative start in the row is the mark for "must not parse", so its sign alone decides
        // whether a value is expected.
        QCOMPARE(parsed.has_value(), start >= 0);
        if (!parsed)
            return;
        QCOMPARE(parsed->start.count(), start);
        QCOMPARE(parsed->end ? parsed->end->count() : -1LL, end);
    }

    // An empty contentType in a row means that the answer must carry no Content-Type at all, which
    // here goes with the bodiless 204, 400, 403 and 405 answers.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");

        QTest::newRow("health") << QByteArray("GET") << QByteArray("/health") << 200
                                << QByteArray("application/json; charset=utf-8");
        QTest::newRow("health with query") << QByteArray("GET") << QByteArray("/health?x=1") << 200
                                           << QByteArray("application/json; charset=utf-8");
        QTest::newRow("health slash") << QByteArray("GET") << QByteArray("/health/") << 404
                                      << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 404
                              << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("media") << QByteArray("GET") << QByteArray("/media/m1/video.mkv") << 200
                               << QByteArray("video/x-matroska");
        // The id alone is enough to find a medium. Further path parts are ignored, but a trailing
        // slash with nothing after it is a 404.
        QTest::newRow("media without name") << QByteArray("GET") << QByteArray("/media/m1") << 200
                                            << QByteArray("video/x-matroska");
        QTest::newRow("media extra segments") << QByteArray("GET") << QByteArray("/media/m1/a/b")
                                              << 200 << QByteArray("video/x-matroska");
        QTest::newRow("media folder") << QByteArray("GET") << QByteArray("/media/m1/") << 404
                                      << QByteArray("text/plain; charset=utf-8");
        // Ids are compared with case, so M1 is not m1.
        QTest::newRow("media unknown id") << QByteArray("GET") << QByteArray("/media/M1/video.mkv")
                                          << 404 << QByteArray("text/plain; charset=utf-8");
        // The id is known but there is no regular file to send. This comes to light at request
        // time and reads as 404, like an unknown id.
        QTest::newRow("media is a directory") << QByteArray("GET") << QByteArray("/media/folder/v")
                                              << 404 << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("media file missing") << QByteArray("GET") << QByteArray("/media/gone/v")
                                            << 404 << QByteArray("text/plain; charset=utf-8");
        // A request may carry a full URL, as clients do when talking to a proxy. Its host is not
        // compared with the server's own; the path decides.
        QTest::newRow("absolute form")
            << QByteArray("GET") << QByteArray("http://tv.example/media/m1/video.mkv") << 200
            << QByteArray("video/x-matroska");
        QTest::newRow("hls playlist") << QByteArray("GET") << QByteArray("/hls/s1/index.m3u8")
                                      << 200 << QByteArray("application/vnd.apple.mpegurl");
        QTest::newRow("hls segment") << QByteArray("GET") << QByteArray("/hls/s1/seg0.ts") << 200
                                     << QByteArray("video/mp2t");
        // The path is split at its slashes before the escapes are decoded, so a%2Fb is one name
        // that contains a slash. Such a name could reach outside the session folder and is refused
        // with 403.
        QTest::newRow("hls encoded slash")
            << QByteArray("GET") << QByteArray("/hls/s1/a%2Fb") << 403 << QByteArray();
        QTest::newRow("hls encoded parent")
            << QByteArray("GET") << QByteArray("/hls/s1/..%2Fmovie.mkv") << 403 << QByteArray();
        QTest::newRow("hls empty name")
            << QByteArray("GET") << QByteArray("/hls/s1/") << 403 << QByteArray();
        // The session is looked up before the name is judged, so a bad name in an unknown session
        // is 404 rather than 403.
        QTest::newRow("hls unknown session first")
            << QByteArray("GET") << QByteArray("/hls/zz/a%2Fb") << 404
            << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("hls directory") << QByteArray("GET") << QByteArray("/hls/s1/sub") << 404
                                       << QByteArray("text/plain; charset=utf-8");
        // Decodes to two dots without a slash. It passes the check for slashes but names a
        // directory, so it ends as 404 and not 403.
        QTest::newRow("hls dot dot") << QByteArray("GET") << QByteArray("/hls/s1/%2E%2E") << 404
                                     << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("hls missing file") << QByteArray("GET") << QByteArray("/hls/s1/seg9.ts")
                                          << 404 << QByteArray("text/plain; charset=utf-8");
        // A real slash makes a fourth path part, which matches no HLS route, whatever the folder
        // contains.
        QTest::newRow("hls four segments") << QByteArray("GET") << QByteArray("/hls/s1/sub/x.ts")
                                           << 404 << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("subtitle") << QByteArray("GET") << QByteArray("/subtitles/t1.vtt") << 200
                                  << QByteArray("text/vtt; charset=utf-8");
        QTest::newRow("subtitle without .vtt") << QByteArray("GET") << QByteArray("/subtitles/t1")
                                               << 200 << QByteArray("text/vtt; charset=utf-8");
        QTest::newRow("subtitle unknown") << QByteArray("GET") << QByteArray("/subtitles/t2.vtt")
                                          << 404 << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("subtitle as SRT") << QByteArray("GET") << QByteArray("/subtitles/t1.srt")
                                         << 200 << QByteArray("text/srt");
        QTest::newRow("subtitle as SRT unknown")
            << QByteArray("GET") << QByteArray("/subtitles/t2.srt") << 404
            << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("subtitle three segments")
            << QByteArray("GET") << QByteArray("/subtitles/t1/x") << 404
            << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("stream unknown") << QByteArray("GET") << QByteArray("/stream/nope/video.ts")
                                        << 404 << QByteArray("text/plain; charset=utf-8");
        // A percent sign must be followed by two hexadecimal digits. G1 is not hexadecimal and the
        // next row ends after one digit; both are a bad request and not an unknown id.
        QTest::newRow("bad escape")
            << QByteArray("GET") << QByteArray("/media/%G1/video.mkv") << 400 << QByteArray();
        QTest::newRow("truncated escape")
            << QByteArray("GET") << QByteArray("/subtitles/t1%2") << 400 << QByteArray();
        // A decoded NUL could cut the name short in system calls, leaving seg0.ts to be opened
        // under another extension, so the request is refused outright.
        QTest::newRow("encoded NUL")
            << QByteArray("GET") << QByteArray("/hls/s1/seg0.ts%00.m3u8") << 400 << QByteArray();
        // Carriage return and line feed decode without error and become part of an id that is not
        // registered. The matching check in routes() is that no Set-Cookie header appears, so the
        // decoded text did not become a header line.
        QTest::newRow("encoded line break")
            << QByteArray("GET") << QByteArray("/media/%0D%0ASet-Cookie:%20a=b/v") << 404
            << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("post") << QByteArray("POST") << QByteArray("/health") << 405 << QByteArray();
        QTest::newRow("delete") << QByteArray("DELETE") << QByteArray("/media/m1") << 405
                                << QByteArray();
        // HTTP method names are case-sensitive, so "get" is a method the server does not support.
        QTest::newRow("lower-case get")
            << QByteArray("get") << QByteArray("/health") << 405 << QByteArray();
        // The answer to a browser's preflight request: no content, just the cross-origin headers.
        // It does not depend on whether the target exists, and the star form has no path at all.
        QTest::newRow("options") << QByteArray("OPTIONS") << QByteArray("/media/m1") << 204
                                 << QByteArray();
        QTest::newRow("options star")
            << QByteArray("OPTIONS") << QByteArray("*") << 204 << QByteArray();
    }

    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);

        const auto response = HttpTestClient::fetch(_port, method, target);
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->header("Content-Type"),
            contentType.isEmpty() ? std::nullopt : std::optional(contentType));
        // The cross-origin headers are expected on errors as well as successes, since a browser
        // otherwise hides the answer, status included, from the page that asked.
        QCOMPARE(response->header("Access-Control-Allow-Origin"), std::optional<QByteArray>("*"));
        QCOMPARE(response->header("Access-Control-Allow-Methods"),
            std::optional<QByteArray>("GET, HEAD, OPTIONS"));
        QCOMPARE(response->header("Access-Control-Allow-Headers"),
            std::optional<QByteArray>("Origin, Content-Type, Accept, Range"));
        QCOMPARE(response->header("Access-Control-Expose-Headers"),
            std::optional<QByteArray>("Content-Length, Content-Range, Accept-Ranges"));
        QCOMPARE(response->header("Server"), std::optional<QByteArray>("Lumivane/1.0"));
        QVERIFY(!response->hasHeader("Set-Cookie"));
        if (status == 404 && contentType.startsWith("text/plain"))
            QCOMPARE(response->body, QByteArray("Not Found"));
        if (status == 403 || status == 204 || status == 405)
            QVERIFY(response->body.isEmpty());
        // HTTP does not allow a Content-Length on a 204, not even one of 0.
        if (status == 204)
            QVERIFY(!response->hasHeader("Content-Length"));
    }

    // An empty cacheControl means that the header must be absent. The playlist may change between
    // two reads, so it must not be cached; the segment and the medium carry no such header.
    void fileHeaders_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::newRow("media") << QByteArray("/media/m1/video.mkv") << QByteArray();
        QTest::newRow("playlist") << QByteArray("/hls/s1/index.m3u8")
                                  << QByteArray("no-cache, no-store");
        QTest::newRow("segment") << QByteArray("/hls/s1/seg0.ts") << QByteArray();
    }

    void fileHeaders()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, cacheControl);
        const auto response = HttpTestClient::fetch(_port, "GET", target);
        QVERIFY(response);
        QCOMPARE(response->header("transferMode.dlna.org"), std::optional<QByteArray>("Streaming"));
        QCOMPARE(response->header("contentFeatures.dlna.org"),
            std::optional<QByteArray>(
                "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000"));
        QCOMPARE(response->header("Cache-Control"),
            cacheControl.isEmpty() ? std::nullopt : std::optional(cacheControl));
        if (target.endsWith(".m3u8"))
            return; // rewritten when served: playlistStartsAtTheBeginning
        // The expected bytes are read from disk, which ties the body to the file itself rather
        // than to a copy held by the test.
        QFile file(target.endsWith(".mkv") ? path(u"movie.mkv"_s) : path(u"session/seg0.ts"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(response->body, file.readAll());
    }

    // An HLS session's playlist tells players to start at its first segment, which FFmpeg's
    // muxer does not write: a player that joins a playlist still being written (no
    // #EXT-X-ENDLIST yet) would otherwise start three segments from its end.
    void playlistStartsAtTheBeginning_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("served");
        const QByteArray event = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:EVENT\n"
                                 "#EXTINF:4.000000,\nseg_00000.ts\n";
        // The start line belongs directly after #EXTM3U, the line that has to stay first in a
        // playlist. The rest of the text follows unchanged.
        const QByteArray withStart
            = "#EXTM3U\n#EXT-X-START:TIME-OFFSET=0\n#EXT-X-VERSION:3\n"
              "#EXT-X-PLAYLIST-TYPE:EVENT\n#EXTINF:4.000000,\nseg_00000.ts\n";
        QTest::newRow("event playlist")
            << u"index.m3u8"_s << event << QByteArray() << 200 << withStart;
        // Ranges count in the text as served, not in the file on disk. "#EXTM3U\n" takes bytes 0
        // to 7 and the added line is 27 bytes long, so 8-34 is exactly that line.
        QTest::newRow("ranged read of the served text")
            << u"index.m3u8"_s << event << QByteArray("bytes=8-34") << 206
            << QByteArray("#EXT-X-START:TIME-OFFSET=0\n");
        // The offset of -8 has to survive, and no second start line may be added beside it.
        const QByteArray ownStart = "#EXTM3U\n#EXT-X-START:TIME-OFFSET=-8\n";
        QTest::newRow("a start point of its own stays")
            << u"index.m3u8"_s << ownStart << QByteArray() << 200 << ownStart;
        // Without #EXTM3U at its head there is no place to insert the line, so the content goes
        // out as it is, still with 200.
        QTest::newRow("not a playlist") << u"index.m3u8"_s << QByteArray("garbage\n")
                                        << QByteArray() << 200 << QByteArray("garbage\n");
        // Just index.m3u8 is rewritten. Another playlist keeps its text, though it gets the same
        // type and cache headers.
        QTest::newRow("another playlist name")
            << u"other.m3u8"_s << event << QByteArray() << 200 << event;
    }
    void playlistStartsAtTheBeginning()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, served);
        // Each row gets its own folder and session, named after the row, so no row can read a file
        // left by another. Blanks become underscores to keep the id usable in a URL without
        // escapes.
        const QString id
            = u"start_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QVERIFY(QDir(_dir.path()).mkpath(id));
        writeFile(path(id + u'/' + fileName), written);
        _server->registerHlsSession(id, path(id));
        // A failed check returns from the slot at once, so the session is removed by a guard and
        // not by a last statement. A leftover would also change the count in healthDocument.
        const auto unregister = qScopeGuard([&] { _server->unregisterHlsSession(id); });

        Headers headers;
        if (!range.isEmpty())
            headers.append({ "Range", range });
        const QByteArray target = "/hls/" + id.toUtf8() + '/' + fileName.toUtf8();
        const auto response = HttpTestClient::fetch(_port, "GET", target, headers);
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->body, served);
        // The length has to be that of the rewritten text or of the range cut from it. The size of
        // the file on disk would be too small once a line has been added.
        QCOMPARE(
            response->header("Content-Length"), std::optional(QByteArray::number(served.size())));
        QCOMPARE(response->header("Content-Type"),
            std::optional<QByteArray>("application/vnd.apple.mpegurl"));
        QCOMPARE(
            response->header("Cache-Control"), std::optional<QByteArray>("no-cache, no-store"));
    }

    // HEAD answers with exactly GET's head; the next request on the same connection then
    // proves that no body bytes followed it.
    void headMatchesGet_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("range");
        QTest::newRow("media") << QByteArray("/media/m1/video.mkv") << QByteArray();
        QTest::newRow("media range")
            << QByteArray("/media/m1/video.mkv") << QByteArray("bytes=1-5");
        QTest::newRow("media bad range")
            << QByteArray("/media/m1/video.mkv") << QByteArray("bytes=9-1");
        QTest::newRow("playlist") << QByteArray("/hls/s1/index.m3u8") << QByteArray();
        QTest::newRow("subtitle") << QByteArray("/subtitles/t1") << QByteArray();
        QTest::newRow("health") << QByteArray("/health") << QByteArray();
        QTest::newRow("not found") << QByteArray("/nothing") << QByteArray();
    }

    void headMatchesGet()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, range);
        Headers headers;
        if (!range.isEmpty())
            headers.append({ "Range", range });

        // One connection carries all three requests, since stray body bytes after the HEAD would
        // show up in what is read next.
        HttpTestClient client;
        QVERIFY(client.connectTo(_port));
        client.send(HttpTestClient::request("GET", target, headers));
        const auto get = client.readResponse();
        client.send(HttpTestClient::request("HEAD", target, headers));
        // The flag tells the client that no body follows. Otherwise it would wait for the bytes
        // that the Content-Length announces.
        const auto head = client.readResponse(true);
        client.send(HttpTestClient::request("GET", "/health"));
        const auto after = client.readResponse();
        QVERIFY(get && head && after);
        QCOMPARE(head->status, get->status);
        // Compares the complete header lists, so a header missing from either answer, or a
        // different length, fails as well.
        QCOMPARE(head->headers, get->headers);
        QCOMPARE(after->status, 200);
        // Body bytes sent after the HEAD would have been read as the beginning of this answer,
        // which would then not parse as the health document.
        QVERIFY(after->body.startsWith("{\"status\""));
        QVERIFY(client.pending().isEmpty());
    }

    // The counts are of registrations, not of files that can be served, which is why folder and
    // gone are included. The exact text is compared, so the order of the keys matters too.
    void healthDocument()
    {
        const auto response = HttpTestClient::fetch(_port, "GET", "/health");
        QVERIFY(response);
        // m1, empty, folder, gone; s1.
        QCOMPARE(response->body,
            QByteArray(R"({"status":"ok","app":"Lumivane","mediaCount":4,"hlsSessions":1})"));
    }

    void subtitleIsUtf8()
    {
        const auto withSuffix = HttpTestClient::fetch(_port, "GET", "/subtitles/t1.vtt");
        const auto without = HttpTestClient::fetch(_port, "GET", "/subtitles/t1");
        QVERIFY(withSuffix && without);
        // The text was registered as UTF-16 and is compared as UTF-8 bytes, and the length checked
        // below is the byte count as well.
        QCOMPARE(withSuffix->body, u"WEBVTT\n\n00:00.000 --> 00:01.000\nÉté\n"_s.toUtf8());
        QCOMPARE(without->body, withSuffix->body);
        QCOMPARE(withSuffix->header("Content-Length"),
            std::optional(QByteArray::number(withSuffix->body.size())));
    }

    // Every registered subtitle is also there as SubRip, for the renderers that read no
    // WebVTT; HEAD gives the same head.
    void subtitleAsSrt()
    {
        const auto srt = HttpTestClient::fetch(_port, "GET", "/subtitles/t1.srt");
        QVERIFY(srt);
        QCOMPARE(srt->status, 200);
        // The conversion numbers the cue, adds the hours that WebVTT may omit, turns the decimal
        // point into a comma and ends lines with CRLF: 00:00.000 becomes 00:00:00,000.
        QCOMPARE(srt->body, u"1\r\n00:00:00,000 --> 00:00:01,000\r\nÉté\r\n\r\n"_s.toUtf8());
        QCOMPARE(
            srt->header("Content-Length"), std::optional(QByteArray::number(srt->body.size())));
        const auto head = HttpTestClient::fetch(_port, "HEAD", "/subtitles/t1.srt");
        QVERIFY(head);
        QCOMPARE(head->status, 200);
        QCOMPARE(head->header("Content-Length"), srt->header("Content-Length"));
        QVERIFY(head->body.isEmpty());
    }

    // A renderer that asks for caption information with the medium (Samsung) is told where
    // the SRT form of the linked subtitle is, on the address it reached us on: 127.0.0.2
    // here, while the server advertises 127.0.0.1.
    void captionInfoForRenderersThatAsk_data()
    {
        // In the expected values {port} stands for the shared server's port, which the test fills
        // in before comparing. The via column is the local address the client connects to.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("via");
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<std::optional<QByteArray>>("captionInfo");
        const std::optional<QByteArray> none;
        QTest::newRow("media, other local address")
            << QByteArray("GET") << QByteArray("/media/m1/video.mkv") << u"127.0.0.2"_s
            << QByteArray("1")
            << std::optional<QByteArray>("http://127.0.0.2:{port}/subtitles/t1.srt");
        QTest::newRow("media HEAD")
            << QByteArray("HEAD") << QByteArray("/media/m1/video.mkv") << u"127.0.0.1"_s
            << QByteArray("1")
            << std::optional<QByteArray>("http://127.0.0.1:{port}/subtitles/t1.srt");
        // Asked with HEAD, so that no client stream is opened on the live source just to look at a
        // header.
        QTest::newRow("live stream")
            << QByteArray("HEAD") << QByteArray("/stream/live/video.ts") << u"127.0.0.1"_s
            << QByteArray("1")
            << std::optional<QByteArray>("http://127.0.0.1:{port}/subtitles/t1.srt");
        QTest::newRow("not asked") << QByteArray("GET") << QByteArray("/media/m1/video.mkv")
                                   << u"127.0.0.1"_s << QByteArray() << none;
        // Sending the header is not enough; its value has to ask for the information.
        QTest::newRow("asked with 0") << QByteArray("GET") << QByteArray("/media/m1/video.mkv")
                                      << u"127.0.0.1"_s << QByteArray("0") << none;
        QTest::newRow("medium without subtitle")
            << QByteArray("GET") << QByteArray("/media/empty/video.mp4") << u"127.0.0.1"_s
            << QByteArray("1") << none;
        // The link names a subtitle that was not registered. The medium is still served with 200,
        // without a caption header that would lead to a 404.
        QTest::newRow("linked subtitle not registered")
            << QByteArray("GET") << QByteArray("/media/x2/video.mkv") << u"127.0.0.1"_s
            << QByteArray("1") << none;
    }

    void captionInfoForRenderersThatAsk()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, via);
        QFETCH(QByteArray, asked);
        QFETCH(std::optional<QByteArray>, captionInfo);
        // The links are set again for each row, which changes nothing after the first one. They
        // are harmless to other slots, since the caption header is sent just to clients that ask
        // for it.
        _server->linkCaptionSubtitle(u"m1"_s, u"t1"_s);
        _server->linkCaptionSubtitle(u"live"_s, u"t1"_s);
        _server->registerMediaFile(u"x2"_s, path(u"movie.mkv"_s));
        _server->linkCaptionSubtitle(u"x2"_s, u"never-registered"_s);

        HttpTestClient client;
        QVERIFY(client.connectTo(_port, via));
        Headers headers;
        if (!asked.isEmpty())
            headers.append({ "getcaptionInfo.sec", asked });
        client.send(HttpTestClient::request(method, target, headers));
        const auto response = client.readResponse(method == "HEAD");
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        // The fetched value is this slot's own copy, so filling in the port leaves the table
        // alone. Rows that expect no header skip the step.
        if (captionInfo)
            captionInfo->replace("{port}", QByteArray::number(_port));
        QCOMPARE(response->header("CaptionInfo.sec"), captionInfo);
        _server->unregisterMediaFile(u"x2"_s);
    }

    void unregisteringAMediumDropsItsCaptionLink()
    {
        _server->registerMediaFile(u"x3"_s, path(u"movie.mkv"_s));
        _server->linkCaptionSubtitle(u"x3"_s, u"t1"_s);
        _server->unregisterMediaFile(u"x3"_s);
        // The same id is registered a second time without a link. Had the first link outlived its
        // medium, this answer would point to subtitle t1.
        _server->registerMediaFile(u"x3"_s, path(u"movie.mkv"_s));
        const auto response = HttpTestClient::fetch(
            _port, "GET", "/media/x3/video.mkv", { { "getcaptionInfo.sec", "1" } });
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QVERIFY(!response->hasHeader("CaptionInfo.sec"));
        _server->unregisterMediaFile(u"x3"_s);
    }

    // HTTP/1.1 clients get chunks, 1.0 clients a body that ends with the connection.
    void liveStreamFraming_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("framing");
        QTest::newRow("1.1") << QByteArray("HTTP/1.1") << QByteArray("chunked");
        QTest::newRow("1.0") << QByteArray("HTTP/1.0") << QByteArray("close");
    }

    void liveStreamFraming()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, framing);
        HttpTestClient client;
        QVERIFY(client.connectTo(_port));
        client.send(HttpTestClient::request("GET", "/stream/live/video.ts", {}, version));
        // The queue exists only after the server has read the request and opened a client stream.
        // Waiting here runs the event loop until then; pushing earlier would go through a null
        // pointer.
        QTRY_VERIFY(_live.client);
        _live.client->push("first-");
        _live.client->push(pattern(70000));
        // The last chunk and the close come while readResponse is already waiting, so the answer
        // has to span several turns of the loop. With the queue as context object, the timer does
        // not fire if the queue is destroyed first.
        QTimer::singleShot(50, _live.client, [this] {
            _live.client->push("last");
            _live.client->close();
        });
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QCOMPARE(response->framing, framing);
        // The length of a live stream is unknown when the head is sent, so the end is marked by
        // the last chunk or by closing the connection.
        QVERIFY(!response->hasHeader("Content-Length"));
        QCOMPARE(response->header("Content-Type"), std::optional<QByteArray>("video/mp2t"));
        QCOMPARE(
            response->header("Cache-Control"), std::optional<QByteArray>("no-cache, no-store"));
        QCOMPARE(response->header("contentFeatures.dlna.org"),
            std::optional<QByteArray>(
                "DLNA.ORG_OP=00;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01700000000000000000000000000000"));
        // The three pushes must arrive joined, in order, with no trace of the chunk framing
        // between them.
        QCOMPARE(response->body, "first-" + pattern(70000) + "last");
        if (version == "HTTP/1.1") {
            // The connection outlives the stream.
            client.send(HttpTestClient::request("GET", "/health"));
            const auto next = client.readResponse();
            QVERIFY(next);
            QCOMPARE(next->status, 200);
        } else {
            // An HTTP/1.0 client has no chunked framing, so the close is what tells it that the
            // body is complete.
            QVERIFY(client.waitForClosed());
        }
    }

    // A segment still being made is held on its connection and sent once written; one that
    // cannot be made in time is refused with 503; the playlist and the connection's next
    // requests are not held up by another connection's wait.
    void segmentsMadeOnDemandAreHeldUntilWritten()
    {
        // Declared before the clients, so it outlives them in this slot. The server also keeps a
        // pointer to it, which unregisterHlsSession has to end before the slot returns.
        ScriptedSegments segments;
        segments.directory = path(u"session"_s);
        QVERIFY(_server->registerHlsSession(u"vod"_s, segments.directory, &segments));
        HttpTestClient held;
        QVERIFY(held.connectTo(_port));
        held.send(HttpTestClient::request("GET", "/hls/vod/seg_00003.ts"));
        // One question shows that the request has reached the source and is now being held, as the
        // name is not in the ready list.
        QTRY_COMPARE(segments.asked.size(), 1);
        const auto playlist = HttpTestClient::fetch(_port, "GET", "/hls/vod/index.m3u8");
        QVERIFY(playlist);
        QCOMPARE(playlist->status, 200);
        // Nothing may have been sent to the held client yet, not even a head, because the status
        // is still open: it could become 200, 404 or 503.
        QVERIFY(held.pending().isEmpty());
        // Written now (as the encoder renames a finished segment into place).
        writeFile(path(u"session/seg_00003.ts"_s), pattern(5000));
        // The order matters: file first, then the ready list, then the wake. The wake makes the
        // server ask again, and by then the answer must be "file" with content behind it.
        segments.ready << u"seg_00003.ts"_s;
        Q_EMIT segments.wake.woke();
        const auto served = held.readResponse();
        QVERIFY(served);
        QCOMPARE(served->status, 200);
        QCOMPARE(served->body, pattern(5000));
        QCOMPARE(served->header("Content-Type"), std::optional<QByteArray>("video/mp2t"));
        // One question on arrival and one after the wake. A larger number would mean that the
        // server polls while it holds the request.
        QCOMPARE(segments.asked.size(), 2);

        // The same connection, a segment the encoder never reaches: 503 after the wait.
        segments.patience = 300ms;
        held.send(HttpTestClient::request("GET", "/hls/vod/seg_00004.ts"));
        const auto refused = held.readResponse();
        QVERIFY(refused);
        QCOMPARE(refused->status, 503);
        QCOMPARE(refused->header("Retry-After"), std::optional<QByteArray>("1"));
        QCOMPARE(refused->header("Server"), std::optional<QByteArray>("Lumivane/1.0"));

        // A client that leaves while held costs nothing; unregistering ends the others' waits.
        segments.patience = 5000ms;
        HttpTestClient leaving;
        QVERIFY(leaving.connectTo(_port));
        leaving.send(HttpTestClient::request("GET", "/hls/vod/seg_00005.ts"));
        HttpTestClient staying;
        QVERIFY(staying.connectTo(_port));
        staying.send(HttpTestClient::request("GET", "/hls/vod/seg_00006.ts"));
        // Both requests must really be held before one client leaves and the session goes.
        // Otherwise the second could arrive after the removal and get its 404 without ever having
        // waited.
        QTRY_VERIFY(segments.asked.contains(u"seg_00005.ts"_s)
            && segments.asked.contains(u"seg_00006.ts"_s));
        leaving.abort();
        _server->unregisterHlsSession(u"vod"_s);
        // Emitted after one waiting client has gone and the session has been removed, so it must
        // not touch the dead connection. The client that stayed is then answered as for an unknown
        // session.
        Q_EMIT segments.wake.woke();
        const auto gone = staying.readResponse();
        QVERIFY(gone);
        QCOMPARE(gone->status, 404);
    }

    // HEAD declares the chunked framing a GET would get, sends no body and opens no client
    // stream; the connection then carries the next request.
    void liveStreamHeadOpensNoClient()
    {
        const int opened = _live.opened;
        HttpTestClient client;
        QVERIFY(client.connectTo(_port));
        // Both requests leave in one write. If the HEAD were treated like a GET, live data would
        // stand before the health answer, or the answer would not come at all.
        client.send(HttpTestClient::request("HEAD", "/stream/live/video.ts")
            + HttpTestClient::request("GET", "/health"));
        const auto head = client.readResponse(true);
        const auto next = client.readResponse();
        QVERIFY(head && next);
        QCOMPARE(head->status, 200);
        QCOMPARE(head->header("Content-Type"), std::optional<QByteArray>("video/mp2t"));
        QCOMPARE(head->header("Transfer-Encoding"), std::optional<QByteArray>("chunked"));
        QCOMPARE(next->status, 200);
        QVERIFY(next->body.startsWith("{\"status\""));
        // A client stream opened for a HEAD would have raised this counter, even if it had been
        // closed again at once.
        QCOMPARE(_live.opened, opened);
    }

    // The type the renderer declared is the one served, on HEAD and GET alike; the folders
    // of the media URLs are no second copy of the medium.
    void servesTheDeclaredTypeAndNoFolders()
    {
        // Changed long after the stream was registered, so the answer shows that the source's type
        // is read at request time rather than kept from registration.
        _live.type = "video/mpeg";
        _server->setMediaContentType(u"m1"_s, u"video/x-mkv"_s);
        const auto liveHead = HttpTestClient::fetch(_port, "HEAD", "/stream/live/video.ts");
        const auto mediaHead = HttpTestClient::fetch(_port, "HEAD", "/media/m1/video.mkv");
        const auto mediaGet = HttpTestClient::fetch(_port, "GET", "/media/m1/video.mkv");
        // Noted just before the folder request, so the later comparison is about that request
        // alone.
        const int opened = _live.opened;
        const auto streamFolder = HttpTestClient::fetch(_port, "GET", "/stream/live/");
        // Both types are put back before the first check, because a failed check leaves the slot
        // and later slots expect the usual values. Passing nullopt removes the declared type, and
        // the one derived from the extension applies again.
        _live.type = "video/mp2t";
        _server->setMediaContentType(u"m1"_s, std::nullopt);
        const auto plain = HttpTestClient::fetch(_port, "HEAD", "/media/m1/video.mkv");
        QVERIFY(liveHead && mediaHead && mediaGet && streamFolder && plain);
        QCOMPARE(liveHead->header("Content-Type"), std::optional<QByteArray>("video/mpeg"));
        QCOMPARE(mediaHead->header("Content-Type"), std::optional<QByteArray>("video/x-mkv"));
        QCOMPARE(mediaGet->header("Content-Type"), std::optional<QByteArray>("video/x-mkv"));
        QCOMPARE(streamFolder->status, 404);
        QCOMPARE(_live.opened, opened);
        QCOMPARE(plain->header("Content-Type"), std::optional<QByteArray>("video/x-matroska"));
    }

    void closedLiveSourceIsNotFound()
    {
        // The source stays registered; the server has to ask it at request time whether it is
        // closed. The flag is cleared before the checks so that a failure here does not reach the
        // slots after it.
        _live.closed = true;
        const auto response = HttpTestClient::fetch(_port, "GET", "/stream/live/video.ts");
        _live.closed = false;
        QVERIFY(response);
        QCOMPARE(response->status, 404);
    }

    // A television that stops reading must not make the server buffer the stream: the
    // source is paused, and the client that leaves cancels its queue.
    void liveStreamBackPressureAndDisconnect()
    {
        LogCapture logs;
        HttpTestClient client;
        // The client takes in at most 64 KiB and the test does not read from it, so data backs up
        // to the server much as with a stalled television.
        QVERIFY(client.connectTo(_port, u"127.0.0.1"_s, 64 * 1024));
        client.send(HttpTestClient::request("GET", "/stream/live/video.ts"));
        QTRY_VERIFY(_live.client);
        // A separate handle on this client's queue, independent of whatever the shared source
        // hands out later.
        QPointer<LiveChunkQueue> queue = _live.client;
        const int pauses = _live.pauses;
        const int cancels = _live.cancels;
        // One chunk is 188 * 348 = 65424 bytes.
        const QByteArray chunk = pattern(188 * 348);
        // Push until the server pauses this client, bounded so a broken pause fails.
        for (int i = 0; i < 2000 && _live.pauses == pauses; ++i) {
            queue->push(chunk);
            // Runs the event loop, so the server gets the chance to send what was pushed and to
            // notice that the socket is full.
            QTest::qWait(1);
        }
        QVERIFY(_live.pauses > pauses);
        // Pausing late is not good enough: the most that was ever queued has to stay within 2 MiB,
        // roughly 32 of these chunks.
        QVERIFY(_server->peakQueuedBytes() <= 2 * 1024 * 1024);
        client.abort();
        // The queue must be cancelled once for this client, neither missed nor repeated.
        QTRY_COMPARE(_live.cancels, cancels + 1);
        QTRY_VERIFY(logs.contains(
            serverCategory, u"Connexion client interrompue (/stream/live/video.ts)"_s));
    }

    // A file cut short while it is sent: the promised length cannot be kept, so the server
    // says so in its log and ends the connection instead of pretending the body is whole.
    void fileShrinkingMidBodyIsAFailure()
    {
        const QString bigPath = path(u"shrinking.ts"_s);
        // At 8 MiB, the file is far larger than what a client limited to 64 KiB takes in, so most
        // of it should still be unsent when the file is cut.
        writeFile(bigPath, pattern(8 * 1024 * 1024));
        _server->registerMediaFile(u"shrinking"_s, bigPath);
        LogCapture logs;
        HttpTestClient client;
        QVERIFY(client.connectTo(_port, u"127.0.0.1"_s, 64 * 1024));
        client.send(HttpTestClient::request("GET", "/media/shrinking/video.ts?x=1"));
        // Gives the server time to send the head, which promises the full 8 MiB, before the file
        // shrinks to 1 MiB. Cutting it earlier would just give a correct answer for a smaller
        // file.
        QTest::qWait(100);
        QVERIFY(QFile::resize(bigPath, 1024 * 1024));
        // Zero removes the limit on the read buffer, so the client now takes whatever the server
        // still sends and does not itself hold up the end of the connection.
        client.socket().setReadBufferSize(0);
        // The body stays short of its announced length, so no complete response can be read. The
        // close that follows is how the client learns of the failure.
        QVERIFY(!client.readResponse(false, 5s));
        QVERIFY(client.waitForClosed());
        QVERIFY(client.pending().size() < 8 * 1024 * 1024);
        QVERIFY(logs.contains(
            serverCategory, u"Erreur lors du traitement de /media/shrinking/video.ts?x=1"_s));
        _server->unregisterMediaFile(u"shrinking"_s);
    }

    void keepAliveAndPipelining()
    {
        HttpTestClient client;
        QVERIFY(client.connectTo(_port));
        // All five requests are written before any answer is read. The server has to keep the
        // later ones and answer in the order they came, whatever mix of range, HEAD and 404 they
        // are.
        client.send(
            HttpTestClient::request("GET", "/media/m1/video.mkv", { { "Range", "bytes=0-9" } })
            + HttpTestClient::request("GET", "/subtitles/t1")
            + HttpTestClient::request("HEAD", "/media/m1")
            + HttpTestClient::request("GET", "/nothing")
            + HttpTestClient::request("GET", "/media/m1/video.mkv", { { "Range", "bytes=-3" } }));
        const auto first = client.readResponse();
        const auto second = client.readResponse();
        const auto third = client.readResponse(true);
        const auto fourth = client.readResponse();
        const auto fifth = client.readResponse();
        QVERIFY(first && second && third && fourth && fifth);
        QCOMPARE(first->body, _media.left(10));
        QCOMPARE(
            second->header("Content-Type"), std::optional<QByteArray>("text/vtt; charset=utf-8"));
        // The HEAD reports the full size of the medium; the range of the first request on this
        // connection must not carry over to it.
        QCOMPARE(third->header("Content-Length"), std::optional<QByteArray>("1000"));
        QCOMPARE(fourth->status, 404);
        QCOMPARE(fifth->body, _media.right(3));
        // Neither the 404 nor the ranges are a reason to close a connection that the client wants
        // to keep.
        QVERIFY(client.isConnected());
    }

    void connectionClose_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("connection");
        QTest::newRow("1.0") << QByteArray("HTTP/1.0") << QByteArray();
        // The server does not take up the keep-alive offer of an HTTP/1.0 client: it answers with
        // "close" and closes.
        QTest::newRow("1.0 keep-alive") << QByteArray("HTTP/1.0") << QByteArray("keep-alive");
        QTest::newRow("1.1 close") << QByteArray("HTTP/1.1") << QByteArray("close");
    }

    void connectionClose()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, connection);
        Headers headers;
        if (!connection.isEmpty())
            headers.append({ "Connection", connection });
        HttpTestClient client;
        QVERIFY(client.connectTo(_port));
        client.send(HttpTestClient::request("GET", "/media/m1/video.mkv", headers, version));
        const auto response = client.readResponse();
        QVERIFY(response);
        // The whole body has to arrive before the close, so the server may not drop the connection
        // with data still unsent.
        QCOMPARE(response->body, _media);
        QCOMPARE(response->header("Connection"), std::optional<QByteArray>("close"));
        QVERIFY(client.waitForClosed());
    }

    // Starting a running server must answer with the present binding. With port 0 a new bind could
    // pick another number, and the URLs already handed out would stop working.
    void secondStartKeepsBinding()
    {
        const auto again = await(_server->start());
        QVERIFY(again.isRunning);
        QCOMPARE(again.port, std::optional<int>(_port));
        QCOMPARE(again.host, std::optional<QString>(u"127.0.0.1"_s));
    }

    void concurrentStartsBindOnce()
    {
        LocalHttpServer server(&_resolver, 0);
        // Both starts are under way before either result is awaited, so the second meets one that
        // may not be finished. The equal ports below show that they share one binding.
        auto first = server.start();
        auto second = server.start();
        const auto a = await(std::move(first));
        const auto b = await(std::move(second));
        QVERIFY(a.isRunning && b.isRunning);
        QCOMPARE(a.port, b.port);
        QCOMPARE(server.port(), std::optional<quint16>(quint16(*a.port)));
    }

    // A stop right after a start, and a new start in the same turn of the loop: the new start
    // binds again instead of answering with the outcome of the start before the stop.
    void stopThenStartInOneTurnBindsAgain()
    {
        LocalHttpServer server(&_resolver, 0);
        const LocalServerStatus restarted = await(startStopStart(&server));
        QVERIFY(restarted.isRunning);
        QVERIFY(server.isRunning());
        QCOMPARE(server.port(), std::optional<quint16>(quint16(*restarted.port)));
        // A status alone could describe a socket that the stop has since closed; a real request
        // shows that the port is listening.
        const auto response = HttpTestClient::fetch(quint16(*restarted.port), "GET", "/health");
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    // A port that another socket holds: the server says so and takes a free one.
    void takenPortFallsBack()
    {
        QTcpServer occupant;
        // Listens on all IPv4 addresses, so the port is truly taken for the server created below,
        // and stays so until the slot ends.
        QVERIFY(occupant.listen(QHostAddress::AnyIPv4, 0));
        const quint16 taken = occupant.serverPort();
        LogCapture logs;
        LocalHttpServer server(&_resolver, taken);
        const auto status = await(server.start());
        QVERIFY(status.isRunning);
        // The status has to report the port really bound, neither the one asked for nor the 0 used
        // to request a free one.
        QVERIFY(status.port && *status.port != taken && *status.port != 0);
        QVERIFY(logs.contains(serverCategory,
            QStringLiteral("Port %1 indisponible, attribution "
                           "d'un port libre.")
                .arg(taken)));
        QVERIFY(logs.contains(serverCategory,
            QStringLiteral("Serveur HTTP démarré sur "
                           "http://127.0.0.1:%1")
                .arg(*status.port)));
        const auto response = HttpTestClient::fetch(quint16(*status.port), "GET", "/health");
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    void lanAddressIsAdvertised()
    {
        LocalIpResolver resolver([] {
            // One made-up interface with a private address. The machine need not own it, so the
            // slot compares the advertised host and URL and sends no request there.
            return std::vector<NetworkInterfaceAddresses> { { u"eth0"_s, { u"192.168.1.20"_s } } };
        });
        LocalHttpServer server(&resolver, 0);
        const auto status = await(server.start());
        QCOMPARE(status.host, std::optional<QString>(u"192.168.1.20"_s));
        QCOMPARE(server.registerMediaFile(u"a"_s, path(u"movie.mkv"_s))->url,
            u"http://192.168.1.20:"_s + QString::number(*status.port) + u"/media/a/video.mkv");
    }

    // Stop cuts open connections (a live stream too) and frees the port; start binds again
    // and the registrations made meanwhile are served.
    void stopCutsConnectionsAndRestarts()
    {
        // Declared before the server, so that it is destroyed after it; the server keeps a pointer
        // to it until then.
        FakeLiveSource live;
        LocalHttpServer server(&_resolver, 0);
        auto status = await(server.start());
        const quint16 port = quint16(*status.port);
        server.registerLiveStream(u"l"_s, &live);

        // This client connects and sends nothing. Stop has to close such connections too, not just
        // those with an answer in progress.
        HttpTestClient idle;
        QVERIFY(idle.connectTo(port));
        HttpTestClient watching;
        QVERIFY(watching.connectTo(port));
        watching.send(HttpTestClient::request("GET", "/stream/l/video.ts"));
        QTRY_VERIFY(live.client);
        live.client->push("abc");
        QByteArray received;
        // The head and the chunk may arrive in several pieces, so each attempt adds to what was
        // received before. Seeing "abc" shows that the stream is running when the server is
        // stopped.
        QTRY_VERIFY((received += watching.readRaw(1, 50ms)).contains("abc"));

        await(server.stop());
        QVERIFY(!server.isRunning());
        QCOMPARE(server.baseUrl(), std::nullopt);
        // While stopped there is no address to build a URL from, so nothing is returned, but the
        // registration itself is kept and is served after the restart.
        QVERIFY(!server.registerMediaFile(u"late"_s, path(u"movie.mkv"_s)));
        QVERIFY(idle.waitForClosed());
        QVERIFY(watching.waitForClosed());
        QCOMPARE(live.cancels, 1);

        QTcpServer rebind;
        // Binding the same port from another socket shows that the listener is really gone, which
        // isRunning alone would not.
        QVERIFY2(rebind.listen(QHostAddress::AnyIPv4, port), "the port was not released");
        rebind.close();

        // The server was created with port 0, so the new port may differ from the old one; the
        // request below takes it from the fresh status.
        status = await(server.start());
        QVERIFY(status.isRunning);
        const auto response = HttpTestClient::fetch(quint16(*status.port), "GET", "/media/late/v");
        QVERIFY(response);
        QCOMPARE(response->body, _media);
    }
};

// Provides a main with an event loop but no GUI, so the tests run on machines without a display.
// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestLocalHttpServer)
#include "tst_local_http_server.moc"
