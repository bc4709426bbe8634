/*
 * Carries named calls between two handlers in one process. Each direction first yields to the
 * event loop, then checks that the channel and the receiving handler are still there. A call to
 * the host passes back the answer or throws, while a call to the application ends here, with a
 * standard exception logged.
 */
#include "core/lifecycle/open_files_channel.h"

#include "core/utils/logger.h"

#include <QCoroTimer>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "OpenFilesChannel" };
}

MethodNotImplementedError::MethodNotImplementedError(const QString& method)
    : std::runtime_error("méthode non implémentée : " + method.toStdString())
{ }

QCoro::Task<QVariant> OpenFilesChannel::invokeHostMethod(QString method, QVariant argument)
{
    QPointer<OpenFilesChannel> guard(this);
    // A message channel answers later, never within the call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard || !_hostHandler)
        throw MethodNotImplementedError(method);
    // The copy keeps the callable alive while its coroutine runs, even if the handler is replaced
    // meanwhile.
    Handler handler = _hostHandler;
    co_return co_await handler(std::move(method), std::move(argument));
}

void OpenFilesChannel::invokeAppMethod(const QString& method, const QVariant& argument)
{
    // The task is dropped on purpose: a QCoro coroutine runs on without its owner.
    _deliverToApp(method, argument);
}

QCoro::Task<> OpenFilesChannel::_deliverToApp(QString method, QVariant argument)
{
    QPointer<OpenFilesChannel> guard(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard || !_appHandler)
        co_return;
    Handler handler = _appHandler;
    try {
        co_await handler(method, std::move(argument));
    } catch (const std::exception& error) {
        logger.warning(
            u"Échec de la méthode %1 : %2"_s.arg(method, QString::fromUtf8(error.what())));
    }
}

} // namespace lumivane
