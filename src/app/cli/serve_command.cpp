#include "app/cli/serve_command.h"

#include "app/cli/cli_app.h"
#include "app/cli/hls_serve.h"
#include "core/network/server_providers.h"
#include "core/registry/service_registry.h"
#include "core/utils/termination_signal.h"
#include "features/cast_protocols/domain/cast_exception.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const QString usage = u"Usage : lumivane-cli serve [--port N] [--hls FICHIER] FICHIER...\n"
                      "  Sert chaque fichier sur le réseau local et affiche son URL, puis l'URL "
                      "de /health.\n"
                      "  --port N   port préféré (8089 par défaut ; 0 = un port libre) ; s'il est "
                      "pris, un port libre est choisi\n"
                      "  --hls FICHIER   sert aussi ce fichier en session HLS (plan pour un "
                      "récepteur Cast avec l'encodeur détecté) et affiche l'URL de sa playlist\n"
                      "  L'identifiant de chaque fichier est fait des 8 premiers caractères "
                      "hexadécimaux du SHA-1 de son chemin absolu : une même URL d'une exécution "
                      "à l'autre.\n"
                      "  S'arrête proprement sur SIGINT ou SIGTERM."_s;

// Registers the media files and returns their URLs, in the order given.
QStringList publishMediaFiles(const ServeOptions& options, LocalHttpServer& server)
{
    QStringList urls;
    for (const QString& file : options.mediaFiles) {
        const QString path = QFileInfo(file).absoluteFilePath();
        urls << server.registerMediaFile(serveMediaId(path), path).value_or(QString());
    }
    return urls;
}
} // namespace

QString serveMediaId(const QString& filePath)
{
    const QByteArray digest = QCryptographicHash::hash(
        QFileInfo(filePath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex().left(8));
}

ServeArguments parseServeArguments(const QStringList& arguments)
{
    ServeOptions options;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && (argument == u"--help" || argument == u"-h"))
            return { std::nullopt, usage, true };
        if (!optionsEnded && argument == u"--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == u"--port") {
            if (i + 1 >= arguments.size())
                return { std::nullopt, u"--port attend un numéro de port"_s };
            bool ok = false;
            const uint port = arguments[++i].toUInt(&ok, 10);
            if (!ok || port > 65535)
                return { std::nullopt, u"Port invalide : "_s + arguments[i] };
            options.port = quint16(port);
        } else if (!optionsEnded && argument == u"--hls") {
            if (i + 1 >= arguments.size())
                return { std::nullopt, u"--hls attend un fichier"_s };
            if (options.hlsFile)
                return { std::nullopt, u"Une seule session HLS à la fois (--hls)"_s };
            const QFileInfo info(arguments[++i]);
            if (!info.isFile() || !info.isReadable())
                return { std::nullopt, u"Pas un fichier lisible : "_s + arguments[i] };
            options.hlsFile = arguments[i];
        } else if (!optionsEnded && argument.startsWith(u"--")) {
            return { std::nullopt, u"Option inconnue : "_s + argument + u'\n' + usage };
        } else {
            const QFileInfo info(argument);
            if (!info.exists())
                return { std::nullopt, u"Fichier introuvable : "_s + argument };
            if (!info.isFile() || !info.isReadable())
                return { std::nullopt, u"Pas un fichier lisible : "_s + argument };
            options.mediaFiles << argument;
        }
    }
    if (options.mediaFiles.isEmpty() && !options.hlsFile)
        return { std::nullopt, u"Aucun fichier à servir\n"_s + usage };
    return { options, {} };
}

QCoro::Task<int> serveCommand(QStringList arguments, ServiceRegistry* registry)
{
    const ServeArguments parsed = parseServeArguments(arguments);
    if (parsed.helpRequested) {
        cliPrint(parsed.error);
        co_return 0;
    }
    if (!parsed.options) {
        cliPrintError(parsed.error);
        co_return 2;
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
        cliPrintError(u"Le serveur n'a pas pu démarrer : "_s + status.error.value_or(QString()));
        co_return 1;
    }

    for (const QString& url : publishMediaFiles(options, server))
        cliPrint(url);
    if (options.hlsFile) {
        std::optional<QString> hlsError;
        try {
            cliPrint(co_await startServeHlsSession(*options.hlsFile, registry));
        } catch (const CastException& error) {
            // The reason alone: the exception's own text is a diagnostic.
            hlsError = error.message();
        } catch (const std::exception& error) {
            hlsError = QString::fromUtf8(error.what());
        }
        if (hlsError) {
            cliPrintError(u"Session HLS impossible : "_s + *hlsError);
            co_await server.stop();
            co_return 1;
        }
    }
    cliPrint(*status.baseUrl() + u"/health");

    if (!terminated)
        co_await qCoro(&termination, &TerminationSignal::received);
    co_await stopServeHlsSession(registry);
    // The application's own exit order: temporary files first, then the server.
    co_await registry->read(tempStorageManagerProvider).purgeAll();
    co_await server.stop();
    co_return 0;
}

} // namespace lumivane
