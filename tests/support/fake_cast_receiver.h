#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivane::test {

// Drives the fake Cast v2 receiver (tests/peers/fake_cast_receiver.cpp, a separate process):
// makes its TLS certificate with `openssl req`, starts it, and collects the JSON lines it
// prints, so that a test can check what the receiver got and in which order.
class FakeCastReceiver : public QObject
{
public:
    struct Event
    {
        QString event;
        int connection = 0;
        QString source;
        QString destination;
        QString ns;
        // The payload text exactly as it travelled, and the same parsed.
        QString payload;
        QJsonObject json;
        QString type() const { return json.value(QStringLiteral("type")).toString(); }
        int requestId() const { return json.value(QStringLiteral("requestId")).toInt(-1); }
    };

    // Starts a process and returns it (not owned by the caller of start); by default a plain
    // child process, or for instance NetworkNamespacePair::startProcess. Either way the
    // process is killed when the receiver goes.
    using Launcher = std::function<QProcess*(const QString& program, const QStringList& arguments)>;

    FakeCastReceiver();
    ~FakeCastReceiver() override;

    static QString programPath();

    // Starts the receiver on address:port (0: any free port) with the scenario flags and the
    // optional media script; waits until it listens. False with the reason on failure.
    bool start(const QStringList& flags, QString* error,
        const std::optional<QJsonArray>& mediaScript = std::nullopt,
        const QString& address = QStringLiteral("127.0.0.1"), quint16 port = 0,
        const Launcher& launcher = {});

    quint16 port() const { return _port; }
    const QList<Event>& events() const { return _events; }
    // The messages the receiver got, heartbeats left out unless asked for.
    QList<Event> received(bool withHeartbeats = false) const;
    int count(const QString& event) const;
    // Runs the event loop until `condition` holds or `timeout` runs out.
    bool waitFor(const std::function<bool()>& condition,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything the process printed, for failure messages.
    QString transcript() const { return _transcript; }

private:
    void _readOutput();

    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _ownedProcess;
    QPointer<QProcess> _process;
    QByteArray _pending;
    QString _transcript;
    QList<Event> _events;
    quint16 _port = 0;
};

} // namespace lumivane::test
