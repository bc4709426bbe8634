/*
 * Drives the playlist notifier against working parts: a local HTTP server, a repository in a
 * scratch directory and a real FFmpeg backend wrapped in a counter. Tests change the playlist
 * through the notifier, await the returned task, then compare the state in memory with the list
 * loaded back from disk and, where it matters, with the status the server gives for a media URL.
 * Adding files completes before their probes do, so tests that look at codecs or embedded tracks
 * wait for the probes first. The parts are built anew before each test and taken down after it,
 * once the probes have ended.
 */
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"

#include "core/network/local_ip_resolver.h"
#include "features/media_server/application/local_http_server.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/data/playlist_providers.h"
#include "features/playlist/data/playlist_repository.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include "../playlist_fixtures.h"
#include "support/await.h"
#include "support/http_get.h"
#include "support/media_clips.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The real ffprobe behind a counter: how many probes run at once, and which files were probed.
class CountingBackend : public MediaBackend
{
public:
    // The plain forwarders hand back the real backend's task as it is. Only probe() is a coroutine
    // of its own, because it has something left to do after the wait.
    QCoro::Task<bool> isAvailable() override { return _real.isAvailable(); }
    // Counts a probe as running from the call until the real result arrives, so probes that
    // overlap add up and peak keeps the highest total seen. The code after the wait writes to this
    // object, which must therefore still exist when the probe ends.
    QCoro::Task<std::optional<ProbeResult>> probe(QString path) override
    {
        probedPaths.append(path);
        ++running;
        peak = std::max(peak, running);
        auto result = co_await _real.probe(path);
        --running;
        co_return result;
    }
    QCoro::Task<> startHls(QString inputPath, QString outputDirectory, StreamingPlan plan,
        std::optional<QString> burnIn) override
    {
        return _real.startHls(inputPath, outputDirectory, plan, burnIn);
    }
    QCoro::Task<> startLiveTs(QString inputPath, QString ingestUrl, StreamingPlan plan,
        std::optional<QString> burnIn) override
    {
        return _real.startLiveTs(inputPath, ingestUrl, plan, burnIn);
    }
    QCoro::Task<bool> extractEmbeddedSubtitle(QString input, QString output, int index) override
    {
        return _real.extractEmbeddedSubtitle(input, output, index);
    }
    QCoro::Task<HwAccelerator> detectHardwareAccelerator() override
    {
        return _real.detectHardwareAccelerator();
    }
    QCoro::Task<HwAccelerator> fallbackEncoder() override { return _real.fallbackEncoder(); }
    QCoro::Task<bool> supportsSubtitleBurnIn() override { return _real.supportsSubtitleBurnIn(); }
    QCoro::Task<> stopCurrentProcess() override { return _real.stopCurrentProcess(); }
    bool isProcessRunning() const override { return _real.isProcessRunning(); }
    std::optional<QString> lastProcessError() const override { return _real.lastProcessError(); }

    // Probes still waiting for their result; back to 0 once they have all ended.
    int running = 0;
    int peak = 0;
    // Paths in the order their probes began. A path is noted before the result is known, so failed
    // probes are listed too, and a file probed twice appears twice.
    QStringList probedPaths;

private:
    DesktopFfmpegBackend _real;
};

// An item as a playlist file of an earlier run holds it before probing.
MediaItem storedItem(const QString& id, const QString& path, const QString& title)
{
    // No duration, codec or pixel format is filled in, which leaves the item to be probed after a
    // restore. A test that wants an item to look already probed sets them itself.
    MediaItem item;
    item.id = id;
    item.filePath = path;
    item.title = title;
    item.streamingMode = StreamingMode::remux;
    return item;
}

// Keeps the order of the list, so one comparison of titles checks both which items are there and
// where they stand.
QStringList titles(const QList<MediaItem>& items)
{
    QStringList result;
    for (const MediaItem& item : items)
        result << item.title;
    return result;
}

QStringList labels(const QList<MediaTrack>& tracks)
{
    QStringList result;
    for (const MediaTrack& track : tracks)
        result << track.label;
    return result;
}

} // namespace

