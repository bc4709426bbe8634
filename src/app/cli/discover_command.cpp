#include "app/cli/discover_command.h"

#include "app/cli/cli_app.h"
#include "core/registry/service_registry.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/discovery/data/ssdp_discovery_source.h"

#include <QDeadlineTimer>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
nlohmann::ordered_json optionalText(const std::optional<QString>& value)
{
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json receiverJson(const TvReceiver& receiver)
{
    nlohmann::ordered_json object;
    object["id"] = receiver.id.toStdString();
    object["name"] = receiver.name.toStdString();
    object["protocol"] = castProtocolName(receiver.protocol).toStdString();
    object["host"] = receiver.host.toStdString();
    object["port"] = receiver.port;
    object["avTransportControlUrl"] = optionalText(receiver.avTransportControlUrl);
    object["renderingControlUrl"] = optionalText(receiver.renderingControlUrl);
    object["isManual"] = receiver.isManual;
    return object;
}

// Names come from the network: a tab or line feed in one would break the
// one-receiver-per-line columns, and escape sequences would reach the terminal.
QString receiverLine(const TvReceiver& receiver)
{
    return cliPrintable(receiver.name) + u'\t' + castProtocolDisplayName(receiver.protocol) + u'\t'
        + cliPrintable(receiver.endpoint()) + u'\t' + cliPrintable(receiver.id);
}

// How a search went, beyond the receivers it reported.
struct SearchOutcome
{
    // Why no search could be sent at all; none when at least one went out.
    std::optional<QString> unreachable;
};

// A scan shorter than this is not worth starting near the deadline.
constexpr std::chrono::milliseconds shortestWindow { 500 };
// What a description fetch may take past the deadline.
constexpr std::chrono::milliseconds fetchGrace { 500 };

// The receiver source of the listing: SSDP scans one after the other until the deadline, each
// found receiver handed to `found` after its scan. The last window is cut to the time left,
// and so are its description fetches (plus a grace), so the search ends on time.
QCoro::Task<SearchOutcome> searchWithSsdp(SsdpDiscoverySource* ssdp, QDeadlineTimer deadline,
    std::function<void(const TvReceiver&)> found)
{
    int scans = 0;
    int failedScans = 0;
    QString failure;
    const QMetaObject::Connection connection = QObject::connect(ssdp,
        &SsdpDiscoverySource::searchFailed, ssdp, [&failedScans, &failure](const QString& reason) {
            ++failedScans;
            failure = reason;
        });
    do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        if (scans > 0 && left < shortestWindow)
            break;
        const auto window
            = std::min<std::chrono::milliseconds>(SsdpDiscoverySource::listeningWindow, left);
        const auto fetchTimeout = std::min<std::chrono::milliseconds>(
            SsdpDiscoverySource::descriptionTimeout, left - window + fetchGrace);
        ++scans;
        const QList<TvReceiver> receivers = co_await ssdp->scan(window, fetchTimeout);
        for (const TvReceiver& receiver : receivers)
            found(receiver);
    } while (!deadline.hasExpired());
    QObject::disconnect(connection);
    co_return SearchOutcome { failedScans == scans ? std::optional(failure) : std::nullopt };
}
} // namespace

QCoro::Task<int> discoverCommand(CliArguments arguments, ServiceRegistry* registry)
{
    const bool json = arguments.isSet("--json");
    const QDeadlineTimer deadline(std::chrono::seconds(arguments.integer("--seconds")));

    QSet<QString> seen;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const auto found = [&](const TvReceiver& receiver) {
        if (seen.contains(receiver.id))
            return;
        seen.insert(receiver.id);
        if (json)
            list.push_back(receiverJson(receiver));
        else
            cliPrint(receiverLine(receiver));
    };
    const SearchOutcome outcome
        = co_await searchWithSsdp(&registry->read(ssdpDiscoverySourceProvider), deadline, found);

    if (json) {
        // Names come from the network: replace invalid UTF-8 rather than abort the listing.
        cliPrint(QString::fromStdString(
            list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
    } else if (seen.isEmpty()) {
        cliPrint(u"No receivers found."_s);
    }
    if (outcome.unreachable && seen.isEmpty()) {
        cliPrintError(u"lumivane-cli discover: the network is unreachable (the search could not "
                      "be sent: %1)"_s.arg(*outcome.unreachable));
        co_return 1;
    }
    co_return 0;
}

} // namespace lumivane
