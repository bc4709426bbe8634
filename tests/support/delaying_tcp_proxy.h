#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <chrono>

namespace lumivane::test {

// A TCP proxy on loopback that holds every chunk, in both directions, for `delay` before
// passing it on, in order: a slow network in front of a real peer (a TLS handshake through
// it takes several round trips of that delay), for the races a slow television opens.
class DelayingTcpProxy : public QObject
{
public:
    DelayingTcpProxy(QHostAddress target, quint16 targetPort, std::chrono::milliseconds delay,
        QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return _server.serverPort(); }
    // Connections accepted so far.
    int connectionCount() const { return _connections; }

private:
    void _onConnection();

    QTcpServer _server;
    QHostAddress _target;
    quint16 _targetPort;
    std::chrono::milliseconds _delay;
    int _connections = 0;
};

} // namespace lumivane::test
