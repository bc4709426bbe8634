// The desktop program: one instance per user session, the main window and the application.
#include "core/lifecycle/open_files_channel.h"
#include "core/lifecycle/window_manager.h"
#include "core/lifecycle/single_instance.h"
#include "ui/window/lumivane_app.h"
#include "ui/window/screenshot_mode.h"

#include <QApplication>
#include <QPointer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Lumivane"_s);
    QApplication::setDesktopFileName(u"lumivane"_s);
    const QStringList arguments = application.arguments().mid(1);

    // A screenshot for the team: its own window over a registry of stand-ins, beside any
    // running instance.
    if (lumivane::isScreenshotLaunch(arguments))
        return lumivane::runScreenshotMode(arguments);

    if (lumivane::SingleInstance::forwardToRunningInstance(arguments))
        return 0;
    lumivane::SingleInstance instance;
    instance.listen();

    lumivane::OpenFilesChannel channel;
    // This host never holds files back: they all come with the launch or a forward.
    channel.setHostHandler([](QString method, QVariant) -> QCoro::Task<QVariant> {
        if (method == u"getInitialFiles"_s)
            co_return QStringList {};
        throw lumivane::MethodNotImplementedError(method);
    });
    return lumivane::runLumivane(arguments, channel, [&](lumivane::WindowManager& window) {
        QObject::connect(&instance, &lumivane::SingleInstance::activated, &window,
            [&window, &channel](const QStringList& lines) {
                try {
                    window.show();
                    window.focus();
                } catch (const std::exception&) {
                }
                if (!lines.isEmpty())
                    channel.invokeAppMethod(u"onFilesOpened"_s, lines);
            });
    });
}
