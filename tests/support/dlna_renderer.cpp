/*
 * Starts a real DLNA renderer for tests and questions it directly over SOAP. startGmediarender
 * launches the process and waits for its ready message, and gmediarenderReceiver builds the
 * matching receiver record. The two query coroutines take a control URL from such a record, send
 * an action through askRenderer and pick one element out of the answer with elementText.
 */
#include "support/dlna_renderer.h"

#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "support/network_namespace.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumivane::test {

QProcess* startGmediarender(
    NetworkNamespacePair& network, int side, const QString& name, int port, QString* error)
{
    // A fresh UUID keeps renderers started side by side distinct. With sync=true each fakesink
    // follows the pipeline's clock instead of swallowing the media as fast as it is decoded.
    QProcess* renderer = network.startProcess(side, u"gmediarender"_s,
        { u"-I"_s, network.interfaceName(side), u"-f"_s, name, u"-u"_s,
            QUuid::createUuid().toString(QUuid::WithoutBraces), u"-p"_s, QString::number(port),
            u"--gstout-videopipe"_s, u"fakesink sync=true"_s, u"--gstout-audiopipe"_s,
            u"fakesink sync=true"_s, u"--logfile"_s, u"stdout"_s });
    QByteArray output;
    if (NetworkNamespacePair::waitForOutput(renderer, "Ready for rendering", 20000, &output))
        return renderer;
    if (error)
        *error = QString::fromUtf8(output.right(2000));
    return nullptr;
}

TvReceiver gmediarenderReceiver(const QString& name, const QString& host, int port)
{
    const QString base = u"http://%1:%2"_s.arg(host).arg(port);
    return TvReceiver::make(name, host, port, CastProtocolType::dlna,
        base + u"/upnp/control/rendertransport1"_s, base + u"/upnp/control/rendercontrol1"_s);
}

QCoro::Task<QString> askRenderer(QNetworkAccessManager* client, QString controlUrl,
    QString serviceType, QString action, QString arguments)
{
    QNetworkRequest request { QUrl(controlUrl) };
    request.setRawHeader("Content-Type", "text/xml; charset=\"utf-8\"");
    request.setRawHeader("SOAPACTION", '"' + (serviceType + u'#' + action).toUtf8() + '"');
    request.setTransferTimeout(5000);
    // Held in the coroutine's frame, the reply outlives the suspension below and is deleted when
    // the coroutine ends. `client` must stay alive until then.
    std::unique_ptr<QNetworkReply> reply(
        client->post(request, DlnaCastController::_buildEnvelope(action, serviceType, arguments)));
    co_await reply.get();
    co_return QString::fromUtf8(reply->readAll());
}

QCoro::Task<QString> rendererTransportState(QNetworkAccessManager* client, TvReceiver receiver)
{
    const QString answer = co_await askRenderer(client, *receiver.avTransportControlUrl,
        DlnaCastController::avTransportServiceType, u"GetTransportInfo"_s,
        u"<InstanceID>0</InstanceID>"_s);
    co_return elementText(answer, u"CurrentTransportState"_s);
}

QCoro::Task<QString> rendererCurrentUri(QNetworkAccessManager* client, TvReceiver receiver)
{
    const QString answer = co_await askRenderer(client, *receiver.avTransportControlUrl,
        DlnaCastController::avTransportServiceType, u"GetMediaInfo"_s,
        u"<InstanceID>0</InstanceID>"_s);
    co_return elementText(answer, u"CurrentURI"_s);
}

QString elementText(const QString& xml, const QString& name)
{
    // `<CurrentTransportState>PLAYING</CurrentTransportState>` gives `PLAYING`. An opening tag
    // with a prefix or attributes, or an element with children, does not match and gives an empty
    // string. `name` enters the pattern unescaped.
    const QRegularExpression pattern(u"<"_s + name + u">([^<]*)</"_s + name + u'>');
    return pattern.match(xml).captured(1);
}

} // namespace lumivane::test
