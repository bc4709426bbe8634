/*
 * Checks that a path can be opened as a regular file, then has the media backend probe it. Each
 * failure becomes a CliFileError, which cliFileProblem returns and cliProbeMediaFile throws inside
 * a CliFileException.
 */
#include "app/cli/cli_media_file.h"

#include "core/registry/service_registry.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumivane {

QString CliFileError::message() const
{
    switch (kind) {
    case Kind::notFound:
        return path + u": no such file"_s;
    case Kind::notRegularFile:
        return path + u": not a regular file"_s;
    case Kind::permissionDenied:
        return path + u": permission denied"_s;
    case Kind::notMediaFile:
        return detail.isEmpty()
            ? path + u": not a readable media file"_s
            : u"%1: not a readable media file (ffprobe: %2)"_s.arg(path, detail);
    // The one message without the path, since the cause is not the file.
    case Kind::toolsMissing:
        return u"FFmpeg and FFprobe were not found on this computer"_s;
    }
    return path;
}

QString CliFileError::code() const
{
    switch (kind) {
    case Kind::notFound:
        return u"notFound"_s;
    case Kind::notRegularFile:
        return u"notRegularFile"_s;
    case Kind::permissionDenied:
        return u"permissionDenied"_s;
    case Kind::notMediaFile:
        return u"notMediaFile"_s;
    case Kind::toolsMissing:
        return u"toolsMissing"_s;
    }
    return {};
}

// The base class is initialized before _error, so message() reads the error before it is moved
// from.
CliFileException::CliFileException(CliFileError error)
    : std::runtime_error(error.message().toStdString())
    , _error(std::move(error))
{ }

std::optional<CliFileError> cliFileProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return CliFileError { CliFileError::Kind::notFound, path, {} };
    // Checked before opening: opening a FIFO would wait for a writer.
    if (!info.isFile())
        return CliFileError { CliFileError::Kind::notRegularFile, path, {} };
    QFile file(path);
    // isReadable() is tested first, so open() is not tried on a file known to be unreadable;
    // open() then catches what the permission bits do not show.
    if (!info.isReadable() || !file.open(QIODevice::ReadOnly)) {
        if (!info.isReadable() || file.error() == QFileDevice::PermissionsError)
            return CliFileError { CliFileError::Kind::permissionDenied, path, {} };
        return CliFileError { CliFileError::Kind::notMediaFile, path, file.errorString() };
    }
    return std::nullopt;
}

// `path` is taken by value so that the coroutine owns it across its awaits.
QCoro::Task<ProbeResult> cliProbeMediaFile(QString path, ServiceRegistry* registry)
{
    // Checked before the tools, so a mistyped name is reported as such even without FFmpeg.
    if (const auto problem = cliFileProblem(path))
        throw CliFileException(*problem);
    MediaBackend& backend = registry->read(mediaBackendProvider);
    const bool available = co_await backend.isAvailable();
    if (!available)
        throw CliFileException({ CliFileError::Kind::toolsMissing, path, {} });
    // The backend gets the absolute path; the errors keep the path as given.
    const std::optional<ProbeResult> probe
        = co_await backend.probe(QFileInfo(path).absoluteFilePath());
    if (!probe)
        throw CliFileException({ CliFileError::Kind::notMediaFile, path,
            backend.lastProbeError().value_or(QString()) });
    co_return *probe;
}

} // namespace lumivane
