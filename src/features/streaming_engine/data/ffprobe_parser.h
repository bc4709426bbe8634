#pragma once

#include "domain/media_track.h"
#include "features/streaming_engine/domain/probe_result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivane {

// Turns ffprobe's JSON output ("-show_format -show_streams") into a ProbeResult, building the
// French track labels shown to the user. Stateless.
class FfprobeParser
{
public:
    // The exact ffprobe arguments whose output parse() reads, with `path` last. Errors go to
    // standard error ("-v error"), the JSON alone to standard output.
    static QStringList ffprobeArguments(const QString& path);

    // The first non-empty line of what ffprobe wrote to standard error, trimmed and cut to a
    // readable length; none when it wrote nothing.
    static std::optional<QString> firstErrorLine(const QByteArray& standardError);
    static constexpr qsizetype maxErrorLineLength = 500;

    // Throws FormatError when the text is not JSON, the top level is not an object, a member
    // it reads has an unexpected type, or the input exceeds its bounds (size, nesting, number
    // of streams). Missing members give absent fields or skipped streams.
    static ProbeResult parse(const QString& text);

    // Title when present, else the language's French name (unknown codes upper-cased), else
    // the fallback; " (5.1)" appended for six channels.
    static QString _buildTrackLabel(const QString& fallback, const std::optional<QString>& language,
        const std::optional<QString>& title, std::optional<int> channels = std::nullopt);
    // Labels that occur more than once become "{label} #{k}", k counting from 1 in order.
    static QList<MediaTrack> _disambiguateLabels(QList<MediaTrack> tracks);

    static constexpr qsizetype maxInputBytes = 16 * 1024 * 1024;
    static constexpr int maxDepth = 64;
    static constexpr qsizetype maxStreams = 4096;
};

} // namespace lumivane
