#include "ui/window/lumivane_app.h"

#include "app/desktop_notices.h"
#include "app/lumivane_app_state.h"
#include "core/lifecycle/desktop_notification_service.h"
#include "core/lifecycle/desktop_shell_service.h"
#include "core/lifecycle/open_files_channel.h"
#include "core/registry/service_registry.h"
#include "core/utils/logger.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/application/last_receiver_memory.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "ui/theme/preference_file.h"
#include "ui/views/ui_view_model.h"
#include "ui/window/app_frame_model.h"
#include "ui/window/mpris_service.h"
#include "ui/window/qt_system_tray.h"
#include "ui/window/quick_window_manager.h"

#include <QApplication>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlFileSelector>
#include <QQuickItem>
#include <QQuickStyle>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "LumivaneApp" };

// The tray image: installed under the prefix's share folder (bin/../share/lumivane), or in
// the "data" folder beside the executable, as the build tree has it. When neither exists the
// shell draws an icon of its own.
QString trayIconPath()
{
    const QDir programDirectory(QCoreApplication::applicationDirPath());
    const QString installed
        = programDirectory.filePath(u"../share/lumivane/assets/icons/tray_icon.png"_s);
    const QString besideProgram = programDirectory.filePath(u"data/assets/icons/tray_icon.png"_s);
    return QFileInfo::exists(besideProgram) && !QFileInfo::exists(installed) ? besideProgram
                                                                             : installed;
}
} // namespace

QQuickItem* createFrameIn(QQmlEngine& engine, QQuickWindow& window)
{
    // Qt Quick's own dialogs (the file picker where the platform has none) come in one
    // variant per style, chosen by a file selector that a bare engine does not have.
    auto* selector = new QQmlFileSelector(&engine, &engine);
    selector->setExtraSelectors({ QQuickStyle::name() });
    QQmlComponent component(&engine, QUrl(u"qrc:/Lumivane/AppFrame.qml"_s));
    // The frame is put into the window before its items complete: the file dialogs and the
    // window-wide theme look for their window at that moment, and a dialog that finds none
    // never opens.
    QObject* created = component.beginCreate(engine.rootContext());
    auto* frame = qobject_cast<QQuickItem*>(created);
    if (!frame) {
        if (created)
            component.completeCreate();
        delete created;
        logger.error(
            u"Cadre de l'application impossible à charger : %1"_s.arg(component.errorString()));
        return nullptr;
    }
    frame->setParentItem(window.contentItem());
    frame->setSize(window.size());
    component.completeCreate();
    return frame;
}

LumivaneApp::LumivaneApp(QStringList launchArguments, ServiceRegistry& registry,
    QuickWindowManager& window, OpenFilesChannel& channel, QObject* parent)
    : QObject(parent)
    , _launchArguments(std::move(launchArguments))
    , _registry(registry)
    , _window(window)
    , _tray(std::make_unique<QtSystemTray>())
{
    _state = std::make_unique<LumivaneAppState>(_registry, _launchArguments,
        LumivaneAppState::Platform {
            .window = &_window,
            .tray = _tray.get(),
            .channel = &channel,
            .trayIconPath = trayIconPath(),
            .quit = [] { QCoreApplication::quit(); },
        });
    _state->initState();
    _rememberLastReceiver();
}

void LumivaneApp::_rememberLastReceiver()
{
    const std::optional<QString> path
        = preferenceFilePath(QString(), QString::fromLatin1(LastReceiverMemory::fileName));
    if (!path)
        return;
    _lastReceiver = std::make_unique<LastReceiverMemory>(
        *path, _registry.read(discoveryProvider), _registry.read(playbackSessionProvider));
}

LumivaneApp::~LumivaneApp()
{
    _notices.reset();
    _notifications.reset();
    _mpris.reset();
    _frame.reset();
    _engine.reset();
    _frameModel.reset();
    _state->dispose();
    _state.reset();
}

bool LumivaneApp::showFrame()
{
    LumivaneAppState* state = _state.get();
    _frameModel
        = std::make_unique<AppFrameModel>(_registry, [state] { return state->desktopShell(); });
    AppFrameModel::setInstance(_frameModel.get());
    UiViewModel::setRegistry(&_registry);
    _engine = std::make_unique<QQmlEngine>();
    _engine->addImportPath(u"qrc:/"_s);
    _frameModel->setEngine(_engine.get());

    HostWindow* host = _window.window();
    QQuickItem* frame = createFrameIn(*_engine, *host);
    if (!frame)
        return false;
    _frame.reset(frame);
    // Proven while the user looks at the window and picks a file, not when the first cast
    // needs them; started once the first frame is on screen, so that its FFmpeg runs (two
    // forks of this process and their loading) do not hold the window back. A window that
    // never shows leaves it to the first cast that needs it.
    connect(
        host, &QQuickWindow::frameSwapped, this,
        [this] { startMediaCapabilityDetection(_registry); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));

    // The desktop's media controls and media keys, once the window exists to be raised.
    WindowManager* window = &_window;
    _mpris = std::make_unique<MprisService>(_registry,
        MprisService::Callbacks {
            .raise =
                [window] {
                    window->show();
                    window->focus();
                },
            .quit = [state] { state->requestQuit(u"MPRIS"_s); },
        });
    _mpris->registerOn(QDBusConnection::sessionBus());
    connect(host, &QWindow::widthChanged, frame, [frame, host] { frame->setWidth(host->width()); });
    connect(
        host, &QWindow::heightChanged, frame, [frame, host] { frame->setHeight(host->height()); });

    _notifications = std::make_unique<DesktopNotificationService>();
    AppFrameModel* frameModel = _frameModel.get();
    _notices = std::make_unique<DesktopNotices>(
        DesktopNotices::Sources {
            .session = _registry.read(playbackSessionProvider),
            .playlist = _registry.read(playlistProvider),
            .discovery = _registry.read(discoveryProvider),
            .windowIsAttended = [host] { return host->isVisible() && host->isActive(); },
            .languageCode = [frameModel] { return frameModel->languageCode(); },
        },
        *_notifications);
    return true;
}

void prepareDesktopApplication()
{
    // The style must be chosen before the first control is created.
    QQuickStyle::setStyle(u"Material"_s);
    QApplication::setQuitOnLastWindowClosed(false);
}

int runLumivane(QStringList launchArguments, OpenFilesChannel& channel,
    const std::function<void(WindowManager&)>& onWindowReady)
{
    // The runtime bindings (the QApplication, made by the caller) exist.
    prepareDesktopApplication();

    HostWindow hostWindow;
    QuickWindowManager windowManager(&hostWindow);
    QCoro::waitFor(DesktopShellService::ensureWindowInitialized(windowManager));
    if (onWindowReady)
        onWindowReady(windowManager);

    int exitCode = 0;
    {
        ServiceRegistry registry;
        {
            LumivaneApp app(std::move(launchArguments), registry, windowManager, channel);
            if (!app.showFrame())
                return 1;
            exitCode = QApplication::exec();
        }
        // After the orderly stop: the disposal actions of what was built.
        registry.dispose();
    }
    return exitCode;
}

} // namespace lumivane
