/*
 * Derives each new discovery state from a copy of the current one, and resolves the selected id
 * against the receiver list.
 */
#include "features/discovery/domain/discovery_state.h"

namespace lumivane {

DiscoveryState DiscoveryState::copyWith(const Changes& changes) const
{
    DiscoveryState next = *this;
    if (changes.receivers)
        next.receivers = *changes.receivers;
    if (changes.selectedReceiverId)
        next.selectedReceiverId = changes.selectedReceiverId;
    if (changes.isScanning)
        next.isScanning = *changes.isScanning;
    if (changes.mdnsAnswered)
        next.mdnsAnswered = *changes.mdnsAnswered;
    // Has to come after the selectedReceiverId step: run earlier, an id given in the same Changes
    // would undo the clear.
    if (changes.clearSelected)
        next.selectedReceiverId.reset();
    return next;
}

std::optional<TvReceiver> DiscoveryState::selectedReceiver() const
{
    if (!selectedReceiverId)
        return std::nullopt;
    for (const TvReceiver& receiver : receivers) {
        if (receiver.id == *selectedReceiverId)
            return receiver;
    }
    return std::nullopt;
}

} // namespace lumivane
