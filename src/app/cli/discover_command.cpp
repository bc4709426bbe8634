#include "app/cli/discover_command.h"

#include "app/cli/cli_app.h"
#include "core/registry/service_registry.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/discovery/data/ssdp_discovery_source.h"

#include <QElapsedTimer>
#include <QSet>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
nlohmann::ordered_json optionalText(const std::optional<QString>& value)
{
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

QString receiverJson(const TvReceiver& receiver)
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
    // Names come from the network: replace invalid UTF-8 rather than abort the listing.
    return QString::fromStdString(
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Names come from the network: a tab or line feed in one would break the one-receiver-per-line
// columns, and escape sequences would reach the terminal. Control characters become spaces.
QString printable(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

QString receiverLine(const TvReceiver& receiver)
{
    return printable(receiver.name) + u'\t' + castProtocolDisplayName(receiver.protocol) + u'\t'
        + printable(receiver.endpoint()) + u'\t' + printable(receiver.id);
}
} // namespace

QCoro::Task<int> discoverCommand(QStringList arguments, ServiceRegistry* registry)
{
    int seconds = 6;
    bool json = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--json") {
            json = true;
        } else if (argument == u"--seconds" && i + 1 < arguments.size()) {
            bool ok = false;
            seconds = arguments[++i].toInt(&ok);
            if (!ok || seconds < 1 || seconds > 3600) {
                cliPrintError(u"--seconds attend un nombre entre 1 et 3600"_s);
                co_return 2;
            }
        } else {
            cliPrintError(u"Usage : lumivane-cli discover [--seconds N] [--json]"_s);
            co_return 2;
        }
    }

    SsdpDiscoverySource& ssdp = registry->read(ssdpDiscoverySourceProvider);
    QSet<QString> printed;
    QElapsedTimer elapsed;
    elapsed.start();
    // A scan listens for a fixed window; new scans start while time is left, so devices that
    // miss one search can still answer the next.
    do {
        const QList<TvReceiver> found = co_await ssdp.scan();
        for (const TvReceiver& receiver : found) {
            if (printed.contains(receiver.id))
                continue;
            printed.insert(receiver.id);
            cliPrint(json ? receiverJson(receiver) : receiverLine(receiver));
        }
    } while (elapsed.elapsed() < seconds * 1000LL);
    co_return 0;
}

} // namespace lumivane
