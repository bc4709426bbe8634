#pragma once

#include "features/discovery/domain/tv_receiver.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumivane {

// The receivers the user can choose from and the current choice. Immutable by convention:
// every change is a new record made with copyWith.
struct DiscoveryState
{
    // Unique by id, sorted by lower-cased name.
    QList<TvReceiver> receivers;
    std::optional<QString> selectedReceiverId;
    // True while the initial discovery or a user-requested SSDP search runs.
    bool isScanning = true;
    // True once multicast DNS has had its first queries answered and listed every service it
    // heard of: a Cast or AirPlay receiver not listed by then would take a later answer.
    bool mdnsAnswered = false;

    struct Changes
    {
        std::optional<QList<TvReceiver>> receivers {};
        std::optional<QString> selectedReceiverId {};
        std::optional<bool> isScanning {};
        std::optional<bool> mdnsAnswered {};
        // Wins over a selectedReceiverId given at the same time.
        bool clearSelected = false;
    };

    [[nodiscard]] DiscoveryState copyWith(const Changes& changes) const;
    // The receiver whose id is selected, if it is in the list.
    std::optional<TvReceiver> selectedReceiver() const;
};

} // namespace lumivane
