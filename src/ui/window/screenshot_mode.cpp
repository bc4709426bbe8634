#include "ui/window/screenshot_mode.h"

#include "core/lifecycle/desktop_shell_providers.h"
#include "core/lifecycle/desktop_shell_service.h"
#include "core/registry/service_registry.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "ui/stand_ins/screen_stand_ins.h"
#include "ui/theme/theme_providers.h"
#include "ui/views/ui_view_model.h"
#include "ui/window/app_frame_model.h"
#include "ui/window/lumivane_app.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {

// Waits at least this long while Qt's events go on being handled. processEvents() returns early
// when nothing is pending, so the short sleep keeps an idle wait from occupying a whole core.
void spin(std::chrono::milliseconds duration)
{
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

MediaItem video(
    const QString& id, const QString& title, int minutes, int width, int height, qint64 bytes)
{
    MediaItem item;
    item.id = id;
    item.filePath = u"/videos/"_s + title + u".mkv"_s;
    item.title = title;
    item.fileSizeBytes = bytes;
    // The sum is in milliseconds: 99 minutes give 5,940,000 + 17,000 = 5,957,000, which is
    // 1:39:17.
    item.duration = std::chrono::milliseconds(qint64(minutes) * 60000 + 17000);
    item.width = width;
    item.height = height;
    item.videoCodec = u"h264"_s;
    item.audioCodec = u"aac"_s;
    item.streamingMode = StreamingMode::directPlay;
    return item;
}

// The playlist, receivers and session of the named state.
void stage(ServiceRegistry& registry, const QString& state)
{
    // The states are written directly into the notifiers, with no scan, file import or connection
    // leading up to them. Names without a branch here, such as `arabic` or `settings`, get the
    // same scene as `playing`; what sets them apart happens in runScreenshotMode().
    PlaylistNotifier& playlist = registry.read(playlistProvider);
    DiscoveryNotifier& discovery = registry.read(discoveryProvider);
    PlaybackSessionNotifier& session = registry.read(playbackSessionProvider);
    const TvReceiver living = TvReceiver::make(
        u"Living Room TV"_s, u"192.168.1.42"_s, 8009, CastProtocolType::googleCast);
    const TvReceiver bedroom = TvReceiver::make(
        u"Bedroom — Samsung QLED 55\" Series 7"_s, u"192.168.1.57"_s, 9197, CastProtocolType::dlna);
    const TvReceiver office = TvReceiver::make(u"Office Apple TV"_s, u"192.168.1.80"_s, 7000,
        CastProtocolType::airPlay, std::nullopt, std::nullopt, true);

    // Returns before the session is touched, so the session keeps the state it started with.
    if (state == u"empty"_s) {
        playlist.setState(
            playlist.state().copyWith({ .items = QList<MediaItem> {}, .isLoading = false }));
        discovery.setState(
            discovery.state().copyWith({ .isScanning = false, .clearSelected = true }));
        return;
    }
    MediaItem first = video(u"a"_s, u"Holiday_in_Lisbon.2024"_s, 12, 1920, 1080, 734003200);
    // This is the medium in use. Its id `b` is repeated below as the playlist's active item and as
    // the session's active medium in both the error and the playing branch, so these must change
    // together.
    MediaItem second
        = video(u"b"_s, u"The.Grand.Budapest.Hotel.2014.1080p.BluRay.x264-EXTENDED.DIRECTORS.CUT"_s,
            99, 1920, 800, 2469606195);
    second.audioTracks = { MediaTrack { .id = u"a0"_s,
                               .type = MediaTrackType::audio,
                               .label = u"English"_s,
                               .language = u"eng"_s,
                               .codec = u"aac"_s,
                               .streamIndex = 1,
                               .externalFilePath = {},
                               .isDefault = true },
        MediaTrack { .id = u"a1"_s,
            .type = MediaTrackType::audio,
            .label = u"Français"_s,
            .language = u"fre"_s,
            .codec = u"ac3"_s,
            .streamIndex = 2,
            .externalFilePath = {},
            .isDefault = false } };
    second.subtitleTracks = { MediaTrack { .id = u"s0"_s,
        .type = MediaTrackType::subtitle,
        .label = u"English (SRT)"_s,
        .language = u"eng"_s,
        .codec = u"subrip"_s,
        .streamIndex = 3,
        .externalFilePath = {},
        .isDefault = false } };
    // Both ids must match tracks listed above. Track ids are unique only within one medium: the
    // third item has an `a0` of its own.
    second.selectedAudioTrackId = u"a0"_s;
    second.selectedSubtitleTrackId = u"s0"_s;
    second.streamingMode = StreamingMode::remux;
    MediaItem third = video(u"c"_s, u"birthday_party_clip"_s, 3, 3840, 2160, 412316860);
    third.audioTracks = { MediaTrack { .id = u"a0"_s,
        .type = MediaTrackType::audio,
        .label = u"Stereo"_s,
        .language = {},
        .codec = u"aac"_s,
        .streamIndex = 1,
        .externalFilePath = {},
        .isDefault = true } };
    playlist.setState(
        playlist.state().copyWith({ .items = QList<MediaItem> { first, second, third },
            .activeItemId = u"b"_s,
            .isLoading = false }));
    // The compact window shows how a long receiver name is cut.
    discovery.setState(
        discovery.state().copyWith({ .receivers = QList<TvReceiver> { bedroom, living, office },
            .selectedReceiverId = state == u"compact"_s ? bedroom.id : living.id,
            .isScanning = false }));
    // Must return here, since the playing state below would replace the error.
    if (state == u"error"_s) {
        session.setState(session.state().copyWith({ .status = CastPlaybackStatus::error,
            .activeMediaId = u"b"_s,
            .activeMediaTitle = second.title,
            .errorCode = CastErrorCode::tvUnreachable }));
        return;
    }
    // The position is 2,537 seconds (42:17) of 5,957, about 43 % of the way. The item's duration
    // is in milliseconds and the session's in microseconds, hence the factor of 1000.
    session.setState(session.state().copyWith({ .status = CastPlaybackStatus::playing,
        .position = std::chrono::microseconds(2537000000LL),
        .duration = std::chrono::microseconds(qint64(second.duration->count()) * 1000),
        .volume = 0.6,
        .activeMediaId = u"b"_s,
        .activeMediaTitle = second.title }));
}

// Opens the list of the drop-down named `name`, wherever it lives (page or dialog).
void openDropDown(QQuickItem& frame, const QString& name)
{
    QObject* box = frame.findChild<QObject*>(name);
    if (!box) {
        // A dialog's content lives in the window's overlay, not under the frame.
        if (QQuickWindow* window = frame.window())
            box = window->contentItem()->findChild<QObject*>(name);
    }
    // An unknown name is passed over silently: the picture is then taken with the list closed.
    if (!box)
        return;
    // The drop-down is a QML object, so its popup is reached by property name and opened through
    // the meta-object system.
    if (auto* popup = box->property("popup").value<QObject*>())
        QMetaObject::invokeMethod(popup, "open");
}

QString argumentAfter(const QStringList& arguments, const QString& name)
{
    // Gives the argument after the first `name`, taken as it is, or an empty string when the name
    // is absent or comes last.
    const qsizetype index = arguments.indexOf(name);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

} // namespace

QStringList screenshotStates()
{
    // These are the accepted values of --state, and the usage text is built from them. A new name
    // also needs its own branch in stage() or runScreenshotMode() unless the playing scene is
    // enough.
    return { u"empty"_s, u"playing"_s, u"error"_s, u"compact"_s, u"arabic"_s, u"settings"_s,
        u"selector"_s, u"language-list"_s, u"add-tv-dialog"_s };
}

bool isScreenshotLaunch(const QStringList& arguments)
{
    // Matches the whole argument only, so `--screenshot=a.png` does not count.
    return arguments.contains(u"--screenshot"_s);
}

int runScreenshotMode(const QStringList& arguments)
{
    const QString file = argumentAfter(arguments, u"--screenshot"_s);
    const QString state = argumentAfter(arguments, u"--state"_s);
    if (file.isEmpty() || !screenshotStates().contains(state)) {
        QTextStream(stderr) << "Usage: lumivane --screenshot FILE.png --state "
                            << screenshotStates().join(u'|') << " [--size WxH] [--language CODE]\n";
        return 2;
    }

    // Qt Quick Controls settles its style when QML first loads it, so this has to come before the
    // engine exists.
    QQuickStyle::setStyle(u"Material"_s);
    // Lives outside the block below, so the folder is deleted only after everything using it has
    // been taken down.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    // Any state in another language (--language de), to check that its texts fit.
    QString language = argumentAfter(arguments, u"--language"_s);
    // This state fixes the language, whatever --language says.
    if (state == u"arabic"_s)
        language = u"ar"_s;
    if (!language.isEmpty()) {
        // Written before the registry is given the same folder. The QFile closes at the end of
        // this scope, which flushes the text before the language is read.
        QFile locale(folder.filePath(u"app_locale.txt"_s));
        if (locale.open(QIODevice::WriteOnly))
            locale.write(language.toUtf8());
    }

    // Stays 1 until the image has been saved, so a frame that fails to load or a failed write
    // still runs through the normal teardown.
    int exitCode = 1;
    {
        // Nothing reaches the network or the user's files; a television typed in by its
        // address does not answer.
        ScreenStandIns standIns(ScreenStandIns::Options { .probeAnswers = false });
        ServiceRegistry registry;
        standIns.install(registry, folder.path());
        // The saved language is read on a later turn: let it arrive before the first frame.
        registry.read(appLocaleProvider);
        registry.read(accentPaletteProvider);
        PlaylistNotifier& playlist = registry.read(playlistProvider);
        // A restore that ended later could replace the staged playlist. After five seconds the run
        // goes on regardless.
        const QDeadlineTimer restoreLimit(5s);
        while (!playlist.isRestoreCompleted() && !restoreLimit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        spin(50ms);

        const bool compact = state == u"compact"_s;
        // Switched on before the frame is created, so that it is laid out as compact from the
        // start.
        if (compact)
            registry.read(compactModeProvider).set(true);
        AppFrameModel frameModel(registry, [] { return nullptr; });
        AppFrameModel::setInstance(&frameModel);
        UiViewModel::setRegistry(&registry);

        QQuickWindow window;
        window.setTitle(u"Lumivane"_s);
        window.setColor(QColor(0xFF0E1117));
        QSize size = compact ? DesktopShellService::compactSize : DesktopShellService::normalSize;
        // Another window size (e.g. the minimum, 460x420) to check that nothing is clipped.
        const QStringList requested = argumentAfter(arguments, u"--size"_s).split(u'x');
        // toInt() gives 0 for text that is no number, so `460x420` is used, while a missing
        // option, `460` or `0x420` keeps the default size.
        if (requested.size() == 2 && requested[0].toInt() > 0 && requested[1].toInt() > 0)
            size = QSize(requested[0].toInt(), requested[1].toInt());
        window.resize(size);
        // Equal limits hold the window at the chosen size. The image is larger on a scaled screen:
        // 460x420 at a ratio of 2 gives 920x840 pixels.
        window.setMinimumSize(size);
        window.setMaximumSize(size);
        {
            // This inner scope ends the engine while the frame model and the registry still exist.
            QQmlEngine engine;
            engine.addImportPath(u"qrc:/"_s);
            frameModel.setEngine(&engine);
            std::unique_ptr<QQuickItem> frame(createFrameIn(engine, window));
            if (!frame) {
                QTextStream(stderr) << "Cannot load the window's frame\n";
            } else {
                // Discovery's first (silent) scan ends before the receivers are staged, so its
                // result cannot replace them.
                DiscoveryNotifier& discovery = registry.read(discoveryProvider);
                const QDeadlineTimer scanLimit(5s);
                // Gives the scan time to begin; otherwise the loop below could see isScanning
                // still false and end at once.
                spin(50ms);
                while (discovery.state().isScanning && !scanLimit.hasExpired())
                    spin(20ms);
                spin(100ms);
                stage(registry, state);
                // Shown only after staging, so the window does not first appear with the start-up
                // data.
                window.show();
                spin(400ms);
                QQuickItem* home = frame->findChild<QQuickItem*>(u"homeScreen"_s);
                if (home && (state == u"settings"_s || state == u"language-list"_s)) {
                    QMetaObject::invokeMethod(home, "openSettings");
                    if (state == u"language-list"_s) {
                        // The settings page must have been created before its language box can be
                        // found by name.
                        spin(600ms);
                        openDropDown(*frame, u"languageBox"_s);
                    }
                } else if (home && state == u"selector"_s) {
                    QMetaObject::invokeMethod(home, "openReceiverSelector");
                } else if (home && state == u"add-tv-dialog"_s) {
                    QMetaObject::invokeMethod(home, "openManualIpDialog");
                    spin(400ms);
                    openDropDown(*frame, u"typeBox"_s);
                }
                // Transitions (200 ms colour, sheet rise, page push) end before the grab.
                spin(900ms);
                const QImage image = window.grabWindow();
                // The format is named outright, so the file is a PNG whatever its extension. A
                // null image means that the grab failed.
                if (!image.isNull() && image.save(file, "PNG"))
                    exitCode = 0;
                else
                    QTextStream(stderr) << "Cannot write " << file << '\n';
            }
            window.hide();
            // The frame's items go before the engine that runs their QML, which ends with this
            // scope.
            frame.reset();
        }
        // Both statics hold addresses of objects local to this block, so they are cleared before
        // those objects end.
        AppFrameModel::setInstance(nullptr);
        UiViewModel::setRegistry(nullptr);
        registry.dispose();
    }
    return exitCode;
}

} // namespace lumivane
