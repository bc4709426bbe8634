/*
 * Stores one receiver as a JSON object and reads it back with distrust. Reading yields a receiver
 * only when the file's size, its JSON, the required fields and the cross-checks between them all
 * hold; otherwise the result is empty, with no reason given. Writing uses the same keys and
 * protocol names, and swaps the new file in as its last step, so a failed write leaves the earlier
 * record in place.
 */
#include "features/discovery/data/remembered_receiver_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
std::optional<CastProtocolType> protocolNamed(const std::string& name)
{
    for (CastProtocolType type :
        { CastProtocolType::googleCast, CastProtocolType::airPlay, CastProtocolType::dlna }) {
        if (castProtocolName(type).toStdString() == name)
            return type;
    }
    return std::nullopt;
}

// A control URL of the receiver's own host, over plain http, or nothing at all.
bool isOwnControlUrl(const std::optional<QString>& url, const QString& host)
{
    if (!url)
        return true;
    const QUrl parsed(*url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == u"http"
        && parsed.host().compare(host, Qt::CaseInsensitive) == 0;
}

// A missing key and an explicit null both mean "no value". Any other non-string makes get() throw,
// so calls belong inside the try block of read().
std::optional<QString> optionalText(const nlohmann::json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}
} // namespace

std::optional<TvReceiver> RememberedReceiverFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is_object() rejects along with
    // arrays and plain values.
    const nlohmann::json json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    try {
        const auto protocol = protocolNamed(json.at("protocol").get<std::string>());
        const QString host = QString::fromStdString(json.at("host").get<std::string>());
        const int port = json.at("port").get<int>();
        const QString id = QString::fromStdString(json.at("id").get<std::string>());
        // The protocol test comes first because makeId() dereferences it.
        if (!protocol || host.isEmpty() || port < 1 || port > 65535
            || id != TvReceiver::makeId(*protocol, host, port))
            return std::nullopt;
        const auto avTransport = optionalText(json, "avTransportControlUrl");
        const auto renderingControl = optionalText(json, "renderingControlUrl");
        if (!isOwnControlUrl(avTransport, host) || !isOwnControlUrl(renderingControl, host))
            return std::nullopt;
        return TvReceiver::make(QString::fromStdString(json.at("name").get<std::string>()), host,
            port, *protocol, avTransport, renderingControl, json.value("isManual", false));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool RememberedReceiverFile::write(const QString& path, const TvReceiver& receiver)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    nlohmann::ordered_json json;
    json["id"] = receiver.id.toStdString();
    json["name"] = receiver.name.toStdString();
    json["protocol"] = castProtocolName(receiver.protocol).toStdString();
    json["host"] = receiver.host.toStdString();
    json["port"] = receiver.port;
    json["avTransportControlUrl"] = receiver.avTransportControlUrl
        ? nlohmann::ordered_json(receiver.avTransportControlUrl->toStdString())
        : nlohmann::ordered_json(nullptr);
    json["renderingControlUrl"] = receiver.renderingControlUrl
        ? nlohmann::ordered_json(receiver.renderingControlUrl->toStdString())
        : nlohmann::ordered_json(nullptr);
    json["isManual"] = receiver.isManual;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before the content is written, so the text is never in a file with wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // The result can be ignored here: QSaveFile remembers a write error and commit() then returns
    // false.
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

} // namespace lumivane
