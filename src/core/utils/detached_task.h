#pragma once

#include "core/utils/logger.h"

#include <QCoroTask>
#include <QString>

namespace lumivane {

// Runs a task that nobody waits for; a failure is logged on `logger` (as "<what> : échec
// (<reason>)") instead of vanishing with the task.
QCoro::Task<> runDetachedTask(QCoro::Task<> task, QString what, const Logger& logger);

} // namespace lumivane
