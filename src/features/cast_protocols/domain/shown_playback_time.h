#pragma once

#include <chrono>
#include <optional>

namespace lumivane {

// The time of a cast as the window and the command line show it, between two status reports
// of the receiver (polled every 2 s) and the 1 s ticker that moves the shown position
// meanwhile. Pure functions: the playback session feeds them its last report and what it
// shows now.
//
// What holds for the shown position:
// - it never runs past the length (when one is known);
// - it never runs more than one poll interval ahead of the receiver's last report, so a
//   receiver that stalls does not look as if it plays on;
// - between two reports of the same medium it never steps back by less than a poll interval:
//   a receiver whose reports lag behind the ticker (seen over AirPlay: 00:02 then 00:01) does
//   not make the time jitter; a larger step back is a jump on the receiver and is followed.
namespace shown_playback_time {

using std::chrono::microseconds;

// The length to show: the receiver's when it reports one, else the length probed from the
// file (a renderer or a live stream that reports none, or zero); zero while neither is known.
microseconds duration(microseconds reported, std::optional<microseconds> probed);

struct Report
{
    // The position the receiver reports now.
    microseconds reported;
    // The position of its previous report for the same medium, or of the last seek; absent
    // for the first report of a medium.
    std::optional<microseconds> previousReport;
    // What is shown now.
    microseconds shown;
    // The length to show (duration() above), zero when unknown.
    microseconds duration;
    microseconds pollInterval;
};

// The position to show when a report arrives.
microseconds onReport(const Report& report);

struct Tick
{
    microseconds shown;
    microseconds tick;
    // The position of the last report (or seek), absent before the first.
    std::optional<microseconds> lastReport;
    microseconds duration;
    microseconds pollInterval;
};

// The position to show one ticker interval later while playing.
microseconds onTick(const Tick& tick);

} // namespace shown_playback_time

} // namespace lumivane
