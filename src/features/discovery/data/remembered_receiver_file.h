#pragma once

#include "features/discovery/domain/tv_receiver.h"

#include <QString>

#include <optional>

namespace lumivane {

// The receiver the window last cast to, kept in one small JSON file so that the next start selects
// it again before discovery has found it. The file is the user's own but is read as outside input:
// a record whose id does not match its protocol, host and port, or whose control URLs point away
// from its host, is ignored.
namespace RememberedReceiverFile {

inline constexpr qint64 maxBytes = 8 * 1024;

std::optional<TvReceiver> read(const QString& path);
// Atomically, readable by the owner only; false when it could not be written.
bool write(const QString& path, const TvReceiver& receiver);

} // namespace RememberedReceiverFile

} // namespace lumivane
