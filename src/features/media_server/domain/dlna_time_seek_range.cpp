/*
 * Reads the time range a renderer asks for and writes the one sent back. Parsing splits the value
 * at the dash, turns each side into milliseconds through the same time reader, and gives nothing
 * as soon as a piece is malformed, too long or out of order. The digit limits keep the sums within
 * 64 bits, so the upper bound can be tested afterwards.
 */
#include "features/media_server/domain/dlna_time_seek_range.h"

#include <QList>

namespace lumivane {

namespace {
// Ten thousand hours: far beyond any film, and far from overflowing the arithmetic below.
constexpr qint64 maxMilliseconds = 10000LL * 3600 * 1000;

// Digits only, at least one.
std::optional<qint64> digits(QByteArrayView text, qsizetype maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "S[.fff]" as milliseconds; the fraction is cut to milliseconds.
std::optional<qint64> secondsWithFraction(QByteArrayView text, qsizetype maxWholeDigits)
{
    const qsizetype dot = text.indexOf('.');
    const QByteArrayView whole = dot < 0 ? text : text.first(dot);
    const std::optional<qint64> seconds = digits(whole, maxWholeDigits);
    if (!seconds)
        return std::nullopt;
    qint64 milliseconds = 0;
    if (dot >= 0) {
        const QByteArrayView fraction = text.sliced(dot + 1);
        // One to nine digits are needed, so "12." is refused. Only the first three count, and
        // missing ones are zero: .5 gives 500, .1239 gives 123.
        if (!digits(fraction, 9))
            return std::nullopt;
        for (qsizetype i = 0; i < 3; ++i)
            milliseconds = milliseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    return *seconds * 1000 + milliseconds;
}

std::optional<std::chrono::milliseconds> nptTime(QByteArrayView text)
{
    // One part is plain seconds, three are hours, minutes and seconds; two parts, as in "02:03",
    // are refused.
    const QList<QByteArray> parts = text.toByteArray().split(':');
    std::optional<qint64> total;
    if (parts.size() == 1) {
        total = secondsWithFraction(parts[0], 11);
    } else if (parts.size() == 3) {
        const auto hours = digits(parts[0], 5);
        const auto minutes = digits(parts[1], 2);
        const auto seconds = secondsWithFraction(parts[2], 2);
        // Here *seconds is already in milliseconds, hence the 60000. 1:02:03.500 gives (3600 +
        // 120) * 1000 + 3500 = 3723500.
        if (hours && minutes && seconds && *minutes < 60 && *seconds < 60000)
            total = (*hours * 3600 + *minutes * 60) * 1000 + *seconds;
    }
    if (!total || *total > maxMilliseconds)
        return std::nullopt;
    return std::chrono::milliseconds(*total);
}

QByteArray secondsText(std::chrono::milliseconds time)
{
    return QByteArray::number(double(time.count()) / 1000.0, 'f', 3);
}
} // namespace

std::optional<DlnaTimeSeekRange> DlnaTimeSeekRange::parse(QByteArrayView header)
{
    const QByteArray value = header.toByteArray().trimmed();
    if (!value.startsWith("npt="))
        return std::nullopt;
    const QByteArrayView range = QByteArrayView(value).sliced(4);
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    // A leading dash leaves an empty start, which nptTime refuses, so "npt=-30" gives nothing.
    const std::optional<std::chrono::milliseconds> start = nptTime(range.first(dash).trimmed());
    if (!start)
        return std::nullopt;
    DlnaTimeSeekRange parsed { .start = *start, .end = std::nullopt };
    const QByteArrayView last = range.sliced(dash + 1).trimmed();
    if (!last.isEmpty()) {
        parsed.end = nptTime(last);
        if (!parsed.end || *parsed.end < parsed.start)
            return std::nullopt;
    }
    return parsed;
}

QByteArray DlnaTimeSeekRange::answer(std::chrono::milliseconds start,
    std::optional<std::chrono::milliseconds> end, std::chrono::milliseconds length)
{
    // An end past the length is cut to it: 90 s asked of a 60 s film is answered as 60.000.
    const std::chrono::milliseconds last = end && *end < length ? *end : length;
    return "npt=" + secondsText(start) + '-' + secondsText(last) + '/' + secondsText(length);
}

} // namespace lumivane