class TestPlaylistNotifier : public QObject
{
    Q_OBJECT

private:
    QString _support() const { return _supportDir->path(); }
    // An empty file in the media directory (ffprobe fails on it, quickly).
    QString _touch(const QString& name)
    {
        const QString path = QDir(_mediaDir->path()).filePath(name);
        QFile file(path);
        // Opening for writing creates the file, or empties one that already has this name; it is
        // closed when the QFile goes out of scope.
        file.open(QIODevice::WriteOnly);
        return path;
    }
    // Puts a copy of a clip in the media directory under the name the test needs. QFile::copy does
    // not overwrite, so a file already there is removed first. The result is an empty string if
    // the copy fails.
    QString _copyOf(const QString& clip, const QString& name)
    {
        const QString path = QDir(_mediaDir->path()).filePath(name);
        QFile::remove(path);
        return QFile::copy(clip, path) ? path : QString();
    }
    // Builds full paths without looking at the disk, so a test can also name a file that does not
    // exist.
    QStringList _paths(const QStringList& names)
    {
        QStringList result;
        for (const QString& name : names)
            result << QDir(_mediaDir->path()).filePath(name);
        return result;
    }
    // A notifier over the scratch directories, restored.
    PlaylistNotifier& _makeNotifier(int maxConcurrentProbes = 0)
    {
        // A limit of 0 lets the notifier choose its own, which manyFilesAreProbedAtMostOnePerCore
        // expects to be one probe per core.
        _notifier = std::make_unique<PlaylistNotifier>(
            *_repository, *_server, *_backend, maxConcurrentProbes);
        // On failure QTRY_VERIFY leaves the enclosing function with a bare return, which a method
        // returning a reference cannot contain. The lambda gives it a void function to leave; the
        // failure is still recorded, but this method then carries on.
        [&] { QTRY_VERIFY(_notifier->isRestoreCompleted()); }();
        return *_notifier;
    }
    // Waits up to 60 s for three things together: no probe running, none queued and no save
    // pending. The first alone would not do, since a queued probe may still have to run and a
    // result that has arrived may still have to be written.
    void _waitForProbes()
    {
        // The last results reach the file with the next coalesced write.
        QTRY_VERIFY_WITH_TIMEOUT(_notifier->runningProbeCount() == 0
                && _notifier->queuedProbeCount() == 0 && !_notifier->hasPendingSave(),
            60000);
    }
    // Loads the list through the repository instead of reading the notifier's state, so a change
    // that was never written shows up as a difference.
    QList<MediaItem> _saved() const { return test::await(_repository->load()); }
    // HTTP status of an item's media URL: the tests expect 200 while the item is registered and
    // its file is there, 404 otherwise. The base URL is dereferenced unchecked, which relies on
    // init() having started the server.
    int _mediaStatus(const QString& id, const QString& extension)
    {
        return test::httpGet(*_server->baseUrl() + u"/media/"_s + id + u"/video."_s + extension)
            .status;
    }
    // The first item with this title wins, so titles should be unique within a test. Callers that
    // dereference the result directly must name an item that is listed.
    std::optional<QString> _idOf(const QString& title) const
    {
        for (const MediaItem& item : _notifier->state().items) {
            if (item.title == title)
                return item.id;
        }
        return std::nullopt;
    }
    // The "~" stands for no active item, so that data rows can state that case as an ordinary
    // expected title.
    QString _activeTitle() const
    {
        const auto active = _notifier->state().activeItem();
        return active ? active->title : u"~"_s;
    }
    // A restored playlist of empty files with the given titles (".mkv"), first active.
    void _playlistOf(const QStringList& names)
    {
        QStringList files;
        for (const QString& name : names)
            files << _touch(name + u".mkv"_s);
        _makeNotifier();
        // A failed comparison leaves only this helper, and the calling test goes on. With no
        // names, nothing is added and the count must be 0.
        QCOMPARE(test::await(_notifier->addFilesFromPaths(files)), int(names.size()));
    }

