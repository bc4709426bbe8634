#pragma once

#include "domain/cast_exception.h"
#include "features/cast_protocols/domain/cast_end_reason.h"
#include "features/cast_protocols/domain/cast_playback_status.h"

#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

// The playback state of one cast, as a receiver controller reports it and the playback session
// publishes it. Immutable by convention: every change is a new record made with copyWith.
// Records have no value equality, so every replacement notifies observers.
struct CastSessionState
{
    CastPlaybackStatus status = CastPlaybackStatus::idle;
    std::chrono::microseconds position { 0 };
    // Zero while the length of the medium is unknown.
    std::chrono::microseconds duration { 0 };
    double volume = 0.8;
    std::optional<QString> activeMediaId;
    std::optional<QString> activeMediaTitle;
    // Set together with status error.
    std::optional<CastErrorCode> errorCode;
    std::optional<QString> errorArg;
    bool isCompatibilityFallback = false;
    bool isConvertingFormat = false;
    // False while the medium is a stream the receiver cannot seek in (the live MPEG-TS sent
    // to DLNA renderers): the position slider stays disabled.
    bool isSeekable = true;
    // Set with status idle when the cast ended on the receiver's side; cleared with the error
    // (both say why the last cast did not go on).
    std::optional<CastEndReason> endReason;
    // The load this record describes (the session's attempt that asked for it), none before
    // any load. Reports about an older load say nothing about the current one.
    std::optional<quint64> loadId;
    // The load began where the item had been left off (its playlist resume position), not at
    // its start: the window offers to start over. Gone with the active medium.
    std::optional<std::chrono::microseconds> resumedFrom;

    // One optional per field, in declaration order; a field left empty keeps its value.
    // The optional fields can only be emptied through their clear flag, which wins over a
    // value given at the same time.
    struct Changes
    {
        std::optional<CastPlaybackStatus> status {};
        std::optional<std::chrono::microseconds> position {};
        std::optional<std::chrono::microseconds> duration {};
        std::optional<double> volume {};
        std::optional<QString> activeMediaId {};
        std::optional<QString> activeMediaTitle {};
        std::optional<CastErrorCode> errorCode {};
        std::optional<QString> errorArg {};
        std::optional<bool> isCompatibilityFallback {};
        std::optional<bool> isConvertingFormat {};
        std::optional<bool> isSeekable {};
        std::optional<CastEndReason> endReason {};
        std::optional<quint64> loadId {};
        std::optional<std::chrono::microseconds> resumedFrom {};
        // Also clears resumedFrom.
        bool clearActiveMedia = false;
        bool clearError = false;
        bool clearResumedFrom = false;
    };

    [[nodiscard]] CastSessionState copyWith(const Changes& changes) const;
};

} // namespace lumivane

Q_DECLARE_METATYPE(lumivane::CastSessionState)
