/*
 * Both coroutines complete on the spot, so awaiting either one never suspends the caller.
 */
#include "core/lifecycle/mobile_background_service.h"

namespace lumivane {

QCoro::Task<> MobileBackgroundService::start(QString notificationText)
{
    Q_UNUSED(notificationText);
    co_return;
}

QCoro::Task<> MobileBackgroundService::stop()
{
    co_return;
}

} // namespace lumivane
