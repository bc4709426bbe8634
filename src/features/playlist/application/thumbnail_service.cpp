/*
 * Keeps a picture path for playlist items by following the playlist's change signal. Each change
 * is scanned: pictures already cached are taken at once, and probed videos without one join a
 * queue. A single coroutine empties that queue, running FFmpeg on one item at a time into a
 * scratch folder and handing the two PNG files to the cache. The set of handled ids ties both
 * halves together: it stops repeat work and tells the coroutine that an item left while FFmpeg
 * ran. Everything shares plain members without locks, so work interleaves only at co_await points,
 * and each of these needs a fresh check that the service still exists.
 */
#include "features/playlist/application/thumbnail_service.h"

#include "core/utils/async_helpers.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "ThumbnailService" };

constexpr std::chrono::milliseconds startTimeout { 5000 };
// A PNG of 256 pixels is far smaller; anything beyond is not a thumbnail.
constexpr qint64 maxPictureBytes = 8 * 1024 * 1024;

QByteArray readPicture(const QString& path)
{
    QFile file(path);
    // A missing file has size 0 and then fails to open, so it gives the same empty result as an
    // oversized one.
    if (file.size() > maxPictureBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace

ThumbnailService::ThumbnailService(
    Notifier<PlaylistState>& playlist, Options options, QObject* parent)
    : QObject(parent)
    , _playlist(playlist)
    , _options(std::move(options))
{
    connect(&_playlist, &NotifierBase::changed, this, &ThumbnailService::_onPlaylistChanged);
    // Items already in the playlist raise no signal, so they are scanned once by hand.
    _onPlaylistChanged();
}

ThumbnailService::~ThumbnailService()
{
    // The process is a child object that the QObject base deletes later; the QPointer is null once
    // an earlier process is gone.
    if (_process)
        _process->kill();
}

QUrl ThumbnailService::thumbnailUrlFor(const QString& itemId) const
{
    const auto found = _paths.constFind(itemId);
    return found == _paths.cend() ? QUrl() : QUrl::fromLocalFile(*found);
}

std::optional<QString> ThumbnailService::thumbnailPathFor(const QString& itemId) const
{
    const auto found = _paths.constFind(itemId);
    if (found == _paths.cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> ThumbnailService::defaultFfmpegPath()
{
    // The bundled copy wins over one on the command path.
    const QString bundled = QDir(QCoreApplication::applicationDirPath()).filePath(u"bin/ffmpeg"_s);
    const QFileInfo info(bundled);
    if (info.isFile() && info.isExecutable())
        return bundled;
    const QString found = QStandardPaths::findExecutable(u"ffmpeg"_s);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QStringList ThumbnailService::frameArguments(const QString& input,
    std::chrono::milliseconds position, const QString& largeOutput, const QString& normalOutput)
{
    // Fit within the edge, never enlarged; the first real video stream (not a cover picture).
    const auto fit = [](int edge) {
        // With an edge of 256, a 1920x1080 video becomes 256x144, while a 100x50 one keeps its
        // size because iw and ih are the smaller bounds.
        return u"scale=w='min(%1,iw)':h='min(%1,ih)':force_original_aspect_ratio=decrease"_s.arg(
            edge);
    };
    // One decoded frame is split in two, so both sizes come from a single FFmpeg run.
    const QString filter = u"[0:V:0]split=2[l][n];[l]%1[large];[n]%2[normal]"_s.arg(
        fit(ThumbnailCache::largeEdge), fit(ThumbnailCache::normalEdge));
    // Placing -ss before -i seeks in the input instead of decoding everything up to the position;
    // -update 1 lets image2 write one plainly named file.
    return {
        u"-hide_banner"_s,
        u"-loglevel"_s,
        u"error"_s,
        u"-nostdin"_s,
        u"-y"_s,
        u"-ss"_s,
        QString::number(double(position.count()) / 1000.0, 'f', 3),
        u"-i"_s,
        input,
        u"-filter_complex"_s,
        filter,
        u"-map"_s,
        u"[large]"_s,
        u"-frames:v"_s,
        u"1"_s,
        u"-update"_s,
        u"1"_s,
        u"-c:v"_s,
        u"png"_s,
        u"-f"_s,
        u"image2"_s,
        largeOutput,
        u"-map"_s,
        u"[normal]"_s,
        u"-frames:v"_s,
        u"1"_s,
        u"-update"_s,
        u"1"_s,
        u"-c:v"_s,
        u"png"_s,
        u"-f"_s,
        u"image2"_s,
        normalOutput,
    };
}

void ThumbnailService::_onPlaylistChanged()
{
    const QList<MediaItem>& items = _playlist.state().items;
    QSet<QString> present;
    bool queued = false;
    for (const MediaItem& item : items) {
        present.insert(item.id);
        if (_handled.contains(item.id))
            continue;
        // Looked at again once the playlist finds the file back.
        if (item.problem == MediaItemProblem::fileNotFound)
            continue;
        if (!QFileInfo::exists(item.filePath)) {
            _handled.insert(item.id);
            continue;
        }
        if (const std::optional<QString> cached = _options.cache.find(item.filePath)) {
            _handled.insert(item.id);
            _paths.insert(item.id, *cached);
            Q_EMIT thumbnailChanged(item.id);
            continue;
        }
        // A frame is taken only once the probe told the length and the video stream; an
        // item without a video codec is looked at again when a later probe finds one.
        if (!item.duration || !item.videoCodec)
            continue;
        // Marked before the work is done, so that playlist changes arriving during the wait do not
        // queue the item again.
        _handled.insert(item.id);
        if (item.duration->count() <= 0 || _options.cache.hasFailed(item.filePath))
            continue;
        _queue.push_back(item.id);
        queued = true;
    }
    for (auto it = _handled.begin(); it != _handled.end();) {
        if (present.contains(*it)) {
            ++it;
            continue;
        }
        // Copied first because erasing destroys the element, and the id is still needed below. An
        // id left in the queue is harmless: the drain finds no such item.
        const QString gone = *it;
        it = _handled.erase(it);
        if (_paths.remove(gone))
            Q_EMIT thumbnailChanged(gone);
    }
    // A running drain tests the queue again after each item, so it picks up new ids itself; a
    // second one would start a parallel FFmpeg.
    if (queued && !_running)
        runDetachedTask(_drainQueue(), u"Miniatures"_s, logger);
}

QCoro::Task<> ThumbnailService::_drainQueue()
{
    QPointer<ThumbnailService> guard(this);
    _running = true;
    while (!_queue.empty()) {
        const QString id = _queue.front();
        _queue.pop_front();
        // A copy, since the playlist's list may change while FFmpeg runs.
        std::optional<MediaItem> item;
        for (const MediaItem& candidate : _playlist.state().items)
            if (candidate.id == id)
                item = candidate;
        if (!item || !item->duration)
            continue;
        const bool made = co_await _makeThumbnail(item->filePath, *item->duration);
        // The service may have been destroyed during the wait; no member may be touched then.
        if (!guard)
            co_return;
        if (!_handled.contains(id))
            continue; // removed meanwhile
        if (made) {
            if (const std::optional<QString> path = _options.cache.find(item->filePath)) {
                _paths.insert(id, *path);
                Q_EMIT thumbnailChanged(id);
            }
        } else {
            _options.cache.recordFailure(item->filePath);
        }
    }
    // Nothing suspends between the empty test and this line, so no id can slip in unseen. It is
    // cleared before the signal so that a slot sees isBusy() false.
    _running = false;
    Q_EMIT idle();
}

// The arguments are taken by value because they must live in the coroutine across its suspensions.
QCoro::Task<bool> ThumbnailService::_makeThumbnail(
    QString filePath, std::chrono::milliseconds duration)
{
    QPointer<ThumbnailService> guard(this);
    const std::optional<QString> ffmpeg
        = _options.ffmpegPath ? _options.ffmpegPath() : std::nullopt;
    if (!ffmpeg)
        co_return false;
    // Lives in the coroutine frame, so the folder and both PNG files are removed on every way out.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        co_return false;
    const QString large = scratch.filePath(u"large.png"_s);
    const QString normal = scratch.filePath(u"normal.png"_s);
    // A video of 60000 ms gives 6000 ms, passed to FFmpeg as "6.000".
    const auto position
        = std::chrono::milliseconds(qint64(double(duration.count()) * framePosition));

    auto* process = new QProcess(this);
    _process = process;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const bool started = co_await startProcess(
        process, *ffmpeg, frameArguments(filePath, position, large, normal), startTimeout);
    // The process is a child of the service, so it is gone as well and must not be read.
    if (!guard)
        co_return false;
    bool finished = false;
    if (started) {
        // A very short run may have ended already; its finished signal is past, and waiting for it
        // would last the whole timeout.
        finished = process->state() == QProcess::NotRunning;
        if (!finished) {
            const bool ended
                = co_await waitForSignal(process, &QProcess::finished, _options.timeout);
            if (!guard)
                co_return false;
            finished = ended;
        }
    }
    const bool ok = started && finished && process->exitStatus() == QProcess::NormalExit
        && process->exitCode() == 0;
    // Still running here means the time limit passed.
    if (process->state() != QProcess::NotRunning)
        process->kill();
    // Deferred because this code may be resuming from inside one of the process's own signals.
    process->deleteLater();
    if (!ok) {
        logger.info(u"Miniature impossible pour %1"_s.arg(filePath));
        co_return false;
    }
    const bool stored
        = _options.cache.store(filePath, ThumbnailCache::Size::large, readPicture(large))
        && _options.cache.store(filePath, ThumbnailCache::Size::normal, readPicture(normal));
    co_return stored;
}

} // namespace lumivane
