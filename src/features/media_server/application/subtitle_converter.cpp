/*
 * Turns a subtitle file into WebVTT text: its bytes are read under a size cap, decoded, then
 * routed by file extension. The SubRip path rewrites timings in place and shares the header step
 * with the plain path, whereas the SubStation path builds a new document cue by cue. Read failures
 * are thrown, while lines that do not fit the expected shape are skipped or passed through.
 */
#include "features/media_server/application/subtitle_converter.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace lumivane {

namespace {
QString normaliseLineEnds(const QString& text)
{
    QString result = text;
    // CRLF goes first: if lone CRs were replaced before it, each CRLF would become two line feeds,
    // and the blank line would end a cue early.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(u'\r', u'\n');
    return result;
}

bool startsWithWebVtt(const QString& text)
{
    return text.startsWith(QLatin1StringView("WEBVTT"));
}

// Blank in the Unicode sense (QChar::isSpace), the same set QString::trimmed removes.
QString withoutLeadingSpace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}
} // namespace

// Digits are ASCII only, as the timing format has them; the white space around the arrow is
// any Unicode space, so a no-break space left by a subtitle editor still separates.
const QRegularExpression& SubtitleConverter::_srtTimestampRegex()
{
    static const QRegularExpression regex(QStringLiteral("([0-9]{2}:[0-9]{2}:[0-9]{2}),([0-9]{3})"
                                                         "\\s*-->\\s*"
                                                         "([0-9]{2}:[0-9]{2}:[0-9]{2}),([0-9]{3})"),
        QRegularExpression::UseUnicodePropertiesOption);
    return regex;
}

const QRegularExpression& SubtitleConverter::_assTagRegex()
{
    // The match stops at the first closing brace, so "{\i1}Hi{\i0}" leaves "Hi"; a brace that is
    // not closed stays in the text.
    static const QRegularExpression regex(QStringLiteral("\\{[^}]*\\}"));
    return regex;
}

QCoro::Task<QString> SubtitleConverter::fileToWebVtt(QString filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Impossible de lire le sous-titre %1 : %2")
                                     .arg(filePath, file.errorString())
                                     .toStdString());
    if (file.size() > maxFileBytes)
        throw std::runtime_error(
            QStringLiteral("Sous-titre trop volumineux : %1").arg(filePath).toStdString());
    // Asks for one byte more than allowed, so a file that grew after the size check above still
    // fails the length test below.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maxFileBytes)
        throw std::runtime_error(QStringLiteral("Impossible de lire le sous-titre %1 : %2")
                                     .arg(filePath, file.errorString())
                                     .toStdString());

    const QString text = decodeText(bytes);
    const QString fileName = QFileInfo(filePath).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // The dot is kept and the case folded: "Film.SRT" gives ".srt". A name without a dot gives an
    // empty extension and takes the WebVTT path.
    const QString extension = dot < 0 ? QString() : fileName.mid(dot).toLower();
    if (extension == u".srt")
        co_return srtToWebVtt(text);
    if (extension == u".ass" || extension == u".ssa")
        co_return assToWebVtt(text);
    co_return _ensureWebVttHeader(text);
}

QString SubtitleConverter::decodeText(QByteArrayView bytes)
{
    // ConvertInitialBom keeps a leading mark as a character, so that exactly one is dropped
    // below whatever the decoder would otherwise do.
    QStringDecoder utf8(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    // One bad sequence anywhere switches the whole text to Latin-1, so a file is not decoded half
    // one way and half the other.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QString SubtitleConverter::_ensureWebVttHeader(const QString& text)
{
    // WebVTT wants its signature at the very start, so space in front of an existing header has to
    // go too.
    const QString body = withoutLeadingSpace(text);
    if (startsWithWebVtt(body))
        return body;
    return QStringLiteral("WEBVTT\n\n") + body;
}

QString SubtitleConverter::srtToWebVtt(const QString& text)
{
    QString result = normaliseLineEnds(text);
    // 00:01:02,500 becomes 00:01:02.500, and the arrow gets one space on each side. Cue numbers
    // can stay, since WebVTT reads them as cue identifiers.
    result.replace(_srtTimestampRegex(), QStringLiteral("\\1.\\2 --> \\3.\\4"));
    return _ensureWebVttHeader(result);
}

std::optional<QString> SubtitleConverter::_convertAssTime(const QString& time)
{
    static const QRegularExpression regex(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]+):([0-9]{2}):([0-9]{2})\\.([0-9]{1,2})")));
    const QRegularExpressionMatch match = regex.match(time);
    if (!match.hasMatch())
        return std::nullopt;
    const QString hours = match.captured(1).rightJustified(2, u'0');
    // The fraction is padded on the right because a single digit means tenths: 1:02:03.5 gives
    // "50" and then "500", so 01:02:03.500.
    const QString fraction = match.captured(4).leftJustified(2, u'0') + u'0';
    return hours + u':' + match.captured(2) + u':' + match.captured(3) + u'.' + fraction;
}

QString SubtitleConverter::assToWebVtt(const QString& text)
{
    QString result = QStringLiteral("WEBVTT\n\n");
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalised.split(u'\n');
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1StringView("Dialogue:")))
            continue;
        // 9 is the length of "Dialogue:". Fields are taken by position: 1 is the start, 2 the end
        // and 9 the text.
        const QStringList fields = line.mid(9).trimmed().split(u',');
        if (fields.size() < 10)
            continue;
        const std::optional<QString> start = _convertAssTime(fields.at(1).trimmed());
        const std::optional<QString> end = _convertAssTime(fields.at(2).trimmed());
        if (!start || !end)
            continue;
        // The text is the last field and may hold commas itself, so the pieces the split made of
        // it are joined again.
        QString cue = fields.mid(9).join(u',');
        cue.remove(_assTagRegex());
        cue.replace(QStringLiteral("\\N"), QStringLiteral("\n"));
        cue.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        cue = cue.trimmed();
        // Tested after the tags are removed and the text trimmed, so a line made only of override
        // blocks yields no cue.
        if (cue.isEmpty())
            continue;
        result += *start + QStringLiteral(" --> ") + *end + u'\n' + cue + QStringLiteral("\n\n");
    }
    return result;
}

} // namespace lumivane
