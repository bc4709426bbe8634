#include "features/cast_protocols/domain/shown_playback_time.h"

#include <algorithm>

namespace lumivane::shown_playback_time {

using namespace std::chrono_literals;

namespace {
microseconds withinLength(microseconds position, microseconds duration)
{
    position = std::max(position, 0us);
    return duration > 0us ? std::min(position, duration) : position;
}
} // namespace

microseconds duration(microseconds reported, std::optional<microseconds> probed)
{
    if (reported > 0us)
        return reported;
    return probed && *probed > 0us ? *probed : 0us;
}

microseconds onReport(const Report& report)
{
    const microseconds reported = withinLength(report.reported, report.duration);
    if (!report.previousReport)
        return reported;
    // The ticker has moved on since: keep what it shows, as far as one poll interval ahead.
    const microseconds ceiling = withinLength(reported + report.pollInterval, report.duration);
    if (report.reported == *report.previousReport)
        return std::clamp(report.shown, reported, ceiling);
    // A report a little behind the shown time is late, not a step back.
    if (reported < report.shown && report.shown - reported <= report.pollInterval)
        return std::min(report.shown, ceiling);
    return reported;
}

microseconds onTick(const Tick& tick)
{
    microseconds next = tick.shown + tick.tick;
    if (tick.lastReport)
        next = std::min(next, *tick.lastReport + tick.pollInterval);
    // Never backwards: a shown time already at its ceiling stays there.
    return std::max(withinLength(next, tick.duration), withinLength(tick.shown, tick.duration));
}

} // namespace lumivane::shown_playback_time
