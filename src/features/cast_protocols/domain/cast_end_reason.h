#pragma once

namespace lumivane {

// Why a cast ended without this program asking: the user sees it beside the idle status.
enum class CastEndReason {
    // Another sender or control point put its own medium on the receiver.
    takenOver,
    // The television's own controls stopped the medium.
    stoppedOnTv,
};

} // namespace lumivane
