/*
 * Hands the receiver read from the file to discovery at construction, then watches the playback
 * session and rewrites the file once a cast plays on a different receiver. _rememberedId links the
 * two halves: it holds the id last read or last passed to a write.
 */
#include "features/discovery/application/last_receiver_memory.h"

#include "core/utils/logger.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/data/remembered_receiver_file.h"

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "LastReceiverMemory" };
}

LastReceiverMemory::LastReceiverMemory(QString filePath, DiscoveryNotifier& discovery,
    PlaybackSessionNotifier& session, QObject* parent)
    : QObject(parent)
    , _filePath(std::move(filePath))
{
    if (const auto remembered = RememberedReceiverFile::read(_filePath)) {
        _rememberedId = remembered->id;
        discovery.rememberReceiver(*remembered);
    }
    connect(&session, &NotifierBase::changed, this, [this, &session, &discovery] {
        if (session.state().status != CastPlaybackStatus::playing)
            return;
        const auto receiver = discovery.state().selectedReceiver();
        if (!receiver || receiver->id == _rememberedId)
            return;
        // Set before the write, so a failed write is logged once and not tried again on each later
        // change while the same receiver plays.
        _rememberedId = receiver->id;
        if (!RememberedReceiverFile::write(_filePath, *receiver))
            logger.debug(u"Dernier récepteur non enregistré : "_s + _filePath);
    });
}

} // namespace lumivane
