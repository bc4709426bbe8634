/*
 * Builds the next session record from the current one: copy it, overlay the values given, then
 * apply the clear flags. The source record stays untouched.
 */
#include "features/cast_protocols/domain/cast_session_state.h"

namespace lumivane {

CastSessionState CastSessionState::copyWith(const Changes& changes) const
{
    CastSessionState next = *this;
    // The tests ask whether a value was given, not whether it is truthy: a position of 0 is
    // stored, while an empty one keeps the old position.
    if (changes.status)
        next.status = *changes.status;
    if (changes.position)
        next.position = *changes.position;
    if (changes.duration)
        next.duration = *changes.duration;
    if (changes.volume)
        next.volume = *changes.volume;
    if (changes.activeMediaId)
        next.activeMediaId = changes.activeMediaId;
    if (changes.activeMediaTitle)
        next.activeMediaTitle = changes.activeMediaTitle;
    if (changes.errorCode)
        next.errorCode = changes.errorCode;
    if (changes.errorArg)
        next.errorArg = changes.errorArg;
    if (changes.isCompatibilityFallback)
        next.isCompatibilityFallback = *changes.isCompatibilityFallback;
    if (changes.isConvertingFormat)
        next.isConvertingFormat = *changes.isConvertingFormat;
    if (changes.isSeekable)
        next.isSeekable = *changes.isSeekable;
    if (changes.endReason)
        next.endReason = changes.endReason;
    if (changes.loadId)
        next.loadId = changes.loadId;
    if (changes.resumedFrom)
        next.resumedFrom = changes.resumedFrom;
    // The clear flags come last so that they win: a new activeMediaId given with clearActiveMedia
    // ends up empty. Position, duration and loadId are left as they are.
    if (changes.clearActiveMedia) {
        next.activeMediaId.reset();
        next.activeMediaTitle.reset();
        next.resumedFrom.reset();
    }
    if (changes.clearResumedFrom)
        next.resumedFrom.reset();
    if (changes.clearError) {
        next.errorCode.reset();
        next.errorArg.reset();
        next.endReason.reset();
    }
    return next;
}

} // namespace lumivane
