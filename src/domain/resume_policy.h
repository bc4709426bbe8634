#pragma once

#include <chrono>
#include <optional>

namespace lumivane {

// Which position of a cast the playlist keeps for the next one. A film left off somewhere
// in the middle resumes there; one only just begun, or stopped during its end credits,
// starts over next time.
namespace ResumePolicy {

using std::chrono::milliseconds;

// Nothing within this much of the start is worth resuming.
inline constexpr milliseconds keepAfter { 30'000 };
// The end zone: the last 5 % of the length, or the last minute when that is longer.
inline constexpr milliseconds minimumEndZone { 60'000 };
inline constexpr int endZonePercent = 5;

// The position to keep when a cast stops at `position` of a medium `length` long (zero or
// absent when unknown): past the first 30 s and before the end zone, both bounds excluded.
// Without a known length only the first bound applies.
std::optional<milliseconds> positionToKeep(
    milliseconds position, std::optional<milliseconds> length);

} // namespace ResumePolicy

} // namespace lumivane
