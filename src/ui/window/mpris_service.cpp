/*
 * Puts the cast session on the session bus as an MPRIS media player. Calls from the desktop reach
 * the service and are turned into control bar actions, session seeks or playlist additions; state
 * flows back when the control bar or a thumbnail changes, and _onStateChanged() then sends only
 * the properties that differ from the last snapshot. The position is left out of those: a jump is
 * told through seeked(), found by comparing the reported position with the one the clock predicts.
 * The service works without a bus, but signals property changes only after registerOn() has
 * succeeded.
 */
#include "ui/window/mpris_service.h"

#include "core/registry/service_registry.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/media_item.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/playlist/application/thumbnail_service_providers.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "Mpris" };

const QString playerInterface = u"org.mpris.MediaPlayer2.Player"_s;

// MPRIS times are signed 64-bit microseconds, so the value has to enter a QVariant as qlonglong to
// get the right D-Bus type.
qlonglong microsecondsOf(std::chrono::microseconds value)
{
    return qlonglong(value.count());
}
} // namespace

MprisService::MprisService(ServiceRegistry& registry, Callbacks callbacks, QObject* parent)
    : QObject(parent)
    , _registry(registry)
    , _callbacks(std::move(callbacks))
    , _controlBar(registry)
    , _bus(QString())
{
    // The adaptors are children of the service, which owns them; ExportAdaptors in registerOn()
    // finds them through that parentage, so they must exist before it is called.
    new MprisRootAdaptor(*this);
    auto* player = new MprisPlayerAdaptor(*this);
    connect(this, &MprisService::seeked, player, &MprisPlayerAdaptor::Seeked);
    connect(&_controlBar, &PlaybackControlBarModel::changed, this, &MprisService::_onStateChanged);
    // The art of the track is the playlist row's picture, which may come after the track.
    connect(&_registry.read(thumbnailServiceProvider), &ThumbnailService::thumbnailChanged, this,
        &MprisService::_onStateChanged);
    // The starting state is recorded so that the first change is compared with something real and
    // neither counts as a jump nor signals every property.
    _lastSignalled = _signalledProperties();
    _lastMediaId = _activeMediaId();
    _lastPosition = _registry.read(playbackSessionProvider).state().position;
    _sinceLastPosition.start();
}

MprisService::~MprisService()
{
    if (_registered) {
        _bus.unregisterObject(QString::fromLatin1(objectPath));
        _bus.unregisterService(QString::fromLatin1(busName));
    }
}

bool MprisService::registerOn(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        logger.info(u"Pas de bus de session : commandes multimédia du bureau indisponibles"_s);
        return false;
    }
    // The object is exported before the name is claimed, so a client that sees the name appear
    // already finds the player behind it. If the name is taken, the export is undone.
    if (!bus.registerObject(
            QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors)) {
        logger.warning(
            u"MPRIS : objet %1 impossible à exporter"_s.arg(QString::fromLatin1(objectPath)));
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(busName))) {
        logger.warning(u"MPRIS : le nom %1 est déjà pris (%2)"_s.arg(
            QString::fromLatin1(busName), bus.lastError().message()));
        bus.unregisterObject(QString::fromLatin1(objectPath));
        return false;
    }
    _bus = bus;
    _registered = true;
    logger.info(u"MPRIS : %1 sur le bus de session"_s.arg(QString::fromLatin1(busName)));
    return true;
}

// The session's medium wins; the playlist's active item stands in while nothing is being cast.
// Empty when neither has one.
std::optional<QString> MprisService::_activeMediaId() const
{
    const CastSessionState& session = _registry.read(playbackSessionProvider).state();
    if (session.activeMediaId)
        return session.activeMediaId;
    return _registry.read(playlistProvider).state().activeItemId;
}

// The playlist's duration is used only if the session has none and is not playing a different
// item, so one film never gets another's length. Zero means unknown.
std::chrono::microseconds MprisService::_duration() const
{
    const CastSessionState& session = _registry.read(playbackSessionProvider).state();
    if (session.duration > std::chrono::microseconds::zero())
        return session.duration;
    const std::optional<MediaItem> item = _registry.read(playlistProvider).state().activeItem();
    if (item && item->duration && (!session.activeMediaId || *session.activeMediaId == item->id))
        return *item->duration;
    return std::chrono::microseconds::zero();
}

