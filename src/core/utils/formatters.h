#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

// How every screen writes durations, file sizes, picture sizes and titles. Pure functions.
class Formatters
{
public:
    // "MM:SS" below an hour, else "HH:MM:SS" (hours may have more digits); "--:--" when the
    // value is absent or negative.
    static QString duration(std::optional<std::chrono::microseconds> value);

    // Bytes in French units with "." as decimal separator: "512 o", "2 Ko", "1.5 Mo",
    // "1.00 Go"; "--" for a negative size.
    static QString fileSize(qint64 bytes);

    // "4K", "1080p", "720p" or "W×H" below 720 lines; "—" when either side is absent or
    // not positive.
    static QString resolution(std::optional<int> width, std::optional<int> height);

    // A file name made readable: runs of "." and "_" and of white space become one space,
    // ends trimmed; the title itself when nothing would be left.
    static QString cleanVideoTitle(const QString& title);
};

} // namespace lumivane
