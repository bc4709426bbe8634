#pragma once

#include "core/network/hls_segment_source.h"
#include "core/network/http_wake.h"
#include "features/streaming_engine/domain/hls_segment_plan.h"
#include "features/streaming_engine/domain/streaming_plan.h"

#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace lumivane {

class MediaBackend;

// A whole-length HLS session whose segments are made on demand. The playlist lists every
// segment of the plan from the start; FFmpeg runs make the segments from one index on, and a
// request decides what happens:
//  - a segment already written is served at once;
//  - one the running encoder will reach within `nearSegments` is held until it is written
//    (at most `holdLimit`, then 503; 503 at once when the encoder failed);
//  - any other (further ahead, or behind where the run started) restarts FFmpeg at that
//    segment's start.
// A run writes each segment under a temporary name and lists it in a CSV file once it is
// complete; only then is it renamed to the name the playlist gives, so no half-written
// segment is ever served. Past `diskCapBytes`, segments far behind the latest request are
// deleted (and made again if asked for).
class VodHlsSession : public QObject, public HlsSegmentSource
{
    Q_OBJECT
public:
    struct Options
    {
        int nearSegments = 3;
        std::chrono::milliseconds holdLimit { 15000 };
        // The cut list of a run is part of its command line: long films take several runs,
        // each started where the previous one ended.
        int maxSegmentsPerRun = 900;
        // Whether a run that ended at its last segment is followed by one from there.
        bool continueRuns = true;
        qint64 diskCapBytes = qint64(2) * 1024 * 1024 * 1024;
        // Segments kept behind the latest request whatever the cap (a player may fetch a
        // little behind what it asked last).
        int keepBehind = 4;
        std::chrono::milliseconds pollInterval { 200 };
    };

    VodHlsSession(MediaBackend& backend, QString inputPath, QString directory, StreamingPlan plan,
        std::optional<QString> burnInSubtitle, HlsSegmentPlan segments, Options options,
        QObject* parent = nullptr);
    VodHlsSession(MediaBackend& backend, QString inputPath, QString directory, StreamingPlan plan,
        std::optional<QString> burnInSubtitle, HlsSegmentPlan segments, QObject* parent = nullptr);
    ~VodHlsSession() override;

    // Writes "index.m3u8" into the directory (replaced atomically); false when it cannot.
    bool writePlaylist() const;
    // The plan runs use from now on (the encoder fallback swaps it).
    void setPlan(StreamingPlan plan) { _plan = std::move(plan); }
    const StreamingPlan& plan() const { return _plan; }
    const HlsSegmentPlan& segments() const { return _segments; }
    const QString& directory() const { return _directory; }
    // Stops the running encoder and starts one at segment `index`; completes once it has
    // started, throws as the backend's start does. A newer start supersedes this one.
    QCoro::Task<> startRunAt(int index);
    // Whether segment `index` got written within `timeout`; false as soon as the run that
    // should write it ended without it.
    QCoro::Task<bool> waitForSegment(int index, std::chrono::milliseconds timeout);
    // Deletes every segment, temporary file and list (what a failed attempt left).
    void discardOutput();
    // No more runs: the session is ending.
    void close();

    Answer segment(const QString& fileName, std::chrono::milliseconds heldFor) override;

    // A run cut a segment elsewhere than planned: the segments cannot follow the playlist,
    // and none is made any more.
    bool cutsMisaligned() const { return _cutsMisaligned; }
    bool isWritten(int index) const;
    // Where the current (or starting) run began; nothing before the first run.
    std::optional<int> runFirstIndex() const;
    int runsStarted() const { return _runsStarted; }

Q_SIGNALS:
    // A run was asked for at this segment (the first one, or a restart).
    void runRequested(int index);

private:
    // Reads the segments the run completed since the last look, then whether it ended.
    void _poll();
    void _readSegmentList();
    bool _endsWherePlanned(int index, const QByteArray& listLine) const;
    void _segmentWritten(int index);
    void _runEnded();
    void _enforceDiskCap();
    void _restartDetached(int index);
    QCoro::Task<> _restart(int index);
    QString _path(const QString& name) const;

    MediaBackend& _backend;
    QString _inputPath;
    QString _directory;
    StreamingPlan _plan;
    std::optional<QString> _burnInSubtitle;
    HlsSegmentPlan _segments;
    Options _options;

    HttpWake _wake;
    QFileSystemWatcher _watcher;
    QTimer _pollTimer;
    std::vector<bool> _written;
    std::map<int, qint64> _writtenBytes;
    qint64 _totalBytes = 0;

    quint64 _runGeneration = 0;
    bool _closed = false;
    bool _runActive = false;
    bool _starting = false;
    bool _runFailed = false;
    bool _cutsMisaligned = false;
    // Failed runs in a row after which a segment the encoder could not reach is refused.
    static constexpr int maxConsecutiveFailures = 2;
    int _consecutiveFailures = 0;
    int _runFirst = -1;
    int _runEnd = 0;
    int _nextToWrite = 0;
    int _lastRequested = 0;
    int _runsStarted = 0;
    qint64 _listOffset = 0;
};

} // namespace lumivane
