#pragma once

#include <QCoroTask>
#include <QString>

namespace lumivane {

// Keeps the application and its local server running while the user leaves it during a cast.
// Mobile systems need a foreground task with a visible notification for that; a desktop
// process keeps running anyway, so on desktop systems (this build) both operations do nothing.
class MobileBackgroundService
{
public:
    // Whether this build runs on a system that needs a foreground task.
    static constexpr bool needsForegroundTask() { return false; }

    // Starts (or keeps) the foreground task showing `notificationText`.
    QCoro::Task<> start(QString notificationText);
    // Stops the foreground task and removes its notification.
    QCoro::Task<> stop();
};

} // namespace lumivane
