#pragma once

#include "core/utils/notifier.h"
#include "domain/media_item.h"
#include "features/playlist/data/thumbnail_cache.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QProcess;

namespace lumivane {

// A picture for each playlist item: the one the desktop's thumbnail cache already holds for
// the file (a file manager may have made it), otherwise a frame that FFmpeg takes at about a
// tenth of the video, stored in the cache for everyone. Pictures are made once the item is
// probed (its length and video stream are known), one FFmpeg at a time, beside and never
// through the media backend (whose one job is the cast). A file without video, or one FFmpeg
// cannot read, keeps no picture; the failure is recorded so it is not tried again until the
// file changes. The pictures live only in memory and in the cache, never in the playlist file.
class ThumbnailService : public QObject
{
    Q_OBJECT
public:
    // Where a frame is taken, as a share of the length.
    static constexpr double framePosition = 0.1;

    struct Options
    {
        ThumbnailCache cache {};
        // The ffmpeg executable; none when there is none (then no picture is made).
        std::function<std::optional<QString>()> ffmpegPath;
        std::chrono::milliseconds timeout { 20000 };
    };

    ThumbnailService(Notifier<PlaylistState>& playlist, Options options, QObject* parent = nullptr);
    ~ThumbnailService() override;

    // The picture of an item as a file URL; empty while it has none.
    QUrl thumbnailUrlFor(const QString& itemId) const;
    std::optional<QString> thumbnailPathFor(const QString& itemId) const;
    // Whether FFmpeg is making a picture now or items wait for one.
    bool isBusy() const { return _running || !_queue.empty(); }

    // The ffmpeg of the program's folder ("bin/ffmpeg" beside it), else of the command path.
    static std::optional<QString> defaultFfmpegPath();
    // The FFmpeg arguments that write the frame at `position` of `input` as two PNG files,
    // at most largeEdge and normalEdge pixels on their longer side.
    static QStringList frameArguments(const QString& input, std::chrono::milliseconds position,
        const QString& largeOutput, const QString& normalOutput);

Q_SIGNALS:
    // An item's picture appeared or went away.
    void thumbnailChanged(const QString& itemId);
    // The queue ran empty.
    void idle();

private:
    void _onPlaylistChanged();
    QCoro::Task<> _drainQueue();
    QCoro::Task<bool> _makeThumbnail(QString filePath, std::chrono::milliseconds duration);

    Notifier<PlaylistState>& _playlist;
    Options _options;
    QHash<QString, QString> _paths;
    // Items already looked at: found in the cache, made, failed or without video.
    QSet<QString> _handled;
    std::deque<QString> _queue;
    bool _running = false;
    QPointer<QProcess> _process;
};

} // namespace lumivane
