/*
 * Publishes files over the local HTTP server until a termination signal arrives, then stops in
 * order. The arguments are checked first, then the signal handler is installed, the server is
 * started through the registry, the media files are registered, and the optional HLS session is
 * started on the running server. Each published resource gives one line on the output, with its
 * URL after a tab. Media URLs contain an id derived from the file's path and a per-user key kept
 * on disk, which is what keeps them stable between runs; when that key cannot be stored or
 * accepted, a random one serves for the current run.
 */
#include "app/cli/serve_command.h"

#include "app/cli/cli_app.h"
#include "app/cli/cli_media_file.h"
#include "app/cli/hls_serve.h"
#include "core/registry/service_registry.h"
#include "core/utils/termination_signal.h"
#include "domain/cast_exception.h"
#include "features/media_server/application/server_providers.h"

#include "core/utils/logger.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "ServeCommand" };
// Both the length generated and the one length readServeKey accepts; changing it makes existing
// key files be refused as the wrong size.
constexpr qsizetype serveKeyBytes = 32;

// One output line: what is served, a tab, where. The label is a file name, so it is made
// printable; scripts take the last column.
QString servedLine(const QString& label, const QString& url)
{
    return cliPrintable(label) + u'\t' + url;
}

// Registers the media files and returns their lines, in the order given.
QStringList publishMediaFiles(const ServeOptions& options, LocalHttpServer& server)
{
    // Fetched once for the whole list, because serveKey can return a different random key at each
    // call when none can be kept on disk.
    const QByteArray key = serveKey();
    QStringList lines;
    for (const QString& file : options.mediaFiles) {
        const QFileInfo info(file);
        const QString path = info.absoluteFilePath();
        // A file that the server does not register still gets its line, with nothing after the
        // tab, so the lines keep matching the operands.
        const auto served = server.registerMediaFile(serveMediaId(path, key), path);
        lines << servedLine(info.fileName(), served ? served->url : QString());
    }
    return lines;
}
} // namespace

