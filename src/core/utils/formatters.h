#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

// How one language writes file sizes: a pattern per unit, "{size}" standing for the number,
// and the decimal separator. The default is English ("1.5 MB"), as the command line writes.
struct FileSizeUnits
{
    QString bytes = QStringLiteral("{size} B");
    QString kilobytes = QStringLiteral("{size} KB");
    QString megabytes = QStringLiteral("{size} MB");
    QString gigabytes = QStringLiteral("{size} GB");
    QString decimalSeparator = QStringLiteral(".");
};

// How every screen writes durations, file sizes, picture sizes and titles. Pure functions.
class Formatters
{
public:
    // "MM:SS" below an hour, else "HH:MM:SS" (hours may have more digits); "--:--" when the
    // value is absent or negative.
    static QString duration(std::optional<std::chrono::microseconds> value);

    // Bytes in binary units of 1024, whole below a megabyte, one decimal in megabytes and two
    // in gigabytes, in the given language's units: "512 B", "2 KB", "1.5 MB", "1.00 GB" in
    // English, "1,5 Mo" in French; the digits are always 0-9. "--" for a negative size.
    static QString fileSize(qint64 bytes, const FileSizeUnits& units = {});

    // "4K", "1080p", "720p" or "W×H" below 720 lines; "—" when either side is absent or
    // not positive.
    static QString resolution(std::optional<int> width, std::optional<int> height);

    // A file name made readable: runs of "." and "_" and of white space become one space,
    // ends trimmed; the title itself when nothing would be left.
    static QString cleanVideoTitle(const QString& title);
};

} // namespace lumivane
