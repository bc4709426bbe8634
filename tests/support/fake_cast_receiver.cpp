/*
 * Runs the fake receiver as a child process and turns its standard output into a list of events
 * that tests can query. start() creates a certificate and key with the openssl command, hands
 * their paths to the program, then pumps the event loop until a "listening" line has set the port.
 * Later output is likewise parsed while an event loop runs, so new events show up during
 * waitFor(), not between two plain statements of a test. Standard error goes into the transcript
 * alone.
 */
#include "support/fake_cast_receiver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::StringLiterals;

namespace lumivane::test {

namespace {
const QString heartbeatNamespace = u"urn:x-cast:com.google.cast.tp.heartbeat"_s;
}

FakeCastReceiver::FakeCastReceiver() = default;

FakeCastReceiver::~FakeCastReceiver()
{
    if (_process) {
        // Cut the output handlers first, since waiting for the end can still deliver output
        // signals to an object being torn down.
        QObject::disconnect(_process, nullptr, this, nullptr);
        // Also a process the launcher owns: the receiver goes with the test that started it,
        // and its port is free for the next one.
        _process->kill();
        _process->waitForFinished(3000);
    }
}

QString FakeCastReceiver::programPath()
{
    return QStringLiteral(LUMIVANE_FAKE_CAST_RECEIVER_PATH);
}

bool FakeCastReceiver::start(const QStringList& flags, QString* error,
    const std::optional<QJsonArray>& mediaScript, const QString& address, quint16 port,
    const Launcher& launcher)
{
    if (!_dir.isValid()) {
        *error = u"répertoire temporaire indisponible"_s;
        return false;
    }
    const QString certPath = _dir.filePath(u"cert.pem"_s);
    const QString keyPath = _dir.filePath(u"key.pem"_s);
    QProcess openssl;
    // With merged channels, readAll() below also returns what openssl wrote to standard error.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStandardPaths::findExecutable(u"openssl"_s),
        { u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
            u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-keyout"_s, keyPath, u"-out"_s,
            certPath, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=fake-cast-receiver"_s });
    if (!openssl.waitForFinished(15000) || openssl.exitCode() != 0) {
        *error = u"openssl req a échoué : "_s + QString::fromUtf8(openssl.readAll());
        return false;
    }

    // The flags travel as one comma-joined argument: "a" and "b" become "a,b".
    QStringList arguments { u"--cert"_s, certPath, u"--key"_s, keyPath, u"--address"_s, address,
        u"--port"_s, QString::number(port), u"--scenario"_s, flags.join(u',') };
    if (mediaScript) {
        const QString scriptPath = _dir.filePath(u"media-script.json"_s);
        // The file object closes at the end of this block, so the script is fully on disk before
        // the process starts.
        QFile file(scriptPath);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QJsonDocument(*mediaScript).toJson()) < 0) {
            *error = u"script média non écrit"_s;
            return false;
        }
        arguments << u"--media-script"_s << scriptPath;
    }

    if (launcher) {
        _process = launcher(programPath(), arguments);
    } else {
        _ownedProcess = std::make_unique<QProcess>();
        _process = _ownedProcess.get();
        _process->start(programPath(), arguments);
    }
    if (!_process) {
        *error = u"récepteur Cast factice non démarré"_s;
        return false;
    }
    // Connecting after start() is early enough for the owned process, whose output is reported
    // once the event loop runs.
    QObject::connect(_process, &QProcess::readyReadStandardOutput, this, [this] { _readOutput(); });
    QObject::connect(_process, &QProcess::readyReadStandardError, this,
        [this] { _transcript += QString::fromUtf8(_process->readAllStandardError()); });
    const bool listening = waitFor([this] { return _port != 0; }, std::chrono::seconds(10));
    if (!listening) {
        *error = u"le récepteur Cast factice n'écoute pas : "_s + _transcript;
        return false;
    }
    return true;
}

void FakeCastReceiver::_readOutput()
{
    if (!_process)
        return;
    // Output arrives in arbitrary pieces. After one whole line and the start of a second, the loop
    // handles the first and leaves the rest in _pending for the next call.
    _pending += _process->readAllStandardOutput();
    qsizetype newline;
    while ((newline = _pending.indexOf('\n')) >= 0) {
        const QByteArray line = _pending.left(newline);
        _pending.remove(0, newline + 1);
        _transcript += QString::fromUtf8(line) + u'\n';
        // A line that is not a JSON object parses to an empty one: it stays in the transcript but
        // makes no event.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        Event event;
        event.event = object.value(u"event"_s).toString();
        event.connection = object.value(u"connection"_s).toInt();
        event.source = object.value(u"source"_s).toString();
        event.destination = object.value(u"destination"_s).toString();
        event.ns = object.value(u"namespace"_s).toString();
        event.payload = object.value(u"payload"_s).toString();
        // The payload is itself JSON inside a string, hence the second parse. If it is not an
        // object, type() is empty and requestId() is -1.
        event.json = QJsonDocument::fromJson(event.payload.toUtf8()).object();
        // A non-zero port is what ends the wait in start().
        if (event.event == u"listening")
            _port = static_cast<quint16>(object.value(u"port"_s).toInt());
        _events.append(event);
    }
}

QList<FakeCastReceiver::Event> FakeCastReceiver::received(bool withHeartbeats) const
{
    QList<Event> result;
    for (const Event& event : _events) {
        if (event.event == u"received" && (withHeartbeats || event.ns != heartbeatNamespace))
            result.append(event);
    }
    return result;
}

int FakeCastReceiver::count(const QString& event) const
{
    return static_cast<int>(std::count_if(
        _events.begin(), _events.end(), [&event](const Event& e) { return e.event == event; }));
}

bool FakeCastReceiver::waitFor(
    const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns at once when nothing is pending; the short sleep keeps this loop
        // from spinning.
        QThread::msleep(2);
    }
    return true;
}

} // namespace lumivane::test
