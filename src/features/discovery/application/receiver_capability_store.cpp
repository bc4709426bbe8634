/*
 * Keeps one entry per receiver id, each with the source its answer depends on and a shared
 * Completer for the result. learn() creates the entry and either completes it at once from the
 * model or starts a detached SOAP query that completes it later. known() reads the entry without
 * waiting, while capabilitiesFor() calls learn() itself and then waits on the same Completer.
 * Failures end as unknown capabilities rather than as errors for the caller.
 */
#include "features/discovery/application/receiver_capability_store.h"

#include "core/network/upnp_soap_client.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

#include <QPointer>
#include <QSet>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "ReceiverCapabilityStore" };

// Where the answer came from: a renderer whose ConnectionManager moved is asked again.
QString sourceOf(const TvReceiver& receiver)
{
    if (receiver.protocol == CastProtocolType::dlna)
        return receiver.connectionManagerControlUrl.value_or(QString());
    // A model that changes between two listings gives a new source, which makes learn() replace
    // the entry.
    return receiver.model.value_or(QString());
}
} // namespace

const QString ReceiverCapabilityStore::connectionManagerServiceType
    = u"urn:schemas-upnp-org:service:ConnectionManager:1"_s;

ReceiverCapabilityStore::ReceiverCapabilityStore(QObject* parent)
    : QObject(parent)
    , _soapClient(new UpnpSoapClient(this))
{ }

ReceiverCapabilityStore::~ReceiverCapabilityStore() = default;

std::optional<QString> ReceiverCapabilityStore::sinkOfProtocolInfoAnswer(const QString& answer)
{
    QXmlStreamReader reader(answer);
    // With namespace processing off, an undeclared prefix is no error and the name keeps its
    // prefix; "u:Sink" is cut after the colon to "Sink" below.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // An answer with a document type is refused outright, so no entity it declares is ever
            // expanded.
            return std::nullopt;
        case QXmlStreamReader::StartElement: {
            // Counts the open elements: the sixteenth nested level is still read, the seventeenth
            // ends the search.
            if (++depth > 16)
                return std::nullopt;
            const QStringView name = reader.qualifiedName();
            const qsizetype colon = name.lastIndexOf(u':');
            if ((colon < 0 ? name : name.mid(colon + 1)) == u"Sink") {
                const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
                // Text cut short by malformed XML is dropped. An empty but well-formed Sink is
                // returned as an empty string, which differs from no Sink at all.
                if (reader.hasError())
                    return std::nullopt;
                return text;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // Malformed XML ends up here too, because atEnd() turns true once the reader has met an error.
    return std::nullopt;
}

QCoro::Task<ReceiverCapabilities> ReceiverCapabilityStore::queryProtocolInfo(
    UpnpSoapClient* client, TvReceiver receiver)
{
    if (receiver.protocol != CastProtocolType::dlna || !receiver.connectionManagerControlUrl)
        co_return ReceiverCapabilities::unknown();
    // The client may be destroyed while the coroutine is suspended; an answer that arrives after
    // that counts as unknown.
    QPointer<UpnpSoapClient> guard(client);
    try {
        const QString answer
            = co_await client->call(u"GetProtocolInfo"_s, QString(), connectionManagerServiceType,
                *receiver.connectionManagerControlUrl, protocolInfoTimeout, maxProtocolInfoBytes);
        if (!guard)
            co_return ReceiverCapabilities::unknown();
        const auto sink = sinkOfProtocolInfoAnswer(answer);
        if (!sink) {
            logger.info(u"GetProtocolInfo de %1 sans liste Sink"_s.arg(receiver.name));
            co_return ReceiverCapabilities::unknown();
        }
        ReceiverCapabilities capabilities = ReceiverCapabilities::fromSinkProtocolInfo(*sink);
        logger.info(u"%1 déclare %2 type(s) MIME"_s.arg(
            receiver.name, QString::number(capabilities.declaredTypes.size())));
        co_return capabilities;
    } catch (const std::exception& e) {
        logger.info(u"GetProtocolInfo impossible pour %1 : %2"_s.arg(
            receiver.name, QString::fromUtf8(e.what())));
    }
    co_return ReceiverCapabilities::unknown();
}

void ReceiverCapabilityStore::learn(const TvReceiver& receiver)
{
    const QString source = sourceOf(receiver);
    const auto existing = _entries.constFind(receiver.id);
    // An entry with the same source is kept whether its query is running, answered or failed, so
    // repeated listings do not ask again. A failed query is retried only after the source changes
    // or retainOnly() has dropped the entry.
    if (existing != _entries.cend() && existing->source == source)
        return;
    auto result = std::make_shared<Completer<ReceiverCapabilities>>();
    // Stored before the query starts, so a second learn() meanwhile finds it. Those waiting on a
    // replaced entry hold their own reference to its Completer, which its own query still
    // completes.
    _entries.insert(receiver.id, Entry { source, result });
    if (receiver.protocol == CastProtocolType::dlna) {
        runDetachedTask(_runQuery(receiver, result), u"GetProtocolInfo"_s, logger);
        return;
    }
    result->complete(receiver.model
            ? ReceiverCapabilities::forModel(receiver.protocol, *receiver.model)
            : ReceiverCapabilities::unknown());
    // Emitted from inside learn(), after complete(), so a slot that calls known() already sees the
    // result.
    Q_EMIT capabilitiesChanged(receiver.id);
}

QCoro::Task<> ReceiverCapabilityStore::_runQuery(
    TvReceiver receiver, std::shared_ptr<Completer<ReceiverCapabilities>> result)
{
    // The store may be gone when the query ends. The Completer is shared and can still be
    // completed then; only the signal needs the store.
    QPointer<ReceiverCapabilityStore> guard(this);
    const ReceiverCapabilities capabilities = co_await queryProtocolInfo(_soapClient, receiver);
    result->complete(capabilities);
    if (guard)
        Q_EMIT capabilitiesChanged(receiver.id);
}

void ReceiverCapabilityStore::retainOnly(const QList<TvReceiver>& receivers)
{
    QSet<QString> ids;
    for (const TvReceiver& receiver : receivers)
        ids.insert(receiver.id);
    // A running query keeps its own reference to its Completer, so dropping the entry does not cut
    // it off.
    _entries.removeIf([&ids](const auto& entry) { return !ids.contains(entry.key()); });
}

ReceiverCapabilities ReceiverCapabilityStore::known(const QString& receiverId) const
{
    const auto entry = _entries.constFind(receiverId);
    if (entry == _entries.cend() || !entry->result->isCompleted())
        return ReceiverCapabilities::unknown();
    return *entry->result->value();
}

QCoro::Task<ReceiverCapabilities> ReceiverCapabilityStore::capabilitiesFor(
    TvReceiver receiver, std::chrono::milliseconds wait)
{
    // A receiver the list has not shown yet (a manual one, a cast before the first listing)
    // is taken note of now.
    learn(receiver);
    // The pointer is copied before the wait because learn() or retainOnly() may replace or remove
    // the entry during it. It is null if a slot called from learn() has already removed the entry.
    const std::shared_ptr<Completer<ReceiverCapabilities>> result
        = _entries.value(receiver.id).result;
    if (!result)
        co_return ReceiverCapabilities::unknown();
    // When the wait runs out the query goes on in its detached task, and known() can serve its
    // result later.
    const std::optional<ReceiverCapabilities> value = co_await result->wait(wait);
    co_return value.value_or(ReceiverCapabilities::unknown());
}

} // namespace lumivane
