#pragma once

#include "ui/views/playback_control_bar_model.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace lumivane {

class ServiceRegistry;

// The desktop's media controls and the keyboard's media keys reach the program through MPRIS
// 2 (freedesktop's media player remote interface): the program owns
// `org.mpris.MediaPlayer2.lumivane` on the session bus and exports, at
// /org/mpris/MediaPlayer2, the `org.mpris.MediaPlayer2` interface (identity, raise, quit) and
// `org.mpris.MediaPlayer2.Player` (status, metadata, position, volume, transport).
//
// Everything a desktop can do here goes through the same session and the same enabled rules
// as the window's remote control (a PlaybackControlBarModel over the registry), so a media key
// never does what the window's button would refuse. Properties that MPRIS marks
// as signalled are compared after every change of the session, the playlist or discovery, and
// only those that changed are sent in one `PropertiesChanged`. Position is never signalled:
// clients read it, and get `Seeked` after a jump (a seek from here, from the window, or a
// report far from where playback should be).
class MprisService : public QObject
{
    Q_OBJECT
public:
    static constexpr auto busName = "org.mpris.MediaPlayer2.lumivane";
    static constexpr auto objectPath = "/org/mpris/MediaPlayer2";
    // The object path MPRIS reserves for "no track".
    static constexpr auto noTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    // A position this far from where playback should be counts as a jump.
    static constexpr std::chrono::milliseconds jumpTolerance { 2000 };

    struct Callbacks
    {
        // Shows and focuses the window.
        std::function<void()> raise;
        // The orderly exit (session, pipeline, temporary files, server, then the event loop).
        std::function<void()> quit;
    };

    MprisService(ServiceRegistry& registry, Callbacks callbacks, QObject* parent = nullptr);
    ~MprisService() override;

    // Exports the object and takes the bus name. False, logged once, without a session bus or
    // when another program holds the name; the program runs on without media controls.
    bool registerOn(QDBusConnection bus);

    // org.mpris.MediaPlayer2.Player's properties, as the bus shows them.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionUs() const;
    double volume() const;
    void setVolume(double volume);
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;

    // The player's methods.
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seekBy(qlonglong offsetUs);
    void setPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
    void openUri(const QString& uri);
    void raise();
    void quit();

    // The track id of the active medium (a valid object path made from its id).
    static QDBusObjectPath trackPathOf(const std::optional<QString>& mediaId);
    // Local video files only, of the extensions the playlist accepts.
    static std::optional<QString> localVideoPathOf(const QString& uri);
    static QStringList supportedMimeTypes();

Q_SIGNALS:
    void seeked(qlonglong positionUs);

private:
    void _onStateChanged();
    QVariantMap _signalledProperties() const;
    void _seekTo(std::chrono::microseconds position);
    std::optional<QString> _activeMediaId() const;
    std::chrono::microseconds _duration() const;

    ServiceRegistry& _registry;
    Callbacks _callbacks;
    PlaybackControlBarModel _controlBar;
    QDBusConnection _bus;
    bool _registered = false;
    QVariantMap _lastSignalled;
    // Where playback was at the last change, and since when, to tell a jump from playing on.
    std::optional<QString> _lastMediaId;
    std::chrono::microseconds _lastPosition { 0 };
    bool _lastPlaying = false;
    QElapsedTimer _sinceLastPosition;
};

// org.mpris.MediaPlayer2: who the player is, raising its window and quitting it.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService& service);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    MprisService& _service;
};

// org.mpris.MediaPlayer2.Player: the transport, over the same session as the window.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService& service);

    QString playbackStatus() const { return _service.playbackStatus(); }
    // A television plays at its own speed: 1.0 only, and setting another rate does nothing.
    double rate() const { return 1.0; }
    void setRate(double) { }
    QVariantMap metadata() const { return _service.metadata(); }
    double volume() const { return _service.volume(); }
    void setVolume(double volume) { _service.setVolume(volume); }
    qlonglong position() const { return _service.positionUs(); }
    bool canGoNext() const { return _service.canGoNext(); }
    bool canGoPrevious() const { return _service.canGoPrevious(); }
    bool canPlay() const { return _service.canPlay(); }
    bool canPause() const { return _service.canPause(); }
    bool canSeek() const { return _service.canSeek(); }
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next() { _service.next(); }
    void Previous() { _service.previous(); }
    void Pause() { _service.pause(); }
    void PlayPause() { _service.playPause(); }
    void Stop() { _service.stop(); }
    void Play() { _service.play(); }
    void Seek(qlonglong Offset) { _service.seekBy(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
    {
        _service.setPosition(TrackId, Position);
    }
    void OpenUri(const QString& Uri) { _service.openUri(Uri); }

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    MprisService& _service;
};

} // namespace lumivane
