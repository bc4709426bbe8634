#pragma once

#include "features/streaming_engine/domain/hw_accelerator.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

// The H.264 encoder that detection proved on this machine, kept between runs so that no
// start pays the test encodes again (about half a second when the listed hardware encoders
// fail). One small JSON file, readable by its owner only, keyed by the FFmpeg binary (path,
// size, modification time) and the version it prints: a new or updated FFmpeg is detected
// afresh, and so is everything after the time to live or when the file cannot be read.
class EncoderDetectionCache
{
public:
    static constexpr std::chrono::hours timeToLive { 7 * 24 };
    static constexpr qint64 maxFileBytes = 16 * 1024;

    struct Key
    {
        QString binary;
        qint64 size = -1;
        qint64 modifiedMs = -1;
        // The first line of "ffmpeg -version".
        QString version;
        bool operator==(const Key&) const = default;
    };

    // `directory` empty: nothing is kept.
    explicit EncoderDetectionCache(QString directory);

    // "$XDG_CACHE_HOME/lumivane" (the platform's cache location elsewhere).
    static QString defaultDirectory();
    static Key keyOf(const QString& binary, const QByteArray& versionOutput);

    QString filePath() const;
    std::optional<HwAccelerator> load(const Key& key, const QDateTime& now) const;
    // False (and nothing written) when the directory cannot be made or written.
    bool store(const Key& key, HwAccelerator accelerator, const QDateTime& now) const;
    // The cached encoder failed: the next start detects again.
    void forget() const;

private:
    QString _directory;
};

} // namespace lumivane
