/*
 * Each run method throws the same StateError from inside a coroutine, so the caller meets it on
 * awaiting the task. The version query and cancel finish normally, without a value.
 */
#include "features/streaming_engine/data/in_process_media_toolkit.h"

#include "core/utils/transport_errors.h"

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
StateError unavailable()
{
    return StateError(u"Aucun moteur multimédia intégré dans cette version"_s);
}
} // namespace

QCoro::Task<std::optional<QString>> UnavailableMediaToolkit::ffmpegVersion()
{
    co_return std::nullopt;
}

QCoro::Task<MediaToolkitSession> UnavailableMediaToolkit::runFfmpeg(QStringList)
{
    throw unavailable();
    // Never reached, but a co_return is what makes this function a coroutine.
    co_return MediaToolkitSession {};
}

QCoro::Task<MediaToolkitSession> UnavailableMediaToolkit::runFfprobe(QStringList)
{
    throw unavailable();
    co_return MediaToolkitSession {};
}

QCoro::Task<qint64> UnavailableMediaToolkit::startFfmpeg(
    QStringList, CompletionCallback, LogCallback)
{
    throw unavailable();
    co_return 0;
}

QCoro::Task<> UnavailableMediaToolkit::cancel(qint64)
{
    co_return;
}

} // namespace lumivane
