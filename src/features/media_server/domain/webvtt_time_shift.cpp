/*
 * Moves the cues of a WebVTT text back to fit a stream cut from a later point of the film. Lines
 * are gathered into blocks; at each blank line, and once at the end, the block's first timing line
 * decides whether it is rewritten or dropped. A last pass thins out the blank lines.
 */
#include "features/media_server/domain/webvtt_time_shift.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// "[hh:]mm:ss.ttt --> [hh:]mm:ss.ttt[ settings]"
const QRegularExpression& timingRegex()
{
    // The groups are used by number below: 2 to 5 are the start time, 7 to 10 the end, and 1, 6
    // and 11 the text kept around them.
    static const QRegularExpression regex(
        u"^(\\s*)(?:([0-9]+):)?([0-9]{2}):([0-9]{2})\\.([0-9]{3})(\\s*-->\\s*)"
        "(?:([0-9]+):)?([0-9]{2}):([0-9]{2})\\.([0-9]{3})(.*)$"_s);
    return regex;
}

qint64 milliseconds(const QRegularExpressionMatch& match, int first)
{
    // Missing hours are captured as empty text, which toLongLong turns into 0: 01:02.500 gives
    // 62500.
    return ((match.captured(first).toLongLong() * 60 + match.captured(first + 1).toLongLong()) * 60
               + match.captured(first + 2).toLongLong())
        * 1000
        + match.captured(first + 3).toLongLong();
}

QString timestamp(qint64 ms)
{
    return u"%1:%2:%3.%4"_s.arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}
} // namespace

QString shiftWebVttCues(const QString& webVtt, std::chrono::milliseconds start)
{
    if (start.count() <= 0)
        return webVtt;
    QString text = webVtt;
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    // Blocks are separated by blank lines; a cue is a block with a timing line.
    const QStringList lines = text.split(u'\n');
    QStringList kept;
    QStringList block;
    const auto flush = [&] {
        bool dropped = false;
        for (QString& line : block) {
            const QRegularExpressionMatch match = timingRegex().match(line);
            if (!match.hasMatch())
                continue;
            const qint64 begin = milliseconds(match, 2) - start.count();
            const qint64 end = milliseconds(match, 7) - start.count();
            // With a start of 60 s, a cue from 50 to 65 s becomes 0 to 5 s, and one ending at
            // exactly 60 s is dropped.
            if (end <= 0) {
                dropped = true;
                break;
            }
            line = match.captured(1) + timestamp(std::max<qint64>(begin, 0)) + match.captured(6)
                + timestamp(end) + match.captured(11);
            // Stops at the first timing line, so a similar line in the cue's own text is left
            // alone.
            break;
        }
        if (!dropped)
            kept << block;
        block.clear();
    };
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            flush();
            kept << line;
        } else {
            block << line;
        }
    }
    // The last block may have no blank line after it.
    flush();
    // The blank lines of dropped cues would pile up: at most one between blocks.
    QStringList compact;
    for (const QString& line : kept) {
        if (line.trimmed().isEmpty() && !compact.isEmpty() && compact.last().trimmed().isEmpty())
            continue;
        compact << line;
    }
    return compact.join(u'\n');
}

} // namespace lumivane
