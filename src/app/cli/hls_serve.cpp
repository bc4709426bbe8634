/*
 * Starts and stops an HLS session for one local file. Starting goes from probing the file through
 * encoder detection to a streaming plan, which the pipeline manager turns into a served URL. Both
 * functions reach the same manager through the registry, which must outlive the coroutines.
 */
#include "app/cli/hls_serve.h"

#include "app/cli/cli_media_file.h"
#include "app/cli/cli_media_item.h"
#include "core/registry/service_registry.h"
#include "core/utils/logger.h"
#include "domain/cast_protocol_type.h"
#include "domain/media_item.h"
#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "CliServe" };
} // namespace

// The path is taken by value because the coroutine still uses it after its first suspension, when
// a caller's temporary could be gone.
QCoro::Task<QString> startServeHlsSession(QString filePath, ServiceRegistry* registry)
{
    // The same checks and messages as `probe`, through the backend the manager uses.
    const ProbeResult probe = co_await cliProbeMediaFile(filePath, registry);
    HlsPipelineManager& manager = registry->read(hlsPipelineManagerProvider);
    const QFileInfo file(filePath);
    const HwAccelerator encoder = co_await manager.detectHwAccelerator();
    const StreamingPlan plan = StreamingModeDecider::decide(
        cliMediaItem(file, probe), CastProtocolType::googleCast, encoder);
    logger.info(u"Plan %1 : %2"_s.arg(streamingPlanModeLabel(plan.mode), plan.reason));
    const ServedResource served = co_await manager.startHlsSession(file.absoluteFilePath(), plan);
    co_return served.url;
}

QCoro::Task<> stopServeHlsSession(ServiceRegistry* registry)
{
    // Checked before reading, so that stopping does nothing when the registry holds no manager.
    if (registry->contains(hlsPipelineManagerProvider))
        co_await registry->read(hlsPipelineManagerProvider).stopAndPurge();
}

} // namespace lumivane