QDBusObjectPath MprisService::trackPathOf(const std::optional<QString>& mediaId)
{
    if (!mediaId || mediaId->isEmpty())
        return QDBusObjectPath(QString::fromLatin1(noTrackPath));
    // An object path element takes [A-Za-z0-9_] only: every other character becomes _XXXX,
    // its code in hexadecimal, so two ids never share a path.
    QString element;
    // The id "a-1" ends as "ta_002d1". The underscore is escaped as well, to _005f, so an id that
    // contains "_002d" cannot pass for an escaped hyphen.
    for (const QChar c : *mediaId) {
        const ushort code = c.unicode();
        const bool plain = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')
            || (code >= '0' && code <= '9');
        element += plain ? QString(c) : u"_%1"_s.arg(uint(code), 4, 16, QChar(u'0'));
    }
    return QDBusObjectPath(u"/net/orvelk/lumivane/track/t"_s + element);
}

QString MprisService::playbackStatus() const
{
    // Connecting and buffering count as playing, so the desktop's controls do not flicker to
    // stopped while the receiver loads.
    switch (_registry.read(playbackSessionProvider).state().status) {
    case CastPlaybackStatus::connecting:
    case CastPlaybackStatus::buffering:
    case CastPlaybackStatus::playing:
        return u"Playing"_s;
    case CastPlaybackStatus::paused:
        return u"Paused"_s;
    case CastPlaybackStatus::idle:
    case CastPlaybackStatus::finished:
    case CastPlaybackStatus::error:
        break;
    }
    return u"Stopped"_s;
}

QVariantMap MprisService::metadata() const
{
    const std::optional<QString> mediaId = _activeMediaId();
    QVariantMap map;
    // The track id is present even with nothing active, then as the "no track" path; length and
    // art are left out when unknown.
    map.insert(u"mpris:trackid"_s, QVariant::fromValue(trackPathOf(mediaId)));
    if (!mediaId)
        return map;
    map.insert(u"xesam:title"_s, _controlBar.title());
    const std::chrono::microseconds duration = _duration();
    if (duration > std::chrono::microseconds::zero())
        map.insert(u"mpris:length"_s, QVariant::fromValue(microsecondsOf(duration)));
    const QUrl art = _registry.read(thumbnailServiceProvider).thumbnailUrlFor(*mediaId);
    if (!art.isEmpty())
        map.insert(u"mpris:artUrl"_s, art.toString(QUrl::FullyEncoded));
    return map;
}

// The position is kept between zero and the duration: 61 s reported for a 60 s film gives
// 60000000. With an unknown duration only the lower bound holds.
qlonglong MprisService::positionUs() const
{
    const CastSessionState& session = _registry.read(playbackSessionProvider).state();
    const std::chrono::microseconds duration = _duration();
    std::chrono::microseconds position
        = std::max(session.position, std::chrono::microseconds::zero());
    if (duration > std::chrono::microseconds::zero())
        position = std::min(position, duration);
    return microsecondsOf(position);
}

double MprisService::volume() const
{
    return _controlBar.volume();
}

// Clients may send any number; 1.4 becomes 1.0 and -0.2 becomes 0.0.
void MprisService::setVolume(double volume)
{
    _controlBar.setVolume(std::clamp(volume, 0.0, 1.0));
}

bool MprisService::canGoNext() const
{
    return _controlBar.canControl() && _controlBar.previousNextShown();
}

bool MprisService::canGoPrevious() const
{
    return canGoNext();
}

bool MprisService::canPlay() const
{
    return _controlBar.canControl();
}

bool MprisService::canPause() const
{
    return _controlBar.canControl();
}

bool MprisService::canSeek() const
{
    return _controlBar.sliderEnabled();
}

