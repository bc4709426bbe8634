#include "core/lifecycle/single_instance.h"

#include "core/utils/logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "SingleInstance" };
constexpr char acknowledgement = 0x06;

// `path` as a folder of this user's that nobody else can enter: made 0700 when missing,
// narrowed when wider; false when the name is another user's, a link or a file.
bool isPrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()
        && ((info.st_mode & 0077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ours;
}

bool sendTo(const QString& name, const QByteArray& payload, int timeoutMs)
{
    if (name.isEmpty())
        return false;
    // Only a socket of this user is our first instance: in a shared temporary folder another
    // user could have put one there to receive our files.
    const QFileInfo socketFile(name);
    if (!socketFile.exists() || socketFile.ownerId() != ::getuid())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    frame += payload;
    socket.write(frame);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesAvailable() < 1) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            return false;
    }
    return socket.read(1) == QByteArray(1, acknowledgement);
}
} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName()
{
    const QString name = u"net.orvelk.lumivane.single_instance."_s + QString::number(::getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name);
    // No runtime folder: a folder of our own under the shared temporary folder, where no
    // other user can put a socket first (to receive our files, or to keep us from listening).
    // The names are tried in a fixed order, so that both launches find the same one even
    // when another user took the first.
    const QString base
        = QDir(QDir::tempPath()).filePath(u"lumivane-"_s + QString::number(::geteuid()));
    for (int attempt = 0; attempt < privateFolderAttempts; ++attempt) {
        const QString folder = attempt == 0 ? base : base + u'-' + QString::number(attempt + 1);
        if (isPrivateFolder(folder))
            return QDir(folder).filePath(name);
    }
    logger.warning(
        u"Aucun dossier privé disponible sous %1 pour l'instance unique"_s.arg(QDir::tempPath()));
    return QString();
}

QStringList SingleInstance::withAbsolutePaths(const QStringList& arguments)
{
    QStringList result;
    for (const QString& argument : arguments) {
        const bool keep = argument.isEmpty() || argument.startsWith(u'-')
            || argument.toLower().startsWith(u"file://"_s) || QDir::isAbsolutePath(argument);
        result.append(
            keep ? argument : QDir::cleanPath(QDir::current().absoluteFilePath(argument)));
    }
    return result;
}

QByteArray SingleInstance::forwardPayload(const QStringList& arguments)
{
    return withAbsolutePaths(arguments).join(u'\n').toUtf8();
}

QStringList SingleInstance::forwardedLines(const QByteArray& payload)
{
    QStringList lines;
    for (QString line : QString::fromUtf8(payload).split(u'\n')) {
        while (line.endsWith(u'\r') || line.endsWith(QChar(0)))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'-'))
            continue;
        lines.append(line);
    }
    return lines;
}

bool SingleInstance::forwardToRunningInstance(const QStringList& arguments, int answerTimeoutMs)
{
    const QString name = serverName();
    const QByteArray payload = forwardPayload(arguments);
    if (sendTo(name, payload, answerTimeoutMs))
        return true;
    // The first launch of a session: no socket, nobody to wait for.
    if (name.isEmpty() || !QFileInfo::exists(name))
        return false;
    QThread::msleep(retryDelayMs);
    return sendTo(name, payload, answerTimeoutMs);
}

SingleInstance::ListenResult SingleInstance::listen()
{
    const QString name = serverName();
    if (name.isEmpty())
        return ListenResult::failed;
    // Two launches at about the same moment: the other one may have started listening after
    // this one found nobody. Listening would take the name over (Qt replaces the socket file),
    // so ask first whether someone answers on it.
    if (QFileInfo(name).ownerId() == ::getuid()) {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(defaultAnswerTimeoutMs))
            return ListenResult::alreadyRunning;
    }
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(name)) {
        // Left behind by an instance that did not end in order: nobody answered on it.
        QLocalServer::removeServer(name);
        if (!_server->listen(name)) {
            logger.warning(
                u"Instance unique impossible (%1) : %2"_s.arg(name, _server->errorString()));
            _server.reset();
            return ListenResult::failed;
        }
    }
    connect(_server.get(), &QLocalServer::newConnection, this, &SingleInstance::_onNewConnection);
    return ListenResult::listening;
}

void SingleInstance::_onNewConnection()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < 4)
                return;
            const QByteArray header = socket->peek(4);
            const quint32 length = qFromBigEndian<quint32>(header.constData());
            if (length > maxPayloadBytes) {
                logger.warning(u"Transfert d'arguments trop long ignoré"_s);
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < 4 + qint64(length))
                return;
            socket->read(4);
            const QByteArray payload = socket->read(length);
            socket->write(QByteArray(1, acknowledgement));
            socket->flush();
            Q_EMIT activated(forwardedLines(payload));
        });
    }
}

} // namespace lumivane