QString serveMediaId(const QString& filePath, const QByteArray& key)
{
    // The digest is 32 bytes, so 64 hexadecimal digits; keeping 32 of them leaves 128 bits. The
    // path is made absolute but links are not resolved, so a file reached through a link has
    // another id than the file itself.
    const QByteArray digest = QMessageAuthenticationCode::hash(
        QFileInfo(filePath).absoluteFilePath().toUtf8(), key, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

namespace {
// The key in `path` when it is a regular file of this user's holding exactly the key's bytes
// (its rights narrowed to 0600 when wider); nothing otherwise, with the reason.
std::optional<QByteArray> readServeKey(const QByteArray& path, QString* problem)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started by this process.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *problem = QString::fromLocal8Bit(::strerror(errno));
        return std::nullopt;
    }
    struct stat info = {};
    // One byte longer than a key, so that an oversized file shows: a file of 33 bytes or more
    // fills the buffer and gives 33, which is not 32.
    QByteArray key(serveKeyBytes + 1, '\0');
    qsizetype got = 0;
    std::optional<QByteArray> result;
    // The checks are made on the open descriptor, not on the path, so they apply to the very file
    // that is read below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        *problem = u"not a file of this user's"_s;
    } else {
        // The mask picks out the group and other rights: 0644 & 0077 is 0044, so the file is
        // narrowed, while 0600 gives 0 and is left alone.
        if ((info.st_mode & 0077) != 0)
            ::fchmod(fd, 0600);
        // read may return fewer bytes than asked, so it is repeated until the buffer is full, the
        // file ends or an error occurs.
        while (got < key.size()) {
            const ssize_t n = ::read(fd, key.data() + got, size_t(key.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        if (got == serveKeyBytes)
            result = key.left(serveKeyBytes);
        else
            *problem = u"wrong size"_s;
    }
    ::close(fd);
    return result;
}
} // namespace

QByteArray serveKey(const QString& directory)
{
    // Made before anything can fail, so that each fallback below has a key to return.
    QByteArray fresh(serveKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(fresh.begin(), fresh.end());
    const QString folder = directory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : directory;
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        logger.warning(u"Dossier de données introuvable : clé de service valable pour cette "
                       u"exécution seulement"_s);
        return fresh;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(u"serve.key"_s));
    QString problem;
    // The usual road after the first run: the stored key is accepted and the fresh one is dropped.
    if (std::optional<QByteArray> key = readServeKey(path, &problem))
        return *key;
    // Something is there but was refused, and it is left untouched. exists() follows links and
    // says no for a dangling one, hence the separate isSymLink() test.
    if (QFileInfo::exists(QFile::decodeName(path))
        || QFileInfo(QFile::decodeName(path)).isSymLink()) {
        logger.warning(u"Clé de service %1 refusée (%2) : clé valable pour cette exécution "
                       u"seulement"_s.arg(QFile::decodeName(path), problem));
        return fresh;
    }
    // Written whole under a private name, then linked into place: a second serve starting at
    // the same moment either finds the finished key or gives up its own for it.
    QByteArray staging = path + ".XXXXXX";
    // mkstemp replaces the six X in the buffer with the name it chose, so staging holds the real
    // name for the link and unlink below.
    const int fd = ::mkstemp(staging.data());
    if (fd < 0) {
        logger.warning(u"Clé de service impossible à créer dans %1 : %2"_s.arg(
            folder, QString::fromLocal8Bit(::strerror(errno))));
        return fresh;
    }
    // The content must be complete and flushed before it gets its final name; a short write counts
    // as a failure and nothing is linked.
    const bool written = ::fchmod(fd, 0600) == 0
        && ::write(fd, fresh.constData(), size_t(fresh.size())) == fresh.size() && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when the target exists, where rename would replace it. If two runs race, the
    // first link wins and the other run reads the winner's key below, so both use the same one.
    const bool linked = written && ::link(staging.constData(), path.constData()) == 0;
    ::unlink(staging.constData());
    if (linked)
        return fresh;
    if (std::optional<QByteArray> key = readServeKey(path, &problem))
        return *key;
    logger.warning(u"Clé de service impossible à créer dans %1"_s.arg(folder));
    return fresh;
}

ServeArguments serveOptions(const CliArguments& arguments)
{
    ServeOptions options;
    options.port = quint16(arguments.integer("--port"));
    options.hlsFile = arguments.value("--hls");
    options.mediaFiles = arguments.operands;
    // A usage error, tested before any file is looked at; exit code 2 is also what makes
    // serveCommand print the --help hint.
    if (options.mediaFiles.isEmpty() && !options.hlsFile)
        return { std::nullopt, u"nothing to serve: give a FILE or --hls FILE"_s, 2 };
    // Every file is checked before the server starts, with the messages of `probe`.
    for (const QString& file : options.mediaFiles) {
        if (const auto problem = cliFileProblem(file))
            return { std::nullopt, problem->message(), 1 };
    }
    if (options.hlsFile) {
        if (const auto problem = cliFileProblem(*options.hlsFile))
            return { std::nullopt, problem->message(), 1 };
    }
    return { options, {} };
}

QCoro::Task<int> serveCommand(CliArguments arguments, ServiceRegistry* registry)
{
    const ServeArguments parsed = serveOptions(arguments);
    if (!parsed.options) {
        cliPrintError(u"lumivane-cli serve: "_s + cliPrintable(parsed.error));
        if (parsed.exitCode == 2)
            cliPrintError(u"Try 'lumivane-cli serve --help'."_s);
        co_return parsed.exitCode;
    }
    const ServeOptions options = *parsed.options;

    // Installed before the server starts, so a signal during start-up is not lost.
    TerminationSignal termination;
    // 0 means that no signal has come yet; it is tested before the final wait and added to the
    // exit code.
    int terminatedBy = 0;
    QObject::connect(&termination, &TerminationSignal::received, &termination,
        [&terminatedBy](int signalNumber) { terminatedBy = signalNumber; });

    const quint16 port = options.port;
    // Set before the first read of the provider, which builds the server, so that it gets the
    // requested port. The dispose callback keeps a raw pointer because ownership leaves with the
    // return value.
    registry->overrideWith(localHttpServerProvider, [port](ServiceRegistry& r) {
        auto server = std::make_unique<LocalHttpServer>(&r.read(localIpResolverProvider), port);
        LocalHttpServer* raw = server.get();
        r.onDispose([raw] { raw->stop(); });
        return server;
    });
    LocalHttpServer& server = registry->read(localHttpServerProvider);
    const LocalServerStatus status = co_await registry->read(localServerStatusProvider).get();
    if (!status.isRunning) {
        cliPrintError(u"lumivane-cli serve: the server could not start: "_s
            + status.error.value_or(QString()));
        co_return 1;
    }

    for (const QString& line : publishMediaFiles(options, server))
        cliPrint(line);
    if (options.hlsFile) {
        // The message is carried out of the handlers because co_await is not allowed inside a
        // catch block and the clean-up below needs it. File problems keep their own wording; other
        // failures are prefixed with the file.
        std::optional<QString> hlsError;
        try {
            const QString playlist = co_await startServeHlsSession(*options.hlsFile, registry);
            cliPrint(servedLine(QFileInfo(*options.hlsFile).fileName() + u" (HLS)"_s, playlist));
        } catch (const CliFileException& error) {
            hlsError = error.error().message();
        } catch (const CastException& error) {
            hlsError = u"%1: the HLS session could not start: %2"_s.arg(
                *options.hlsFile, error.message());
        } catch (const std::exception& error) {
            hlsError = u"%1: the HLS session could not start: %2"_s.arg(
                *options.hlsFile, QString::fromUtf8(error.what()));
        }
        if (hlsError) {
            cliPrintError(u"lumivane-cli serve: "_s + cliPrintable(*hlsError));
            co_await stopServeHlsSession(registry);
            co_await server.stop();
            co_return 1;
        }
    }
    cliPrint(servedLine(u"health"_s, *status.baseUrl() + u"/health"_s));
    // Without a LAN address the server falls back to loopback: the URLs work on this
    // computer, a television cannot reach them.
    if (QHostAddress(status.host.value_or(QString())).isLoopback())
        cliPrintError(u"lumivane-cli serve: no network: the URLs above are loopback-only "
                      "(reachable from this computer, not from a television)"_s);

    // A signal received during start-up has already been recorded and would not be emitted again,
    // so waiting for it here would keep the command running.
    if (!terminatedBy)
        co_await qCoro(&termination, &TerminationSignal::received);
    co_await stopServeHlsSession(registry);
    // The application's own exit order: temporary files first, then the server.
    co_await registry->read(tempStorageManagerProvider).purgeAll();
    co_await server.stop();
    // The shell convention for an end by signal: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    co_return 128 + terminatedBy;
}

} // namespace lumivane