// The control bar offers a toggle, so the status is checked first: Play during playback must not
// pause it.
void MprisService::play()
{
    if (_registry.read(playbackSessionProvider).state().status != CastPlaybackStatus::playing)
        _controlBar.togglePlayPause();
}

void MprisService::pause()
{
    // The reverse of play(): a Pause while already paused would otherwise resume.
    if (_registry.read(playbackSessionProvider).state().status == CastPlaybackStatus::playing)
        _controlBar.togglePlayPause();
}

void MprisService::playPause()
{
    _controlBar.togglePlayPause();
}

void MprisService::stop()
{
    _controlBar.stop();
}

// Guarded here because a client can call Next without looking at CanGoNext, and because seekBy()
// comes here when it runs past the end.
void MprisService::next()
{
    if (canGoNext())
        _controlBar.playNext();
}

void MprisService::previous()
{
    if (canGoPrevious())
        _controlBar.playPrevious();
}

// Expects a position already checked: seekBy() limits it and setPosition() refuses what is out of
// range.
void MprisService::_seekTo(std::chrono::microseconds position)
{
    // The jump is told here, once: the session publishes the new position as soon as the
    // seek starts, and that change is measured from the target rather than taken as another
    // jump.
    _lastPosition = position;
    _sinceLastPosition.restart();
    auto& session = _registry.read(playbackSessionProvider);
    runDetachedTask(session.seek(position), u"Seek MPRIS"_s, logger);
    Q_EMIT seeked(microsecondsOf(position));
}

// At 50 s of a 60 s film, +15 s gives 65 s and moves to the next track, while -70 s gives -20 s
// and goes to 0. Landing exactly on the end also means the next track.
void MprisService::seekBy(qlonglong offsetUs)
{
    if (!canSeek())
        return;
    const std::chrono::microseconds duration = _duration();
    const std::chrono::microseconds target
        = std::chrono::microseconds(positionUs()) + std::chrono::microseconds(offsetUs);
    // Past the end means the next track; before the start, the start.
    if (target >= duration) {
        next();
        return;
    }
    _seekTo(std::max(target, std::chrono::microseconds::zero()));
}

// Unlike seekBy(), a target outside the film is dropped rather than adjusted, and the exact end is
// accepted. The parameter hides the method positionUs() here.
void MprisService::setPosition(const QDBusObjectPath& trackId, qlonglong positionUs)
{
    // A request about another track (the client's view is stale) or out of range is ignored.
    if (!canSeek() || trackId != trackPathOf(_activeMediaId()))
        return;
    const std::chrono::microseconds target(positionUs);
    if (target < std::chrono::microseconds::zero() || target > _duration())
        return;
    _seekTo(target);
}

std::optional<QString> MprisService::localVideoPathOf(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
        return std::nullopt;
    const QFileInfo file(url.toLocalFile());
    if (!file.isFile() || !file.isReadable())
        return std::nullopt;
    if (!PlaylistNotifier::videoExtensions().contains(file.suffix().toLower()))
        return std::nullopt;
    return file.absoluteFilePath();
}

void MprisService::openUri(const QString& uri)
{
    const std::optional<QString> path = localVideoPathOf(uri);
    if (!path) {
        // The text comes from another program and may be of any length, so only its first 200
        // characters are logged.
        logger.warning(u"MPRIS : %1 n'est pas une vidéo locale, ignorée"_s.arg(uri.left(200)));
        return;
    }
    const QStringList paths { *path };
    // The playlist and the paths are passed as parameters, not captured: a coroutine keeps its
    // parameters in its own frame, whereas captures would vanish with this temporary lambda at the
    // first suspension.
    runDetachedTask(
        [](PlaylistNotifier& playlist, QStringList files) -> QCoro::Task<> {
            co_await playlist.addFilesFromPaths(files, true);
        }(_registry.read(playlistProvider), paths),
        u"Ouverture MPRIS"_s, logger);
}

void MprisService::raise()
{
    if (_callbacks.raise)
        _callbacks.raise();
}

void MprisService::quit()
{
    if (_callbacks.quit)
        _callbacks.quit();
}

