// The desktop program: one instance per user session, the main window and the application.
#include "core/lifecycle/open_files_channel.h"
#include "core/lifecycle/single_instance.h"
#include "core/lifecycle/window_manager.h"
#include "core/utils/logger.h"
#include "ui/window/lumivane_app.h"
#include "ui/window/screenshot_mode.h"

#include <QApplication>
#include <QPointer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)

using namespace Qt::StringLiterals;

namespace {
const lumivane::Logger logger { "Runner" };

// Where no window can be shown (over SSH, on a console), Qt would abort with a core dump and
// a hint to reinstall. A platform named on purpose (QT_QPA_PLATFORM, -platform) is left to Qt.
bool graphicalSessionMissing(int argc, char** argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return false;
    }
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#endif
}
} // namespace

int main(int argc, char** argv)
{
    if (graphicalSessionMissing(argc, argv)) {
        std::fputs("lumivane: needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is "
                   "set); from a terminal, use lumivane-cli\n",
            stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Lumivane"_s);
    // The desktop entry's id, so that the desktop matches the window to its entry and icon.
    QApplication::setDesktopFileName(u"net.orvelk.lumivane"_s);
    // A screenshot for the team: its own window over a registry of stand-ins, beside any
    // running instance; its arguments are not files.
    if (lumivane::isScreenshotLaunch(application.arguments().mid(1)))
        return lumivane::runScreenshotMode(application.arguments().mid(1));

    // Relative paths are made absolute here, where the working directory is known: the
    // playlist keeps the paths, and a forward is read by an instance running elsewhere.
    const QStringList arguments
        = lumivane::SingleInstance::withAbsolutePaths(application.arguments().mid(1));

    if (lumivane::SingleInstance::forwardToRunningInstance(arguments))
        return 0;
    lumivane::SingleInstance instance;
    if (instance.listen() == lumivane::SingleInstance::ListenResult::alreadyRunning
        && lumivane::SingleInstance::forwardToRunningInstance(arguments))
        return 0;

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
                // Also from hidden in the tray; a refusal of the window system changes nothing.
                try {
                    window.show();
                    window.focus();
                    logger.info(u"Fenêtre ramenée au premier plan par un autre lancement"_s);
                } catch (const std::exception&) { }
                if (!lines.isEmpty())
                    channel.invokeAppMethod(u"onFilesOpened"_s, lines);
            });
    });
}
