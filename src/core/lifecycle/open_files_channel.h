#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace lumivane {

// Raised by OpenFilesChannel when the other side has no handler for the method.
class MethodNotImplementedError : public std::runtime_error
{
public:
    explicit MethodNotImplementedError(const QString& method);
};

// The in-process message channel "net.orvelk.lumivane/open_files" between the program's host
// (single instance, window) and the application: each side installs one handler and invokes
// methods of the other side by name with one argument (a text list for opened files). Calls
// are delivered on the event loop, never inside the caller's own turn.
class OpenFilesChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* name = "net.orvelk.lumivane/open_files";
    // An answer of nothing is a null QVariant.
    using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariant argument)>;

    using QObject::QObject;

    // The host's side: answers "getInitialFiles".
    void setHostHandler(Handler handler) { _hostHandler = std::move(handler); }
    // The application's side: receives "onFilesOpened"; an empty handler removes it.
    void setAppHandler(Handler handler) { _appHandler = std::move(handler); }
    bool hasAppHandler() const { return bool(_appHandler); }

    // Asks the host; throws MethodNotImplementedError when it has no handler.
    QCoro::Task<QVariant> invokeHostMethod(QString method, QVariant argument = {});
    // Tells the application, without waiting for an answer; dropped when it has no handler.
    void invokeAppMethod(const QString& method, const QVariant& argument);

private:
    QCoro::Task<> _deliverToApp(QString method, QVariant argument);

    Handler _hostHandler;
    Handler _appHandler;
};

} // namespace lumivane