// This list only tells the desktop what to offer; openUri() decides by file extension, so a new
// format has to be added in both places.
QStringList MprisService::supportedMimeTypes()
{
    return { u"video/mp4"_s, u"video/x-matroska"_s, u"video/x-msvideo"_s, u"video/quicktime"_s,
        u"video/webm"_s, u"video/mp2t"_s, u"video/x-ms-wmv"_s, u"video/x-flv"_s, u"video/mpeg"_s,
        u"video/3gpp"_s, u"video/ogg"_s };
}

// The keys are sent as they stand in PropertiesChanged and must match the D-Bus property names.
// Position is absent because it moves constantly; clients advance it themselves and correct it on
// Seeked.
QVariantMap MprisService::_signalledProperties() const
{
    return {
        { u"PlaybackStatus"_s, playbackStatus() },
        { u"Metadata"_s, metadata() },
        { u"Volume"_s, volume() },
        { u"CanGoNext"_s, canGoNext() },
        { u"CanGoPrevious"_s, canGoPrevious() },
        { u"CanPlay"_s, canPlay() },
        { u"CanPause"_s, canPause() },
        { u"CanSeek"_s, canSeek() },
    };
}

void MprisService::_onStateChanged()
{
    const CastSessionState& session = _registry.read(playbackSessionProvider).state();
    const std::optional<QString> mediaId = _activeMediaId();
    const bool playing = session.status == CastPlaybackStatus::playing;

    // A jump within the same medium: the position is far from where the last one and the time
    // since put it (a seek from the window, or the receiver's own).
    if (mediaId && mediaId == _lastMediaId) {
        // The state during the interval just ended decides, hence _lastPlaying: paused time does
        // not move the expected position. Last seen at 10 s and 3 s later while playing, 13 s is
        // expected, so a report of 40 s is a drift of 27 s.
        const auto elapsed = _lastPlaying
            ? std::chrono::microseconds(_sinceLastPosition.elapsed() * 1000)
            : std::chrono::microseconds::zero();
        const auto expected = _lastPosition + elapsed;
        const auto drift = session.position > expected ? session.position - expected
                                                       : expected - session.position;
        // An unchanged position is not a jump: the notification may concern the volume or a
        // picture while the receiver has sent no newer position.
        if (drift > jumpTolerance && session.position != _lastPosition)
            Q_EMIT seeked(microsecondsOf(session.position));
    }
    // The clock restarts only with a new position, play state or medium. Restarting it on every
    // notification would lose the time already played since the last report and make the next one
    // look like a jump.
    if (session.position != _lastPosition || playing != _lastPlaying || mediaId != _lastMediaId) {
        _lastPosition = session.position;
        _sinceLastPosition.restart();
    }
    _lastMediaId = mediaId;
    _lastPlaying = playing;

    const QVariantMap current = _signalledProperties();
    QVariantMap changed;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (_lastSignalled.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Updated even without a bus, so that after registration only later changes are sent; a client
    // reads the rest when it connects.
    _lastSignalled = current;
    if (changed.isEmpty() || !_registered)
        return;
    // Metadata goes out as a whole map even if one entry changed. The last argument, the names of
    // properties sent without a value, stays empty because each change carries its value.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
        u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    signal << playerInterface << changed << QStringList();
    _bus.send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service)
    , _service(service)
{ }

QString MprisRootAdaptor::identity() const
{
    return u"Lumivane"_s;
}

QString MprisRootAdaptor::desktopEntry() const
{
    return u"net.orvelk.lumivane"_s;
}

// Matches openUri(), which takes local files only.
QStringList MprisRootAdaptor::supportedUriSchemes() const
{
    return { u"file"_s };
}

QStringList MprisRootAdaptor::supportedMimeTypes() const
{
    return MprisService::supportedMimeTypes();
}

void MprisRootAdaptor::Raise()
{
    _service.raise();
}

void MprisRootAdaptor::Quit()
{
    _service.quit();
}

// As a child, the adaptor is deleted by the QObject base after the service's own members are gone,
// so its destruction must not call into _service.
MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service)
    , _service(service)
{ }

} // namespace lumivane
