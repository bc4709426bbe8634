#include "app/cli/discover_command.h"

#include "app/cli/cli_app.h"
#include "core/registry/service_registry.h"
#include "core/utils/termination_signal.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/application/receiver_capability_store.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/discovery/data/ssdp_discovery_source.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
nlohmann::ordered_json optionalText(const std::optional<QString>& value)
{
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

void addReceiverFields(nlohmann::ordered_json& object, const TvReceiver& receiver,
    const ReceiverCapabilities& capabilities)
{
    object["id"] = receiver.id.toStdString();
    object["name"] = receiver.name.toStdString();
    object["protocol"] = castProtocolName(receiver.protocol).toStdString();
    object["host"] = receiver.host.toStdString();
    object["port"] = receiver.port;
    object["avTransportControlUrl"] = optionalText(receiver.avTransportControlUrl);
    object["renderingControlUrl"] = optionalText(receiver.renderingControlUrl);
    object["isManual"] = receiver.isManual;
    object["model"] = optionalText(receiver.model);
    // The MIME types the receiver declared, distinct, in its order; empty when it said
    // nothing (or accepts anything).
    nlohmann::ordered_json accepts = nlohmann::ordered_json::array();
    for (const QString& type : capabilities.mimeTypes())
        accepts.push_back(type.toStdString());
    object["accepts"] = accepts;
}

// Names come from the network: replace invalid UTF-8 rather than abort the listing.
QString dumpJson(const nlohmann::ordered_json& json, int indent)
{
    return QString::fromStdString(
        json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Names come from the network: a tab or line feed in one would break the
// one-receiver-per-line columns, and escape sequences would reach the terminal.
QString receiverLine(const TvReceiver& receiver)
{
    return cliPrintable(receiver.name) + u'\t' + castProtocolDisplayName(receiver.protocol) + u'\t'
        + cliPrintable(receiver.endpoint()) + u'\t' + cliPrintable(receiver.id);
}

bool sameListing(const TvReceiver& a, const TvReceiver& b)
{
    return a.name == b.name && a.avTransportControlUrl == b.avTransportControlUrl
        && a.renderingControlUrl == b.renderingControlUrl && a.isManual == b.isManual;
}

// Watch mode: what changed in the list since the last state, as "+" (arrived or changed)
// and "-" (gone) lines, or JSON Lines with an "event" key.
class WatchPrinter
{
public:
    WatchPrinter(bool json, const ReceiverCapabilityStore& capabilities)
        : _json(json)
        , _capabilities(capabilities)
    { }

    void update(const QList<TvReceiver>& receivers)
    {
        QHash<QString, TvReceiver> now;
        for (const TvReceiver& receiver : receivers)
            now.insert(receiver.id, receiver);
        for (const TvReceiver& old : std::as_const(_shown)) {
            if (!now.contains(old.id))
                _print("removed", u'-', old);
        }
        for (const TvReceiver& receiver : receivers) {
            const auto old = _shownById.constFind(receiver.id);
            if (old == _shownById.constEnd() || !sameListing(*old, receiver))
                _print("added", u'+', receiver);
        }
        _shown = receivers;
        _shownById = now;
    }

private:
    void _print(const char* event, QChar sign, const TvReceiver& receiver) const
    {
        if (_json) {
            nlohmann::ordered_json object;
            object["event"] = event;
            addReceiverFields(object, receiver, _capabilities.known(receiver.id));
            cliPrint(dumpJson(object, -1));
        } else {
            cliPrint(sign + u' ' + receiverLine(receiver));
        }
    }

    bool _json;
    const ReceiverCapabilityStore& _capabilities;
    QList<TvReceiver> _shown;
    QHash<QString, TvReceiver> _shownById;
};
} // namespace

QCoro::Task<int> discoverCommand(CliArguments arguments, ServiceRegistry* registry)
{
    const bool json = arguments.isSet("--json");
    const bool watch = arguments.isSet("--watch");
    const auto seconds = std::chrono::seconds(arguments.integer("--seconds"));

    // Ends a watch (and cuts a listing short) in order, instead of dying mid-line.
    TerminationSignal termination;
    int interruptedBy = 0;
    QObject::connect(&termination, &TerminationSignal::received, &termination,
        [&interruptedBy](int signalNumber) { interruptedBy = signalNumber; });

    SsdpDiscoverySource& ssdp = registry->read(ssdpDiscoverySourceProvider);
    std::optional<QString> searchFailure;
    QObject::connect(&ssdp, &SsdpDiscoverySource::searchFailed, &termination,
        [&searchFailure, watch](const QString& reason) {
            if (watch && !searchFailure)
                cliPrintError(u"lumivane-cli discover: the network is unreachable (the search "
                              "could not be sent: %1)"_s.arg(reason));
            searchFailure = reason;
        });

    // The program's own discovery: mDNS browsing and SSDP searches, merged, named and sorted
    // by the discovery controller.
    DiscoveryNotifier& discovery = registry->read(discoveryProvider);
    ReceiverCapabilityStore& capabilities = registry->read(receiverCapabilityStoreProvider);
    WatchPrinter watcher(json, capabilities);
    QSet<QString> printed;
    QObject::connect(&discovery, &NotifierBase::changed, &termination, [&] {
        const QList<TvReceiver>& receivers = discovery.state().receivers;
        if (watch) {
            watcher.update(receivers);
            return;
        }
        for (const TvReceiver& receiver : receivers) {
            if (json || printed.contains(receiver.id))
                continue;
            printed.insert(receiver.id);
            cliPrint(receiverLine(receiver));
        }
    });

    if (watch) {
        // Only a signal ends a watch.
        if (!interruptedBy)
            co_await qCoro(&termination, &TerminationSignal::received);
        co_return 128 + interruptedBy;
    }

    co_await qCoro(&termination, &TerminationSignal::received, seconds);
    const QList<TvReceiver> receivers = discovery.state().receivers;
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // A renderer found late in the window may still be answering what it plays: all of
        // them together get at most one more second.
        QElapsedTimer answering;
        answering.start();
        for (const TvReceiver& receiver : receivers) {
            const auto left
                = std::max(0ms, 1000ms - std::chrono::milliseconds(answering.elapsed()));
            const ReceiverCapabilities declared
                = co_await capabilities.capabilitiesFor(receiver, left);
            nlohmann::ordered_json object;
            addReceiverFields(object, receiver, declared);
            list.push_back(object);
        }
        cliPrint(dumpJson(list, 2));
    } else if (receivers.isEmpty()) {
        cliPrint(u"No receivers found."_s);
    }
    if (searchFailure && receivers.isEmpty()) {
        cliPrintError(u"lumivane-cli discover: the network is unreachable (the search could not "
                      "be sent: %1)"_s.arg(*searchFailure));
        co_return 1;
    }
    co_return interruptedBy ? 128 + interruptedBy : 0;
}

} // namespace lumivane
