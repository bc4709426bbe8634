#include "features/streaming_engine/application/vod_hls_session.h"

#include "core/utils/completer.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "features/streaming_engine/data/ffmpeg_arguments.h"
#include "features/streaming_engine/domain/media_backend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "HlsPipelineManager" };

const QString playlistName = u"index.m3u8"_s;

// "part_00012.ts" → 12.
std::optional<int> partIndex(QStringView name)
{
    if (!name.startsWith(u"part_") || !name.endsWith(u".ts"))
        return std::nullopt;
    bool ok = false;
    const int index = name.mid(5, name.size() - 8).toInt(&ok);
    if (!ok || index < 0)
        return std::nullopt;
    return index;
}
} // namespace

VodHlsSession::VodHlsSession(MediaBackend& backend, QString inputPath, QString directory,
    StreamingPlan plan, std::optional<QString> burnInSubtitle, HlsSegmentPlan segments,
    Options options, QObject* parent)
    : QObject(parent)
    , _backend(backend)
    , _inputPath(std::move(inputPath))
    , _directory(std::move(directory))
    , _plan(std::move(plan))
    , _burnInSubtitle(std::move(burnInSubtitle))
    , _segments(std::move(segments))
    , _options(options)
    , _written(std::size_t(_segments.count()), false)
{
    _pollTimer.setInterval(_options.pollInterval);
    connect(&_pollTimer, &QTimer::timeout, this, &VodHlsSession::_poll);
    // FFmpeg creates the list when a run opens its output and appends a line per segment:
    // the watch wakes the session at once, the timer is the backstop and notices the run's
    // end.
    _watcher.addPath(_directory);
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, &VodHlsSession::_poll);
    connect(&_watcher, &QFileSystemWatcher::fileChanged, this, &VodHlsSession::_poll);
}

VodHlsSession::VodHlsSession(MediaBackend& backend, QString inputPath, QString directory,
    StreamingPlan plan, std::optional<QString> burnInSubtitle, HlsSegmentPlan segments,
    QObject* parent)
    : VodHlsSession(backend, std::move(inputPath), std::move(directory), std::move(plan),
        std::move(burnInSubtitle), std::move(segments), Options {}, parent)
{ }

VodHlsSession::~VodHlsSession() = default;

QString VodHlsSession::_path(const QString& name) const
{
    return QDir(_directory).filePath(name);
}

