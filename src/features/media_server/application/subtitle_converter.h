#pragma once

#include <QByteArrayView>
#include <QCoroTask>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace lumivane {

// Turns external subtitle files (SubRip, SubStation Alpha and Advanced SubStation Alpha,
// WebVTT) into WebVTT text for the receivers. Stateless: pure functions of their input.
class SubtitleConverter
{
public:
    // Subtitle files are text of a few hundred kilobytes; a file above this size is treated
    // as unreadable rather than held in memory whole.
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

    // Reads `filePath` and converts it according to its extension (".srt", ".ass"/".ssa",
    // anything else as WebVTT). Throws std::runtime_error when the file cannot be read or is
    // larger than maxFileBytes.
    static QCoro::Task<QString> fileToWebVtt(QString filePath);

    // The text of a subtitle file's bytes: UTF-8 when they are valid UTF-8, else Latin-1 (one
    // character per byte); one leading byte-order mark dropped.
    static QString decodeText(QByteArrayView bytes);

    // SubRip timings ("00:01:02,500 --> ...") in WebVTT form, line ends normalised, header
    // added; everything else passed through.
    static QString srtToWebVtt(const QString& text);

    // One WebVTT cue per usable "Dialogue:" line, in file order; override blocks removed.
    static QString assToWebVtt(const QString& text);

private:
    // "H:MM:SS.cc" to "HH:MM:SS.mmm"; nothing when the text has another shape.
    static std::optional<QString> _convertAssTime(const QString& time);
    static QString _ensureWebVttHeader(const QString& text);
    static const QRegularExpression& _srtTimestampRegex();
    static const QRegularExpression& _assTagRegex();
};

} // namespace lumivane