    // The members are declared from the independent ones to the notifier, which is built on the
    // repository, the server and the backend. C++ destroys members in reverse order, so the
    // notifier would go first even without cleanup().
    std::unique_ptr<QTemporaryDir> _supportDir;
    std::unique_ptr<QTemporaryDir> _mediaDir;
    // Left alone by cleanup(): init() replaces it, and by then the server that was given its
    // pointer is gone.
    std::unique_ptr<LocalIpResolver> _resolver;
    std::unique_ptr<LocalHttpServer> _server;
    std::unique_ptr<PlaylistRepository> _repository;
    std::unique_ptr<CountingBackend> _backend;
    std::unique_ptr<PlaylistNotifier> _notifier;

private Q_SLOTS:
    // Runs once, before the tests. Test mode points Qt's writable standard locations at separate
    // directories, away from the user's own data. If the clips cannot be made, the failure here
    // keeps the tests from running at all.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(test::mediaClips().ready(), qPrintable(test::mediaClips().error));
    }

    // Qt Test calls this before each data row and not just once per function, so rows share no
    // playlist, server or probe counter.
    void init()
    {
        _supportDir = std::make_unique<QTemporaryDir>();
        _mediaDir = std::make_unique<QTemporaryDir>();
        QVERIFY(_supportDir->isValid() && _mediaDir->isValid());
        // The resolver is given an empty list of interfaces, so the tests do not depend on the
        // network setup of the machine.
        _resolver = std::make_unique<LocalIpResolver>(
            [] { return std::vector<NetworkInterfaceAddresses> {}; });
        _server = std::make_unique<LocalHttpServer>(_resolver.get(), quint16(0));
        // Waits until the server is running, because _mediaStatus() needs its base URL.
        QVERIFY(test::await(_server->start(), 10s).isRunning);
        _repository = std::make_unique<PlaylistRepository>(_support());
        _backend = std::make_unique<CountingBackend>();
    }

    void cleanup()
    {
        // The counting backend must outlive every probe that went through it.
        if (_notifier)
            _waitForProbes();
        // The notifier goes before the server and the backend it was built on. A test may already
        // have destroyed it, hence the check above; resetting an empty pointer does nothing.
        _notifier.reset();
        test::await(_server->stop());
        _backend.reset();
        _server.reset();
        _repository.reset();
        _mediaDir.reset();
        _supportDir.reset();
    }

    void addFilesFollowsTheSelectionRules_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("activeBefore");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<bool>("selectOpened");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expectedTitles");
        QTest::addColumn<QString>("expectedActive");

        // `files` are created empty; `added` are the names passed (some never created).
        const QStringList none;
        // The last extension decides: a.MKV.srt is a subtitle in spite of the MKV in its name, so
        // one of the three files becomes an item.
        QTest::newRow("video, lookalike subtitle and text: one item, first becomes active")
            << none << u""_s << QStringList { u"a.mkv"_s, u"a.MKV.srt"_s, u"notes.txt"_s }
            << QStringList { u"a.mkv"_s, u"a.MKV.srt"_s, u"notes.txt"_s } << false << 1
            << QStringList { u"a"_s } << u"a"_s;
        // Four names are passed. gone.mp4 was never created and the second B.MP4 repeats the
        // first, which leaves 2 added.
        QTest::newRow("missing file skipped, extension case ignored, path repeated once")
            << none << u""_s << QStringList { u"B.MP4"_s, u"c.webm"_s }
            << QStringList { u"gone.mp4"_s, u"B.MP4"_s, u"c.webm"_s, u"B.MP4"_s } << false << 2
            << QStringList { u"B"_s, u"c"_s } << u"B"_s;
        // The count tells how many items were added, not whether something happened: it is 0 here
        // although the selection moves from x to y.
        QTest::newRow("known path, selectOpened: nothing added, it becomes active")
            << QStringList { u"x"_s, u"y"_s } << u"x"_s << none << QStringList { u"y.mkv"_s }
            << true << 0 << QStringList { u"x"_s, u"y"_s } << u"y"_s;
        QTest::newRow("known path without selectOpened: active unchanged")
            << QStringList { u"x"_s, u"y"_s } << u"x"_s << none << QStringList { u"y.mkv"_s }
            << false << 0 << QStringList { u"x"_s, u"y"_s } << u"x"_s;
        QTest::newRow("two new, selectOpened: first new becomes active")
            << QStringList { u"x"_s, u"y"_s } << u"y"_s << QStringList { u"n1.avi"_s, u"n2.mov"_s }
            << QStringList { u"n1.avi"_s, u"n2.mov"_s } << true << 2
            << QStringList { u"x"_s, u"y"_s, u"n1"_s, u"n2"_s } << u"n1"_s;
        QTest::newRow("two new without selectOpened: active unchanged")
            << QStringList { u"x"_s, u"y"_s } << u"y"_s << QStringList { u"n1.avi"_s, u"n2.mov"_s }
            << QStringList { u"n1.avi"_s, u"n2.mov"_s } << false << 2
            << QStringList { u"x"_s, u"y"_s, u"n1"_s, u"n2"_s } << u"y"_s;
        // The first path of the call is the one opened, known or new: y becomes active although n
        // is the item that was added.
        QTest::newRow("known path first, then new, selectOpened: the known one is opened")
            << QStringList { u"x"_s, u"y"_s } << u"x"_s << QStringList { u"n.ts"_s }
            << QStringList { u"y.mkv"_s, u"n.ts"_s } << true << 1
            << QStringList { u"x"_s, u"y"_s, u"n"_s } << u"y"_s;
    }

    void addFilesFollowsTheSelectionRules()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, activeBefore);
        QFETCH(QStringList, files);
        QFETCH(QStringList, added);
        QFETCH(bool, selectOpened);
        QFETCH(int, count);
        QFETCH(QStringList, expectedTitles);
        QFETCH(QString, expectedActive);

        _playlistOf(existing);
        // Only rows with existing items name an active one; for the others the playlist is still
        // empty and there is nothing to select.
        if (!activeBefore.isEmpty())
            _notifier->selectItem(*_idOf(activeBefore));
        for (const QString& name : files)
            _touch(name);

        QCOMPARE(test::await(_notifier->addFilesFromPaths(_paths(added), selectOpened)), count);
        QCOMPARE(titles(_notifier->state().items), expectedTitles);
        QCOMPARE(_activeTitle(), expectedActive);
        // The file can be read straight away, because the awaited task ends only after its change
        // has been written.
        QCOMPARE(titles(_saved()), expectedTitles);
        for (const MediaItem& item : _notifier->state().items) {
            // The empty files give a probe nothing to read, so the extension alone settles the
            // mode: direct play for MP4, remux for the rest. B.MP4 is why case must be ignored.
            const bool direct = item.filePath.endsWith(u"mp4"_s, Qt::CaseInsensitive);
            QCOMPARE(item.streamingMode, direct ? StreamingMode::directPlay : StreamingMode::remux);
        }
    }

    void addedFilesAreRegisteredProbedAndSaved()
    {
        const auto& clips = test::mediaClips();
        const QString mp4 = _copyOf(clips.h264AacMp4, u"Holiday.mp4"_s);
        const QString mkv = _copyOf(clips.hevcAc3Mkv, u"Concert.mkv"_s);
        auto& notifier = _makeNotifier();
        QCOMPARE(test::await(notifier.addFilesFromPaths({ mp4, mkv })), 2);

        // Provisional values until the probes come back.
        const MediaItem provisional = notifier.state().items.at(1);
        // The size comes from the file system, so it is known at once, while duration and codecs
        // have to wait for ffprobe.
        QCOMPARE(provisional.fileSizeBytes, QFileInfo(mkv).size());
        QVERIFY(!provisional.duration && !provisional.videoCodec);
        // The file is served as soon as it is added, without waiting for its probe.
        QCOMPARE(_mediaStatus(provisional.id, u"mkv"_s), 200);

        _waitForProbes();
        const QList<MediaItem> items = notifier.state().items;
        QCOMPARE(items.at(0).videoCodec, u"h264"_s);
        QCOMPARE(items.at(0).streamingMode, StreamingMode::directPlay);
        QCOMPARE(items.at(1).videoCodec, u"hevc"_s);
        QCOMPARE(items.at(1).audioCodec, u"ac3"_s);
        QVERIFY(items.at(1).duration && items.at(1).duration->count() > 4000);
        QCOMPARE(items.at(1).streamingMode, StreamingModeDecider::decide(items.at(1)).mode);
        // The line above ties the item to the decider; this one pins the answer for HEVC with
        // AC-3, so a change in the decider's own rule would also be noticed.
        QCOMPARE(items.at(1).streamingMode, StreamingMode::transcode);
        QCOMPARE(items.at(1).selectedAudioTrackId, items.at(1).audioTracks.first().id);
        // Compares the described items and not just their titles, so what the probes found must
        // have reached the disk too.
        QCOMPARE(test::describeItems(_saved()), test::describeItems(items));

        // Removing an item also withdraws its URL, while the other item stays reachable until
        // clear() withdraws that as well.
        test::await(notifier.removeItem(items.at(1).id));
        QCOMPARE(_mediaStatus(items.at(1).id, u"mkv"_s), 404);
        QCOMPARE(_mediaStatus(items.at(0).id, u"mp4"_s), 200);
        test::await(notifier.clear());
        QCOMPARE(_mediaStatus(items.at(0).id, u"mp4"_s), 404);
        QVERIFY(notifier.state().items.isEmpty() && !notifier.state().activeItemId);
        QVERIFY(_saved().isEmpty());
    }

    void sidecarSubtitlesComeAfterEmbeddedOnesAndStaySelected()
    {
        const QString video = _copyOf(test::mediaClips().twoAudioSrtMkv, u"Movie.mkv"_s);
        // Only Movie.srt and Movie.ass may be picked up. Movie.en.srt has an extra part in its
        // name, Movie.SRT has its extension in capitals and Other.vtt belongs to another base
        // name.
        for (const QString& name :
            { u"Movie.srt"_s, u"Movie.ass"_s, u"Movie.en.srt"_s, u"Movie.SRT"_s, u"Other.vtt"_s })
            _touch(name);
        auto& notifier = _makeNotifier();
        QCOMPARE(test::await(notifier.addFilesFromPaths({ video })), 1);

        MediaItem item = notifier.state().items.first();
        // Sidecar files are found while adding, before any probe result. The first of them,
        // Movie.srt, is the default and is selected.
        QCOMPARE(labels(item.subtitleTracks), (QStringList { u"Movie.srt"_s, u"Movie.ass"_s }));
        const MediaTrack srt = item.subtitleTracks.at(0);
        QVERIFY(srt.isDefault && !item.subtitleTracks.at(1).isDefault);
        QCOMPARE(srt.codec, u"srt"_s);
        QCOMPARE(srt.externalFilePath, QDir(_mediaDir->path()).filePath(u"Movie.srt"_s));
        QCOMPARE(item.selectedSubtitleTrackId, srt.id);

        // The probe puts the one embedded track in front, so the sidecars move from positions 0
        // and 1 to 1 and 2. The selection must still mean Movie.srt, which works because it is
        // held by id and not by position.
        _waitForProbes();
        item = notifier.state().items.first();
        QCOMPARE(item.subtitleTracks.size(), 3);
        QVERIFY(!item.subtitleTracks.at(0).isExternal());
        QCOMPARE(item.subtitleTracks.at(1).id, srt.id);
        QCOMPARE(item.subtitleTracks.at(2).label, u"Movie.ass"_s);
        QCOMPARE(item.selectedSubtitleTrackId, srt.id);
        QCOMPARE(item.audioTracks.size(), 2);
        QCOMPARE(item.selectedAudioTrackId, item.audioTracks.at(0).id);
    }

    void restoreKeepsEveryItemAndProbesOnlyIncompleteOnes()
    {
        const QString complete = _copyOf(test::mediaClips().h264AacMp4, u"complete.mp4"_s);
        const QString incomplete = _copyOf(test::mediaClips().hevcAc3Mkv, u"incomplete.mkv"_s);
        const QString gone = _touch(u"gone.mkv"_s);
        MediaItem first = storedItem(u"a"_s, complete, u"complete"_s);
        // Values no probe would give: they survive only if the item is not probed again.
        first.duration = 1234ms;
        first.videoCodec = u"recorded"_s;
        first.videoPixelFormat = u"recorded"_s;
        const MediaItem second = storedItem(u"b"_s, gone, u"gone"_s);
        // Saved before the probe recorded the pixel format: probed again.
        MediaItem third = storedItem(u"c"_s, incomplete, u"incomplete"_s);
        third.duration = 1234ms;
        third.videoCodec = u"recorded"_s;
        test::await(_repository->save({ first, second, third }));
        // Removed after the save and before the notifier starts, so the restore meets a listed
        // item without its file.
        QFile::remove(gone);
        const QString added = _touch(u"added.mkv"_s);

        // Built directly and not through _makeNotifier(), which would wait for the restore and so
        // miss the loading state this test needs to see.
        _notifier = std::make_unique<PlaylistNotifier>(*_repository, *_server, *_backend);
        QVERIFY(_notifier->state().isLoading);
        // Issued before the restore has run: it must wait and append after the restored items.
        QCOMPARE(test::await(_notifier->addFilesFromPaths({ added })), 1);
        QVERIFY(_notifier->isRestoreCompleted());
        QVERIFY(!_notifier->state().isLoading);
        // The file that is not there (a disk asleep, unplugged) keeps its place, marked.
        QCOMPARE(titles(_notifier->state().items),
            (QStringList { u"complete"_s, u"gone"_s, u"incomplete"_s, u"added"_s }));
        QCOMPARE(_notifier->state().items.at(1).problem, MediaItemProblem::fileNotFound);
        QVERIFY(_notifier->state().items.at(0).isCastable());
        QCOMPARE(_activeTitle(), u"complete"_s);
        QCOMPARE(_mediaStatus(u"c"_s, u"mkv"_s), 200);
        // A listed item whose file is missing is not served, although it keeps its place in the
        // playlist.
        QCOMPARE(_mediaStatus(u"b"_s, u"mkv"_s), 404);

        _waitForProbes();
        // Two probes, in list order: "complete" has its recorded values and "gone" has no file to
        // probe. The added file is probed like any new one.
        QCOMPARE(_backend->probedPaths, (QStringList { incomplete, added }));
        QCOMPARE(_notifier->state().items.at(0).videoCodec, u"recorded"_s);
        QCOMPARE(_notifier->state().items.at(2).videoCodec, u"hevc"_s);
        QCOMPARE(titles(_saved()), titles(_notifier->state().items));
    }

    void aMissingFileStaysListedUntilItComesBack()
    {
        const QString kept = _touch(u"kept.mkv"_s);
        const QString asleep = _copyOf(test::mediaClips().h264AacMp4, u"asleep.mp4"_s);
        // The file is renamed aside and later renamed back, so it returns with the same path and
        // content, as a disk that wakes up would bring it.
        const QString parked = asleep + u".away"_s;
        test::await(_repository->save(
            { storedItem(u"s"_s, asleep, u"asleep"_s), storedItem(u"k"_s, kept, u"kept"_s),
                storedItem(u"t"_s, _touch(u"third.mkv"_s), u"third"_s) }));
        QVERIFY(QFile::rename(asleep, parked));
        // The raw bytes are kept because comparing loaded items would not reveal a needless
        // rewrite that changed only the layout of the file.
        const QByteArray written = [&] {
            QFile file(QDir(_support()).filePath(u"playlist.json"_s));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        _makeNotifier();
        _waitForProbes();
        // Nothing is dropped and nothing rewritten: the mark is this run's, not the file's.
        QCOMPARE(
            titles(_notifier->state().items), (QStringList { u"asleep"_s, u"kept"_s, u"third"_s }));
        QCOMPARE(_activeTitle(), u"asleep"_s);
        QCOMPARE(_notifier->state().items.at(0).problem, MediaItemProblem::fileNotFound);
        QCOMPARE(titles(_saved()), titles(_notifier->state().items));
        QFile file(QDir(_support()).filePath(u"playlist.json"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
        // A file known to be missing is not probed, since the failure would say nothing about its
        // content.
        QVERIFY(!_backend->probedPaths.contains(asleep));

        // Still away when cast, or when the playlist is shown again: still marked. Back when
        // the playlist is shown again: castable, and probed since it never was. Another file
        // gone meanwhile is found out when it is cast.
        QCOMPARE(
            test::await(_notifier->recheckItem(u"s"_s))->problem, MediaItemProblem::fileNotFound);
        test::await(_notifier->recheckFiles());
        QCOMPARE(_notifier->state().items.at(0).problem, MediaItemProblem::fileNotFound);
        // Two opposite changes come before one recheck: asleep.mp4 returns while kept.mkv goes
        // away.
        QVERIFY(QFile::rename(parked, asleep));
        QVERIFY(QFile::remove(kept));
        test::await(_notifier->recheckFiles());
        QVERIFY(_notifier->state().items.at(0).isCastable());
        QCOMPARE(
            test::await(_notifier->recheckItem(u"k"_s))->problem, MediaItemProblem::fileNotFound);
        QCOMPARE(_notifier->state().items.at(1).problem, MediaItemProblem::fileNotFound);
        _waitForProbes();
        // The stored item had no codec, so this value proves that the probe left out during the
        // restore has now run.
        QCOMPARE(_notifier->state().items.at(0).videoCodec, u"h264"_s);
        QCOMPARE(_mediaStatus(u"s"_s, u"mp4"_s), 200);
        QVERIFY(_notifier->state().items.at(0).isCastable());
    }

    void probeVerdictMarksWhatCannotBeCast()
    {
        // The three files share the extension .mp4, so only their content can tell them apart:
        // nothing at all, audio with a cover picture that must not count as video, and a real
        // film.
        const QString empty = _touch(u"empty.mp4"_s);
        const QString song = _copyOf(test::mediaClips().coverArtM4a, u"song.mp4"_s);
        const QString film = _copyOf(test::mediaClips().h264AacMp4, u"film.mp4"_s);
        _makeNotifier();
        QCOMPARE(test::await(_notifier->addFilesFromPaths({ empty, song, film })), 3);
        _waitForProbes();
        const QList<MediaItem> items = _notifier->state().items;
        QCOMPARE(items.at(0).problem, MediaItemProblem::notMediaFile);
        QCOMPARE(items.at(1).problem, MediaItemProblem::noVideoStream);
        QVERIFY(items.at(2).isCastable());

        // Asked again before a cast: a file mended meanwhile is castable.
        QFile::remove(empty);
        QVERIFY(QFile::copy(test::mediaClips().h264AacMp4, empty));
        // The recheck must read the file again instead of repeating the earlier verdict, and it
        // returns the updated item under the same id.
        const std::optional<MediaItem> mended = test::await(_notifier->recheckItem(items.at(0).id));
        QVERIFY(mended && mended->isCastable());
        QCOMPARE(mended->videoCodec, u"h264"_s);
        // A recheck does not simply clear the mark: the file is unchanged, so the verdict is too.
        QCOMPARE(test::await(_notifier->recheckItem(items.at(1).id))->problem,
            MediaItemProblem::noVideoStream);
    }

    void nextAndPreviousStopAtTheEnds_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("returned");
        QTest::addColumn<QString>("activeAfter");

        QTest::newRow("next from the first") << u"A"_s << true << u"B"_s << u"B"_s;
        // "~" in the returned column means that no item came back, while the active item stays on
        // C.
        QTest::newRow("next on the last: nothing, no wrap") << u"C"_s << true << u"~"_s << u"C"_s;
        QTest::newRow("previous from the last") << u"C"_s << false << u"B"_s << u"B"_s;
        QTest::newRow("previous on the first: nothing, no wrap")
            << u"A"_s << false << u"~"_s << u"A"_s;
    }

    void nextAndPreviousStopAtTheEnds()
    {
        QFETCH(QString, active);
        QFETCH(bool, forward);
        QFETCH(QString, returned);
        QFETCH(QString, activeAfter);

        _playlistOf({ u"A"_s, u"B"_s, u"C"_s });
        _notifier->selectItem(*_idOf(active));
        // An unknown id must be ignored, neither clearing nor moving the selection made just
        // above.
        _notifier->selectItem(u"no such id"_s);
        QCOMPARE(_activeTitle(), active);
        // Declared before the connection's context object, so that object is destroyed first and
        // the connection ends while this counter still exists.
        int changes = 0;
        // Counted during this case only: the probes of the empty files end later.
        QObject counting;
        connect(_notifier.get(), &NotifierBase::changed, &counting, [&changes] { ++changes; });
        const auto result = forward ? _notifier->selectNext() : _notifier->selectPrevious();
        QCOMPARE(result ? result->title : u"~"_s, returned);
        QCOMPARE(_activeTitle(), activeAfter);
        // A move is announced exactly once, and a request refused at either end not at all, so
        // listeners are not woken for nothing.
        QCOMPARE(changes, result ? 1 : 0);
    }

    void navigationWithoutActiveItemDoesNothing()
    {
        _makeNotifier();
        QVERIFY(!_notifier->selectNext() && !_notifier->selectPrevious());
        // Autoplay is on from the start, and it can be switched with an empty playlist because it
        // belongs to the list and not to an item.
        QVERIFY(_notifier->state().autoplay);
        _notifier->toggleAutoplay();
        QVERIFY(!_notifier->state().autoplay);
    }

    void removingAnItemMovesTheSelection_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QStringList>("itemsAfter");
        QTest::addColumn<QString>("activeAfter");

        const QStringList five { u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s };
        // C stands at index 2; once it is gone D slides into that index and becomes active, so the
        // selection goes to the item that followed.
        QTest::newRow("active third of five: the former fourth")
            << five << u"C"_s << u"C"_s << QStringList { u"A"_s, u"B"_s, u"D"_s, u"E"_s } << u"D"_s;
        // E was at index 4, which no longer exists among four items, so the selection falls back
        // to index 3, now the last.
        QTest::newRow("active last: the new last")
            << five << u"E"_s << u"E"_s << QStringList { u"A"_s, u"B"_s, u"C"_s, u"D"_s } << u"D"_s;
        // B moves from index 1 to 0 when A goes, and must stay active: keeping the index would
        // have selected C.
        QTest::newRow("another item: active unchanged")
            << five << u"B"_s << u"A"_s << QStringList { u"B"_s, u"C"_s, u"D"_s, u"E"_s } << u"B"_s;
        QTest::newRow("the only item: no active item")
            << QStringList { u"A"_s } << u"A"_s << u"A"_s << QStringList {} << u"~"_s;
        QTest::newRow("unknown id: nothing") << five << u"B"_s << u"Z"_s << five << u"B"_s;
    }

    void removingAnItemMovesTheSelection()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, active);
        QFETCH(QString, removed);
        QFETCH(QStringList, itemsAfter);
        QFETCH(QString, activeAfter);

        _playlistOf(items);
        _notifier->selectItem(*_idOf(active));
        // No item is titled Z, so _idOf() finds nothing and an id that belongs to no item is
        // passed instead.
        test::await(_notifier->removeItem(_idOf(removed).value_or(u"unknown"_s)));
        QCOMPARE(titles(_notifier->state().items), itemsAfter);
        QCOMPARE(_activeTitle(), activeAfter);
        QCOMPARE(titles(_saved()), itemsAfter);
    }

    void reorderMovesToTheFinalPosition_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");

        // The target is the index in the finished list: moving from 0 to 2 puts A after C. Read as
        // a place in the list before the move, 2 would give B, A, C.
        QTest::newRow("first to last") << 0 << 2 << QStringList { u"B"_s, u"C"_s, u"A"_s };
        QTest::newRow("last to first") << 2 << 0 << QStringList { u"C"_s, u"A"_s, u"B"_s };
        QTest::newRow("same position") << 1 << 1 << QStringList { u"A"_s, u"B"_s, u"C"_s };
        // With three items the last valid index is 2. A target of 3 is refused and not clamped to
        // the end, so the order stays.
        QTest::newRow("target past the end") << 0 << 3 << QStringList { u"A"_s, u"B"_s, u"C"_s };
        QTest::newRow("negative source") << -1 << 0 << QStringList { u"A"_s, u"B"_s, u"C"_s };
    }

    void reorderMovesToTheFinalPosition()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);

        _playlistOf({ u"A"_s, u"B"_s, u"C"_s });
        _notifier->selectItem(*_idOf(u"B"_s));
        test::await(_notifier->reorder(from, to));
        QCOMPARE(titles(_notifier->state().items), expected);
        // B changes index in some rows, from 1 to 0 when A moves to the end, yet it stays active
        // because the selection follows the item.
        QCOMPARE(_activeTitle(), u"B"_s);
        QCOMPARE(titles(_saved()), expected);
    }

    void trackChoicesAndBurnInAreKeptAndSaved()
    {
        const QString video = _copyOf(test::mediaClips().twoAudioSrtMkv, u"Film.mkv"_s);
        auto& notifier = _makeNotifier();
        test::await(notifier.addFilesFromPaths({ video }));
        _waitForProbes();
        const MediaItem probed = notifier.state().items.first();
        const QString id = probed.id;
        QCOMPARE(probed.subtitleTracks.size(), 1);
        const QString embedded = probed.subtitleTracks.first().id;
        // Fetches the item again at each call, because probed is a copy taken before the changes
        // below and does not follow them.
        const auto current = [&notifier] { return notifier.state().items.first(); };

        test::await(notifier.selectSubtitleTrack(id, embedded));
        test::await(notifier.setBurnInSubtitles(id, true));
        QVERIFY(current().burnInSubtitles);
        // Burned-in subtitles are drawn into the picture, so the video has to be encoded again and
        // can no longer be copied.
        QCOMPARE(current().streamingMode, StreamingMode::transcode);

        // Subtitles off also turns burn-in off; choosing a track again leaves it off.
        test::await(notifier.selectSubtitleTrack(id, std::nullopt));
        QVERIFY(!current().selectedSubtitleTrackId && !current().burnInSubtitles);
        // With burn-in off the mode must be decided anew and not left at transcode; the next line
        // makes sure that the decider's answer really differs for this clip.
        QCOMPARE(current().streamingMode, StreamingModeDecider::decide(current()).mode);
        QVERIFY(current().streamingMode != StreamingMode::transcode);
        test::await(notifier.selectSubtitleTrack(id, embedded));
        QCOMPARE(current().selectedSubtitleTrackId, embedded);
        QVERIFY(!current().burnInSubtitles);

        const QString french = probed.audioTracks.at(1).id;
        test::await(notifier.selectAudioTrack(id, french));
        QCOMPARE(current().selectedAudioTrackId, french);
        QCOMPARE(test::describeItems(_saved()), test::describeItems(notifier.state().items));
    }

    void attachExternalSubtitle_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("attached");

        QTest::newRow("srt") << u"extra.srt"_s << true << true;
        QTest::newRow("upper-case VTT") << u"extra.VTT"_s << true << true;
        QTest::newRow("ssa") << u"extra.ssa"_s << true << true;
        // The file exists but its extension is not accepted, whereas the next row has an accepted
        // extension and no file. Either is enough to refuse it.
        QTest::newRow("other extension") << u"extra.sub"_s << true << false;
        QTest::newRow("missing file") << u"extra.ass"_s << false << false;
    }

    void attachExternalSubtitle()
    {
        QFETCH(QString, file);
        QFETCH(bool, create);
        QFETCH(bool, attached);

        _playlistOf({ u"V"_s });
        const QString id = *_idOf(u"V"_s);
        // Turned on while the item still has no subtitle, to see that attaching one leaves burn-in
        // on. The snapshot below is taken afterwards, so it already includes this change.
        test::await(_notifier->setBurnInSubtitles(id, true));
        const MediaItem before = _notifier->state().items.first();
        const QString path = QDir(_mediaDir->path()).filePath(file);
        if (create)
            _touch(file);

        // Attached twice: two tracks with their own ids, the second one selected.
        test::await(_notifier->attachExternalSubtitle(id, path));
        test::await(_notifier->attachExternalSubtitle(id, path));
        const MediaItem after = _notifier->state().items.first();
        if (!attached) {
            // A refused file must leave the whole item as it was, including its selection and its
            // mode, and not only its list of tracks.
            QCOMPARE(test::describeItems({ after }), test::describeItems({ before }));
            return;
        }
        QCOMPARE(after.subtitleTracks.size(), 2);
        const MediaTrack track = after.subtitleTracks.at(1);
        QVERIFY(track.id != after.subtitleTracks.at(0).id);
        QCOMPARE(track.label, file);
        // The codec is the extension in lower case while the label keeps the name as written:
        // extra.VTT gives the codec vtt and the label extra.VTT.
        QCOMPARE(track.codec, QFileInfo(file).suffix().toLower());
        QCOMPARE(track.externalFilePath, path);
        QVERIFY(!track.isDefault);
        QCOMPARE(after.selectedSubtitleTrackId, track.id);
        QVERIFY(after.burnInSubtitles);
        // Burn-in was already on before the attachment, so the new track gives no reason for
        // another mode.
        QCOMPARE(after.streamingMode, before.streamingMode);
        QCOMPARE(test::describeItems(_saved()), test::describeItems({ after }));
    }

    void manyFilesAreProbedAtMostOnePerCore()
    {
        // Guards against a thread count below 1, so that at least one probe is expected to run.
        const int cores = std::max(1, QThread::idealThreadCount());
        // More than two full rounds, so the limit is tested while the queue refills. With 4 cores
        // there are 11 files: 4 probes run and 7 wait.
        const int total = 2 * cores + 3;
        QStringList files;
        for (int i = 0; i < total; ++i)
            files << _copyOf(
                test::mediaClips().h264AacMp4, u"clip%1.mp4"_s.arg(i, 2, 10, QChar(u'0')));
        auto& notifier = _makeNotifier();
        QCOMPARE(notifier.maxConcurrentProbes(), cores);
        QCOMPARE(test::await(notifier.addFilesFromPaths(files)), total);
        QCOMPARE(notifier.runningProbeCount(), cores);
        QCOMPARE(notifier.queuedProbeCount(), total - cores);

        // Changes made while probes run survive their results; a removed item whose probe
        // still waits is never probed.
        const QString last = notifier.state().items.last().id;
        test::await(notifier.removeItem(last));
        // After the removal total - 1 items are left, so total - 2 is the last index and the first
        // item goes to the end.
        test::await(notifier.reorder(0, total - 2));
        test::await(notifier.setBurnInSubtitles(notifier.state().items.first().id, true));
        const QStringList order = titles(notifier.state().items);

        _waitForProbes();
        // The peak is measured inside the backend, independently of the notifier's own count, so
        // it would show probes started beyond the limit.
        QVERIFY2(_backend->peak <= cores, qPrintable(QString::number(_backend->peak)));
        // One probe for each file that stayed: with 4 cores, 10 out of 11. A higher number would
        // mean that the removed item, or some file twice, had been probed.
        QCOMPARE(_backend->probedPaths.size(), total - 1);
        QVERIFY(!_backend->probedPaths.contains(files.last()));
        QCOMPARE(titles(notifier.state().items), order);
        QVERIFY(notifier.state().items.first().burnInSubtitles);
        // The list was reordered while probes were running, so a result has to find its item by
        // something other than the position it had when the probe began.
        for (const MediaItem& item : notifier.state().items)
            QCOMPARE(item.videoCodec, u"h264"_s);
        QCOMPARE(test::describeItems(_saved()), test::describeItems(notifier.state().items));
    }

    // Changes made faster than the file is written go out together, and each operation
    // resumes only once a write that carries its change is done: none is lost.
    void rapidChangesAreWrittenTogetherAndNoneIsLost()
    {
        _playlistOf({ u"A"_s, u"B"_s, u"C"_s, u"D"_s });
        // Probe results cause saves as well; letting them finish first means that the only writes
        // below come from the changes made here.
        _waitForProbes();
        const QString b = *_idOf(u"B"_s);
        // A write just happened: the next changes wait for the delay after it.
        test::await(_notifier->reorder(0, 1));
        QCOMPARE(titles(_saved()), (QStringList { u"B"_s, u"A"_s, u"C"_s, u"D"_s }));
        // A QCoro task starts running when it is called, so the three changes apply in memory at
        // once, one on top of the other: B A C D becomes D B A C, then loses C. Only their ends
        // wait for the write.
        QCoro::Task<> moved = _notifier->reorder(3, 0);
        QCoro::Task<> burnt = _notifier->setBurnInSubtitles(b, true);
        QCoro::Task<> removed = _notifier->removeItem(*_idOf(u"C"_s));
        QVERIFY(_notifier->hasPendingSave());
        // The file still has the old order, which shows that the changes are being held back and
        // were not written one by one.
        QCOMPARE(titles(_saved()), (QStringList { u"B"_s, u"A"_s, u"C"_s, u"D"_s }));
        test::await(std::move(moved));
        // Only the first task has been awaited, yet the file must already hold the reorder, the
        // burn-in and the removal, since one write carries them together.
        const QList<MediaItem> saved = _saved();
        QCOMPARE(titles(saved), (QStringList { u"D"_s, u"B"_s, u"A"_s }));
        QVERIFY(saved.at(1).burnInSubtitles);
        // No further write is due, so the other two tasks must have been satisfied by the same
        // one.
        QVERIFY(!_notifier->hasPendingSave());
        test::await(std::move(burnt));
        test::await(std::move(removed));
        QCOMPARE(test::describeItems(_saved()), test::describeItems(_notifier->state().items));
    }

    // The orderly exit disposes of the notifier: what was not written yet is written then, and
    // an operation that was waiting for it still ends.
    void pendingChangeIsWrittenWhenTheNotifierGoes()
    {
        _playlistOf({ u"A"_s, u"B"_s });
        _waitForProbes();
        // This write opens the delay during which the removal below stays pending; without it the
        // removal might be written at once, leaving nothing for the destructor to do.
        test::await(_notifier->reorder(0, 1));
        QCoro::Task<> removed = _notifier->removeItem(*_idOf(u"A"_s));
        QVERIFY(_notifier->hasPendingSave());
        _notifier.reset();
        // The order was B, A after the move, and the pending removal takes A away. The repository
        // outlives the notifier here, so the result can still be loaded.
        QCOMPARE(titles(_saved()), QStringList { u"B"_s });
        // The notifier is already gone at this point, so the task must be able to end without it;
        // otherwise this wait would not succeed.
        test::await(std::move(removed));
    }

    // Where a cast was left off is kept with its item and written like any other change; a
    // position for an item no longer listed changes nothing, and none starts it over.
    void resumePositionIsKeptAndSaved()
    {
        _playlistOf({ u"A"_s, u"B"_s });
        _waitForProbes();
        const QString a = *_idOf(u"A"_s);
        QCoro::Task<> kept = _notifier->setResumePosition(a, std::chrono::milliseconds(754'000));
        // The position, 754,000 ms or 12 min 34 s, shows in memory before the task is awaited,
        // while the save is still pending.
        QCOMPARE(_notifier->state().items.first().resumePosition,
            std::optional(std::chrono::milliseconds(754'000)));
        QVERIFY(_notifier->hasPendingSave());
        test::await(std::move(kept));
        QCOMPARE(
            _saved().first().resumePosition, std::optional(std::chrono::milliseconds(754'000)));
        QCOMPARE(_saved().last().resumePosition, std::nullopt);

        // The position of an unknown item is dropped, and the awaited task must still end although
        // it has no change to carry.
        test::await(_notifier->setResumePosition(u"gone"_s, std::chrono::milliseconds(5'000)));
        QCOMPARE(test::describeItems(_saved()), test::describeItems(_notifier->state().items));
        // No value clears the stored position, which differs from storing 0: the item goes back to
        // having none.
        test::await(_notifier->setResumePosition(a, std::nullopt));
        QCOMPARE(_saved().first().resumePosition, std::nullopt);
    }

    void registryEntryRestoresFromTheRepository()
    {
        const QString file = _touch(u"R.mkv"_s);
        test::await(_repository->save({ storedItem(u"r"_s, file, u"R"_s) }));
        ServiceRegistry registry;
        const QString support = _support();
        // The replacements are set before the first read, because reading the playlist entry is
        // what creates the notifier and the parts it asks for. Set later, they could miss a
        // repository that already exists.
        registry.overrideWith(playlistRepositoryProvider,
            [support](ServiceRegistry&) { return std::make_unique<PlaylistRepository>(support); });
        registry.overrideWith(localIpResolverProvider, [](ServiceRegistry&) {
            return std::make_unique<LocalIpResolver>(
                [] { return std::vector<NetworkInterfaceAddresses> {}; });
        });
        PlaylistNotifier& notifier = registry.read(playlistProvider);
        // A second read must give the same object; two notifiers on one file would overwrite each
        // other's changes.
        QCOMPARE(&registry.read(playlistProvider), &notifier);
        QTRY_VERIFY(notifier.isRestoreCompleted());
        QCOMPARE(titles(notifier.state().items), QStringList { u"R"_s });
        // The notifier belongs to the registry here and _notifier stays empty, so cleanup() waits
        // for nothing. The probe has to end before the registry is disposed of.
        QTRY_VERIFY(notifier.runningProbeCount() == 0 && notifier.queuedProbeCount() == 0);
        registry.dispose();
    }
};

QTEST_GUILESS_MAIN(TestPlaylistNotifier)
#include "tst_playlist_notifier.moc"
