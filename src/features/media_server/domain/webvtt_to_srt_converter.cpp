#include "features/media_server/domain/webvtt_to_srt_converter.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// "[hh:]mm:ss.ttt --> [hh:]mm:ss.ttt [settings]". A comma before the milliseconds is taken
// too: a SubRip timing whose hours were not two digits passes the SRT to WebVTT step as it
// was.
const QRegularExpression& timingRegex()
{
    static const QRegularExpression regex(
        u"^\\s*(?:([0-9]+):)?([0-9]{2}):([0-9]{2})[.,]([0-9]{3})\\s*-->\\s*"
        "(?:([0-9]+):)?([0-9]{2}):([0-9]{2})[.,]([0-9]{3})(?:\\s|$)"_s);
    return regex;
}

// Any tag: "<i>", "</b>", "<c.yellow>", "<v Roger>", "<00:00:01.000>".
const QRegularExpression& tagRegex()
{
    static const QRegularExpression regex(u"<(/?)([^>\\s.]*)[^>]*>"_s);
    return regex;
}

QString srtTime(const QRegularExpressionMatch& match, int first)
{
    const QString hours = match.captured(first).isEmpty() ? u"00"_s : match.captured(first);
    return hours.rightJustified(2, u'0') + u':' + match.captured(first + 1) + u':'
        + match.captured(first + 2) + u',' + match.captured(first + 3);
}

QString convertText(const QString& line)
{
    QString result;
    qsizetype last = 0;
    auto it = tagRegex().globalMatch(line);
    while (it.hasNext()) {
        const auto match = it.next();
        result += QStringView(line).mid(last, match.capturedStart() - last);
        const QString name = match.captured(2);
        if (name == u"i" || name == u"b" || name == u"u")
            result += u'<' + match.captured(1) + name + u'>';
        last = match.capturedEnd();
    }
    result += QStringView(line).mid(last);
    // The ampersand last, so that "&amp;lt;" stays the text "&lt;".
    result.replace(u"&lt;"_s, u"<"_s);
    result.replace(u"&gt;"_s, u">"_s);
    result.replace(u"&nbsp;"_s, QString(QChar(0x00A0)));
    result.replace(u"&lrm;"_s, QString(QChar(0x200E)));
    result.replace(u"&rlm;"_s, QString(QChar(0x200F)));
    result.replace(u"&amp;"_s, u"&"_s);
    // Trailing blanks only: leading ones may be deliberate alignment.
    qsizetype end = result.size();
    while (end > 0 && result.at(end - 1).isSpace())
        --end;
    result.truncate(end);
    return result;
}
} // namespace

QString WebVttToSrtConverter::convert(const QString& webVtt)
{
    QString text = webVtt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');

    QString srt;
    int number = 0;
    qsizetype i = 0;
    while (i < lines.size()) {
        // One block: the lines up to the next blank line.
        while (i < lines.size() && lines[i].trimmed().isEmpty())
            ++i;
        const qsizetype blockStart = i;
        while (i < lines.size() && !lines[i].trimmed().isEmpty())
            ++i;
        const qsizetype blockEnd = i;
        if (blockStart == blockEnd)
            break;

        // The timing line is the first line, or the second after a cue identifier.
        qsizetype timing = -1;
        for (qsizetype j = blockStart; j < std::min(blockStart + 2, blockEnd); ++j) {
            if (lines[j].contains(u"-->")) {
                timing = j;
                break;
            }
        }
        if (timing < 0)
            continue;
        const auto match = timingRegex().match(lines[timing]);
        if (!match.hasMatch())
            continue;

        QStringList cueLines;
        QString visible;
        for (qsizetype j = timing + 1; j < blockEnd; ++j) {
            const QString converted = convertText(lines[j]);
            if (!converted.trimmed().isEmpty())
                cueLines.append(converted);
            visible += QString(converted).remove(tagRegex()).trimmed();
        }
        // A cue of nothing but empty markup would show as a blank subtitle, or as a
        // malformed entry to a strict reader.
        if (visible.isEmpty())
            continue;
        ++number;
        srt += QString::number(number) + u"\r\n"_s + srtTime(match, 1) + u" --> "_s
            + srtTime(match, 5) + u"\r\n"_s + cueLines.join(u"\r\n"_s) + u"\r\n\r\n"_s;
    }
    return srt;
}

} // namespace lumivane
