#pragma once

#include "core/network/http_connection.h"

#include <QHostAddress>
#include <QTcpServer>

namespace lumivane {

// The listening socket of the HTTP server: accepts connections, runs each as an
// HttpConnection with the same handler, and refuses politely (503, then close) beyond
// maxConnections open at once.
class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int defaultMaxConnections = 512;

    explicit HttpListener(HttpConnection::Options options, QObject* parent = nullptr);
    ~HttpListener() override;

    void setMaxConnections(int count) { _maxConnections = count; }
    int openConnectionCount() const { return _connectionCount; }
    // Stops listening and cuts every open connection at once.
    void closeAll();

Q_SIGNALS:
    void clientInterrupted(const QString& path);
    void responseFailed(const QString& uri, const QString& reason);
    void peakQueuedBytesChanged(qint64 bytes);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void _refuse(qintptr socketDescriptor);

    HttpConnection::Options _options;
    int _maxConnections = defaultMaxConnections;
    int _connectionCount = 0;
};

} // namespace lumivane
