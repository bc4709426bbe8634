#include "app/cli/serve_command.h"

#include "app/cli/cli_app.h"
#include "app/cli/cli_media_file.h"
#include "app/cli/hls_serve.h"
#include "core/registry/service_registry.h"
#include "core/utils/termination_signal.h"
#include "domain/cast_exception.h"
#include "features/media_server/application/server_providers.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// One output line: what is served, a tab, where. The label is a file name, so it is made
// printable; scripts take the last column.
QString servedLine(const QString& label, const QString& url)
{
    return cliPrintable(label) + u'\t' + url;
}

// Registers the media files and returns their lines, in the order given.
QStringList publishMediaFiles(const ServeOptions& options, LocalHttpServer& server)
{
    QStringList lines;
    for (const QString& file : options.mediaFiles) {
        const QFileInfo info(file);
        const QString path = info.absoluteFilePath();
        const auto served = server.registerMediaFile(serveMediaId(path), path);
        lines << servedLine(info.fileName(), served ? served->url : QString());
    }
    return lines;
}
} // namespace

QString serveMediaId(const QString& filePath)
{
    const QByteArray digest = QCryptographicHash::hash(
        QFileInfo(filePath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex().left(8));
}

ServeArguments serveOptions(const CliArguments& arguments)
{
    ServeOptions options;
    options.port = quint16(arguments.integer("--port"));
    options.hlsFile = arguments.value("--hls");
    options.mediaFiles = arguments.operands;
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
        cliPrintError(u"lumivane-cli serve: "_s + parsed.error);
        if (parsed.exitCode == 2)
            cliPrintError(u"Try 'lumivane-cli serve --help'."_s);
        co_return parsed.exitCode;
    }
    const ServeOptions options = *parsed.options;

    // Installed before the server starts, so a signal during start-up is not lost.
    TerminationSignal termination;
    bool terminated = false;
    QObject::connect(&termination, &TerminationSignal::received, &termination,
        [&terminated] { terminated = true; });

    const quint16 port = options.port;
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
            cliPrintError(u"lumivane-cli serve: "_s + *hlsError);
            co_await stopServeHlsSession(registry);
            co_await server.stop();
            co_return 1;
        }
    }
    cliPrint(servedLine(u"health"_s, *status.baseUrl() + u"/health"_s));

    if (!terminated)
        co_await qCoro(&termination, &TerminationSignal::received);
    co_await stopServeHlsSession(registry);
    // The application's own exit order: temporary files first, then the server.
    co_await registry->read(tempStorageManagerProvider).purgeAll();
    co_await server.stop();
    co_return 0;
}

} // namespace lumivane