bool VodHlsSession::writePlaylist() const
{
    QSaveFile file(_path(playlistName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(_segments.playlist());
    return file.commit();
}

bool VodHlsSession::isWritten(int index) const
{
    return index >= 0 && index < _segments.count() && _written[std::size_t(index)];
}

std::optional<int> VodHlsSession::runFirstIndex() const
{
    if (_runFirst < 0)
        return std::nullopt;
    return _runFirst;
}

void VodHlsSession::close()
{
    _closed = true;
    ++_runGeneration;
    _pollTimer.stop();
    Q_EMIT _wake.woke();
}

void VodHlsSession::discardOutput()
{
    QDir dir(_directory);
    const QStringList names = dir.entryList({ u"*.ts"_s, u"*.csv"_s }, QDir::Files);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
    std::fill(_written.begin(), _written.end(), false);
    _writtenBytes.clear();
    _totalBytes = 0;
    _listOffset = 0;
}

QCoro::Task<> VodHlsSession::startRunAt(int index)
{
    QPointer<VodHlsSession> guard(this);
    index = std::clamp(index, 0, _segments.count() - 1);
    const quint64 generation = ++_runGeneration;
    // Seen at once by the requests that come while the old encoder stops: they wait for this
    // run instead of starting one each.
    _starting = true;
    _runActive = true;
    _runFailed = false;
    _runFirst = index;
    _nextToWrite = index;
    _lastRequested = std::max(_lastRequested, index);
    ++_runsStarted;
    Q_EMIT runRequested(index);
    const HlsSegmentRun run = _segments.run(index, _options.maxSegmentsPerRun);
    _runEnd = run.endIndex;

    // The player waits for this run's first segment: the old encoder is not given time to
    // flush a segment nobody asked for.
    co_await _backend.abortCurrentProcess();
    if (!guard || generation != _runGeneration)
        co_return;
    // What the stopped run finished still counts; then its list and its unfinished segment
    // go, so the next run starts from a clean slate.
    _readSegmentList();
    QDir dir(_directory);
    QFile::remove(_path(QString::fromUtf16(FfmpegArguments::segmentListName)));
    const QStringList parts = dir.entryList({ u"part_*.ts"_s }, QDir::Files);
    for (const QString& name : parts)
        QFile::remove(dir.filePath(name));
    _listOffset = 0;
    _nextToWrite = index;

    try {
        co_await _backend.startHlsSegments(_inputPath, _directory, _plan, _burnInSubtitle, run);
    } catch (...) {
        if (guard && generation == _runGeneration) {
            _starting = false;
            _runActive = false;
            _runFailed = true;
            Q_EMIT _wake.woke();
        }
        throw;
    }
    if (!guard || generation != _runGeneration)
        co_return;
    _starting = false;
    logger.info(u"Segments HLS %1 à %2 en préparation (à partir de %3 s)"_s.arg(index)
                    .arg(run.endIndex - 1)
                    .arg(secondsText(run.start)));
    _pollTimer.start();
    _poll();
}

void VodHlsSession::_restartDetached(int index)
{
    runDetachedTask(_restart(index), u"Relance FFmpeg au segment %1"_s.arg(index), logger);
}

QCoro::Task<> VodHlsSession::_restart(int index)
{
    co_await startRunAt(index);
}

void VodHlsSession::_poll()
{
    if (_closed)
        return;
    const QString list = _path(QString::fromUtf16(FfmpegArguments::segmentListName));
    if (QFileInfo::exists(list) && !_watcher.files().contains(list))
        _watcher.addPath(list);
    _readSegmentList();
    if (_runActive && !_starting && !_backend.isProcessRunning())
        _runEnded();
}

void VodHlsSession::_readSegmentList()
{
    // After a cut in the wrong place, whatever the run still finishes is shifted too.
    if (_cutsMisaligned)
        return;
    QFile file(_path(QString::fromUtf16(FfmpegArguments::segmentListName)));
    if (!file.open(QIODevice::ReadOnly) || file.size() <= _listOffset)
        return;
    if (!file.seek(_listOffset))
        return;
    const QByteArray fresh = file.readAll();
    // Only whole lines: FFmpeg may be between two writes of one.
    const qsizetype end = fresh.lastIndexOf('\n');
    if (end < 0)
        return;
    _listOffset += end + 1;
    const QList<QByteArray> lines = fresh.left(end).split('\n');
    for (const QByteArray& line : lines) {
        const QString name = QFileInfo(QString::fromUtf8(line.left(line.indexOf(',')))).fileName();
        const std::optional<int> index = partIndex(name);
        if (!index || *index >= _segments.count())
            continue;
        // A part past the run's own segments is not the segment of that number.
        if (*index < _runFirst || *index >= _runEnd) {
            QFile::remove(_path(name));
            continue;
        }
        if (!_endsWherePlanned(*index, line)) {
            _cutsMisaligned = true;
            _runFailed = true;
            _consecutiveFailures = maxConsecutiveFailures;
            QFile::remove(_path(name));
            runDetachedTask(_backend.abortCurrentProcess(), u"Arrêt FFmpeg"_s, logger);
            Q_EMIT _wake.woke();
            return;
        }
        const QString finished = _path(name);
        const QString served = _path(HlsSegmentPlan::segmentName(*index));
        // rename(2) replaces an older copy in one step: a player reading it keeps its file.
        if (std::rename(
                QFile::encodeName(finished).constData(), QFile::encodeName(served).constData())
            != 0)
            continue;
        _segmentWritten(*index);
    }
}

bool VodHlsSession::_endsWherePlanned(int index, const QByteArray& line) const
{
    // The last segment of a run or of the file ends where its packets end; every other one
    // must end at the next planned boundary, or the segments that follow would carry other
    // times than the playlist gives them (a keyframe index that does not match the file).
    if (index + 1 >= _runEnd || index + 1 >= _segments.count())
        return true;
    const QList<QByteArray> fields = line.split(',');
    bool ok = false;
    const double end = fields.size() >= 3 ? fields.at(2).trimmed().toDouble(&ok) : 0.0;
    if (!ok)
        return true;
    const double planned
        = double((_segments.end(index) + FfmpegArguments::hlsTimelineOffset).count()) / 1e6;
    if (std::abs(end - planned) <= 0.25)
        return true;
    logger.warning(u"Segment HLS %1 coupé à %2 s au lieu de %3 s : l'index des images clés ne "
                   "correspond pas au fichier"_s.arg(index)
                       .arg(end - 1.0)
                       .arg(planned - 1.0));
    return false;
}

void VodHlsSession::_segmentWritten(int index)
{
    const auto slot = std::size_t(index);
    const qint64 bytes = QFileInfo(_path(HlsSegmentPlan::segmentName(index))).size();
    if (const auto known = _writtenBytes.find(index); known != _writtenBytes.end())
        _totalBytes -= known->second;
    _writtenBytes[index] = bytes;
    _totalBytes += bytes;
    _written[slot] = true;
    _consecutiveFailures = 0;
    // While a new run starts, the list still is the old run's: its segments count as
    // written, but say nothing of where the new run is.
    if (!_starting && index >= _runFirst && index < _runEnd && index >= _nextToWrite)
        _nextToWrite = index + 1;
    _enforceDiskCap();
    Q_EMIT _wake.woke();
}

void VodHlsSession::_runEnded()
{
    _runActive = false;
    _pollTimer.stop();
    _readSegmentList();
    if (_backend.lastJobFailed() || _nextToWrite < _runEnd) {
        _runFailed = true;
        ++_consecutiveFailures;
        logger.warning(u"FFmpeg s'est arrêté avant le segment HLS %1 (%2)"_s.arg(_nextToWrite)
                           .arg(_backend.lastProcessError().value_or(QString())));
    } else if (_options.continueRuns && _runEnd < _segments.count()) {
        // A long film takes several runs: the next one starts where this one ended.
        _restartDetached(_runEnd);
    }
    Q_EMIT _wake.woke();
}

void VodHlsSession::_enforceDiskCap()
{
    if (_totalBytes <= _options.diskCapBytes)
        return;
    const int keepFrom = _lastRequested - _options.keepBehind;
    for (auto it = _writtenBytes.begin(); it != _writtenBytes.end() && it->first < keepFrom
         && _totalBytes > _options.diskCapBytes;) {
        QFile::remove(_path(HlsSegmentPlan::segmentName(it->first)));
        _written[std::size_t(it->first)] = false;
        _totalBytes -= it->second;
        it = _writtenBytes.erase(it);
    }
}

HlsSegmentSource::Answer VodHlsSession::segment(
    const QString& fileName, std::chrono::milliseconds heldFor)
{
    const std::optional<int> found = _segments.indexOfSegmentName(fileName);
    if (!found || _closed)
        return { .kind = Answer::Kind::notFound };
    const int index = *found;
    const bool movedOn = index > _lastRequested;
    _lastRequested = index;
    if (movedOn)
        _enforceDiskCap();
    if (_written[std::size_t(index)]) {
        const QString path = _path(fileName);
        if (QFileInfo(path).isFile())
            return { .kind = Answer::Kind::file, .path = path };
        _written[std::size_t(index)] = false;
    }
    const std::chrono::milliseconds left = _options.holdLimit - heldFor;
    if (left <= std::chrono::milliseconds::zero() || _cutsMisaligned)
        return { .kind = Answer::Kind::unavailable };
    const Answer wait { .kind = Answer::Kind::wait,
        .wake = &_wake,
        .retryIn = std::min(left, std::chrono::milliseconds(1000)) };

    // The run will get there soon: hold the request. Past the run's last segment counts too
    // when that is near, since the next run starts there.
    const bool ahead = index >= _nextToWrite && index - _nextToWrite <= _options.nearSegments;
    if (_runActive && !_runFailed && ahead)
        return wait;
    // The encoder failed on its way here: a fresh run gets one more chance, then the player
    // is told the segment cannot be made.
    if (_runFailed && ahead && _consecutiveFailures >= maxConsecutiveFailures)
        return { .kind = Answer::Kind::unavailable };
    logger.info(
        u"Segment HLS %1 demandé hors de l'encodage en cours : relance à %2 s"_s.arg(index).arg(
            secondsText(_segments.start(index))));
    _restartDetached(index);
    return wait;
}

QCoro::Task<bool> VodHlsSession::waitForSegment(int index, std::chrono::milliseconds timeout)
{
    QPointer<VodHlsSession> guard(this);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout.count()) {
        if (_closed)
            co_return false;
        // Made before the look, so a change during the look still wakes the wait.
        Completer<bool> changed;
        QObject::connect(&_wake, &HttpWake::woke, &changed, [&changed] { changed.complete(true); });
        _poll();
        if (isWritten(index))
            co_return true;
        if ((!_runActive && !_starting) || _cutsMisaligned)
            co_return false;
        co_await changed.wait(_options.pollInterval);
        if (!guard)
            co_return false;
    }
    co_return false;
}

} // namespace lumivane
