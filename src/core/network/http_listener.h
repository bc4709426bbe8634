#pragma once

#include "core/network/http_connection.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>

#include <chrono>
#include <optional>

namespace lumivane {

// The listening socket of the HTTP server: accepts connections, runs each as an
// HttpConnection with the same handler, and refuses politely (503, then close) beyond
// maxConnections open at once, or beyond maxConnectionsPerAddress from one client address,
// so that one host cannot hold every slot.
//
// A connection whose client stopped reading (a television paused on a film) keeps its slot
// for as long as nobody needs it: only when a newcomer finds its address over its share, or
// the server full, is the longest-stalled connection (of that address, or of any) closed to
// make room, provided it has made no progress for at least the stall threshold.
class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int defaultMaxConnections = 512;
    // Well above what a television opens (a few for a file, one per segment for HLS).
    static constexpr int defaultMaxConnectionsPerAddress = 32;
    static constexpr std::chrono::milliseconds defaultStallThreshold { 15000 };

    explicit HttpListener(HttpConnection::Options options, QObject* parent = nullptr);
    ~HttpListener() override;

    void setMaxConnections(int count) { _maxConnections = count; }
    void setMaxConnectionsPerAddress(int count) { _maxPerAddress = count; }
    void setStallThreshold(std::chrono::milliseconds threshold) { _stallThreshold = threshold; }
    int openConnectionCount() const { return _connectionCount; }
    int openConnectionCount(const QHostAddress& address) const;
    // Stops listening and cuts every open connection at once.
    void closeAll();

Q_SIGNALS:
    void clientInterrupted(const QString& path);
    void responseFailed(const QString& uri, const QString& reason);
    void peakQueuedBytesChanged(qint64 bytes);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void _refuse(QTcpSocket* socket);
    // Closes the connection stalled longest (at least the threshold), among those of
    // `address` when given; false when none qualifies.
    bool _closeLongestStalled(const std::optional<QString>& address);
    static QString _addressKey(const QHostAddress& address);

    HttpConnection::Options _options;
    int _maxConnections = defaultMaxConnections;
    int _maxPerAddress = defaultMaxConnectionsPerAddress;
    std::chrono::milliseconds _stallThreshold = defaultStallThreshold;
    int _connectionCount = 0;
    QHash<QString, QList<QPointer<HttpConnection>>> _byAddress;
};

} // namespace lumivane
