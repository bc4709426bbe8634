/*
 * Turns numbers and file names into display text, keeping nothing between calls beyond two
 * compiled patterns. A size first picks its unit by comparing the byte count with each threshold,
 * then goes through integer rounding and into the language's pattern. Durations are truncated to
 * whole seconds instead. A missing or negative measure becomes a dash placeholder, so callers need
 * no check of their own.
 */
#include "core/utils/formatters.h"

#include <QRegularExpression>

namespace lumivane {

namespace {
QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// `bytes / unit` rounded to `decimals` places, exact halves away from zero, as text. Done in
// integers (whole part and remainder apart) so that no size loses precision or overflows.
QString scaled(qint64 bytes, qint64 unit, int decimals, const QString& separator)
{
    qint64 factor = 1;
    for (int i = 0; i < decimals; ++i)
        factor *= 10;
    const qint64 whole = bytes / unit;
    const qint64 remainder = bytes % unit;
    // Adding half a unit before the division rounds halves up. For 1,572,864 bytes in megabytes
    // with one decimal, whole is 1 and remainder 524,288, so fixed is 10 + 5 = 15, printed as
    // "1.5".
    const qint64 fixed = whole * factor + (remainder * factor + unit / 2) / unit;
    QString text = QString::number(fixed / factor);
    // Zero padding keeps 105 hundredths as "1.05"; without it the text would read "1.5".
    if (decimals > 0)
        text
            += separator + QStringLiteral("%1").arg(fixed % factor, decimals, 10, QLatin1Char('0'));
    return text;
}
} // namespace

QString Formatters::duration(std::optional<std::chrono::microseconds> value)
{
    if (!value || value->count() < 0)
        return QStringLiteral("--:--");
    const qint64 totalSeconds = std::chrono::duration_cast<std::chrono::seconds>(*value).count();
    // 3,725 seconds split into 1 hour, 2 minutes and 5 seconds, shown as "01:02:05".
    const qint64 hours = value->count() / 3'600'000'000LL;
    const qint64 minutes = (totalSeconds % 3600) / 60;
    const qint64 seconds = totalSeconds % 60;
    if (hours == 0)
        return twoDigits(minutes) + u':' + twoDigits(seconds);
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
}

QString Formatters::fileSize(qint64 bytes, const FileSizeUnits& units)
{
    constexpr qint64 kibi = 1024;
    constexpr qint64 mebi = kibi * 1024;
    constexpr qint64 gibi = mebi * 1024;
    const auto inUnit = [](QString pattern, const QString& number) {
        // The pattern is a by-value copy because replace edits it in place.
        return pattern.replace(QStringLiteral("{size}"), number);
    };
    if (bytes < 0)
        return QStringLiteral("--");
    const QString& separator = units.decimalSeparator;
    if (bytes >= gibi)
        return inUnit(units.gigabytes, scaled(bytes, gibi, 2, separator));
    if (bytes >= mebi)
        return inUnit(units.megabytes, scaled(bytes, mebi, 1, separator));
    if (bytes < kibi)
        return inUnit(units.bytes, QString::number(bytes));
    return inUnit(units.kilobytes, scaled(bytes, kibi, 0, separator));
}

QString Formatters::resolution(std::optional<int> width, std::optional<int> height)
{
    if (!width || !height || *width <= 0 || *height <= 0)
        return QStringLiteral("\u2014");
    // Either side is enough: a wide 3840×1600 picture counts as 4K too.
    if (*height >= 2160 || *width >= 3840)
        return QStringLiteral("4K");
    if (*height >= 1080)
        return QStringLiteral("1080p");
    if (*height < 720)
        return QString::number(*width) + u'\u00D7' + QString::number(*height);
    return QStringLiteral("720p");
}

QString Formatters::cleanVideoTitle(const QString& title)
{
    static const QRegularExpression separators(QStringLiteral("[._]+"));
    // Unicode spaces too: file names from CJK systems often carry the ideographic space.
    static const QRegularExpression spaces(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = title;
    // Separators go first, since the spaces they leave may join existing ones into a longer run.
    cleaned.replace(separators, QStringLiteral(" "));
    cleaned.replace(spaces, QStringLiteral(" "));
    cleaned = cleaned.trimmed();
    return cleaned.isEmpty() ? title : cleaned;
}

} // namespace lumivane
