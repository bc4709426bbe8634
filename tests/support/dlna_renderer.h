#pragma once

#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QProcess>
#include <QString>

class QNetworkAccessManager;

namespace lumivane::test {

class NetworkNamespacePair;

// A real gmediarender started in one side of a namespace pair, playing in real time into
// fakesinks. Returns nothing (with the renderer's last output in *error) when it did not get
// ready within 20 s. The process belongs to the pair; its log is the process's output.
QProcess* startGmediarender(
    NetworkNamespacePair& network, int side, const QString& name, int port, QString* error);

// The receiver record discovery would make for that renderer (gmediarender's control URLs).
TvReceiver gmediarenderReceiver(const QString& name, const QString& host, int port);

// Sends one SOAP action straight to the renderer, bypassing the controllers, so that checks do
// not trust the code under test; returns the answer's text (empty on failure).
QCoro::Task<QString> askRenderer(QNetworkAccessManager* client, QString controlUrl,
    QString serviceType, QString action, QString arguments);

// The renderer's CurrentTransportState ("PLAYING", "STOPPED"...), or empty.
QCoro::Task<QString> rendererTransportState(QNetworkAccessManager* client, TvReceiver receiver);
// The URI the renderer was told to play (GetMediaInfo CurrentURI), or empty.
QCoro::Task<QString> rendererCurrentUri(QNetworkAccessManager* client, TvReceiver receiver);

// The text of the first <name> element of an XML answer (entities left as they are).
QString elementText(const QString& xml, const QString& name);

} // namespace lumivane::test
