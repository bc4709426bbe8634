/*
 * Filters a cast's stop position by its distance from either end.
 */
#include "domain/resume_policy.h"

#include <algorithm>

namespace lumivane::ResumePolicy {

std::optional<milliseconds> positionToKeep(
    milliseconds position, std::optional<milliseconds> length)
{
    if (position <= keepAfter)
        return std::nullopt;
    if (length && *length > milliseconds::zero()) {
        // Integer maths: two hours gives 6 min, ten minutes gives the 60 s minimum, not 30 s.
        const milliseconds endZone
            = std::max(minimumEndZone, milliseconds(length->count() * endZonePercent / 100));
        if (position >= *length - endZone)
            return std::nullopt;
    }
    return position;
}

} // namespace lumivane::ResumePolicy
