/*
 * Awaits the given task inside a wrapper coroutine that turns an escaping exception into one
 * warning.
 */
#include "core/utils/detached_task.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace lumivane {

QCoro::Task<> runDetachedTask(QCoro::Task<> task, QString what, const Logger& logger)
{
    QString reason;
    try {
        co_await std::move(task);
        co_return;
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
        reason = u"erreur inconnue"_s;
    }
    // The two-argument arg fills both places in one pass, so a "%2" inside `what` stays literal.
    logger.warning(u"%1 : échec (%2)"_s.arg(what, reason));
}

} // namespace lumivane
