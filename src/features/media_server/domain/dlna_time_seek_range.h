#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

namespace lumivane {

// The time range of a DLNA "TimeSeekRange.dlna.org" header: "npt=START-[END]", each time
// either seconds ("123.5") or hours, minutes and seconds ("1:02:03.500").
struct DlnaTimeSeekRange
{
    std::chrono::milliseconds start { 0 };
    std::optional<std::chrono::milliseconds> end;

    // Nothing for a value that is not such a range (an end before its start included).
    static std::optional<DlnaTimeSeekRange> parse(QByteArrayView header);
    // The answer's header value: "npt=START-END/LENGTH", in seconds with three decimals; the
    // end is the asked one, else the length.
    static QByteArray answer(std::chrono::milliseconds start,
        std::optional<std::chrono::milliseconds> end, std::chrono::milliseconds length);
};

} // namespace lumivane
