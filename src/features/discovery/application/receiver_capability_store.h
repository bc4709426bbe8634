#pragma once

#include "core/utils/completer.h"
#include "domain/receiver_capabilities.h"
#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace lumivane {

class UpnpSoapClient;

// What each known receiver plays, kept for as long as the receiver is in the list. A DLNA
// renderer is asked once (ConnectionManager GetProtocolInfo) when its description has been
// read; a Cast or AirPlay receiver's model comes with its mDNS record. Listing never waits
// for a query; a cast waits for it a bounded time (capabilitiesFor) and plans for an unknown
// receiver when it has not answered by then.
class ReceiverCapabilityStore : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds protocolInfoTimeout { 3000 };
    // A GetProtocolInfo answer larger than this is a failed query.
    static constexpr qint64 maxProtocolInfoBytes = 512 * 1024;
    static constexpr std::chrono::milliseconds castWait { 1000 };

    explicit ReceiverCapabilityStore(QObject* parent = nullptr);
    ~ReceiverCapabilityStore() override;

    // Takes note of a receiver that discovery listed: starts its query when it has none yet
    // (or its ConnectionManager moved), never waiting for it.
    void learn(const TvReceiver& receiver);
    // Forgets every receiver whose id is not among `receivers`.
    void retainOnly(const QList<TvReceiver>& receivers);

    // What is known now; unknown while a query runs or when nothing could be learned.
    ReceiverCapabilities known(const QString& receiverId) const;
    // What the receiver plays, waiting at most `wait` for a query still running.
    QCoro::Task<ReceiverCapabilities> capabilitiesFor(
        TvReceiver receiver, std::chrono::milliseconds wait = castWait);

    // The Sink value of a GetProtocolInfo answer (any namespace prefix); none when the answer
    // has none or is not XML.
    static std::optional<QString> sinkOfProtocolInfoAnswer(const QString& answer);
    // One GetProtocolInfo on the renderer's ConnectionManager; unknown (and a log line) on any
    // failure or when the renderer has no ConnectionManager.
    static QCoro::Task<ReceiverCapabilities> queryProtocolInfo(
        UpnpSoapClient* client, TvReceiver receiver);

    static const QString connectionManagerServiceType;

Q_SIGNALS:
    // The capabilities of `receiverId` became known.
    void capabilitiesChanged(const QString& receiverId);

private:
    struct Entry
    {
        QString source;
        std::shared_ptr<Completer<ReceiverCapabilities>> result;
    };

    QCoro::Task<> _runQuery(
        TvReceiver receiver, std::shared_ptr<Completer<ReceiverCapabilities>> result);

    UpnpSoapClient* _soapClient;
    QHash<QString, Entry> _entries;
};

} // namespace lumivane
