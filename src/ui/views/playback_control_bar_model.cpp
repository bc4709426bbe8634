/*
 * Derives what the remote control shows from the playback session, the playlist and the discovery
 * selection, and sends commands back to the session. Values from those three are worked out when
 * read, and a change in a watched source makes the view read again. Kept locally are the bar
 * width, the slider position during a drag and the last load whose resume was offered. Commands
 * check their precondition, then run as detached tasks.
 */
#include "ui/views/playback_control_bar_model.h"

#include "core/registry/service_registry.h"
#include "core/utils/detached_task.h"
#include "core/utils/formatters.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "PlaybackControlBar" };

// At or below this the receiver is as good as silent.
constexpr double mutedVolume = 0.001;
constexpr double loudVolume = 0.5;
} // namespace

PlaybackControlBarModel::PlaybackControlBarModel(QObject* parent)
    : PlaybackControlBarModel(UiViewModel::registry(), parent)
{ }

PlaybackControlBarModel::PlaybackControlBarModel(ServiceRegistry& registry, QObject* parent)
    : UiViewModel(registry, parent)
{
    watch(registry.read(playbackSessionProvider));
    watch(registry.read(playlistProvider));
    watch(registry.read(discoveryProvider));
    // Tied to the session itself rather than to this model's own changed signal, so drags and
    // width changes do not run the check.
    connect(&registry.read(playbackSessionProvider), &NotifierBase::changed, this,
        &PlaybackControlBarModel::_offerResume);
}

QString PlaybackControlBarModel::resumeMessage() const
{
    const std::optional<std::chrono::microseconds>& from = _session().resumedFrom;
    return from ? texts().resumedAt(Formatters::duration(*from)) : QString();
}

// Runs on every session change, so the load id keeps the offer from repeating: once load 7 has
// been offered, pausing and playing again returns early, while a resumed load 8 is offered anew.
void PlaybackControlBarModel::_offerResume()
{
    const CastSessionState& session = _session();
    // Offered once the receiver plays from there, not while it may still refuse the medium.
    if (!session.resumedFrom || session.status != CastPlaybackStatus::playing
        || (_offeredLoad && session.loadId == _offeredLoad))
        return;
    _offeredLoad = session.loadId.value_or(0);
    Q_EMIT resumeOffered(resumeMessage(), texts().startOver());
}

// The offer can outlast its cast; a press after the session has ended does nothing.
void PlaybackControlBarModel::startOver()
{
    if (active())
        runDetachedTask(
            services().read(playbackSessionProvider).startOver(), u"Reprise au début"_s, logger);
}

const CastSessionState& PlaybackControlBarModel::_session() const
{
    return services().read(playbackSessionProvider).state();
}

const PlaylistState& PlaybackControlBarModel::_playlist() const
{
    return services().read(playlistProvider).state();
}

const DiscoveryState& PlaybackControlBarModel::_discovery() const
{
    return services().read(discoveryProvider).state();
}

bool PlaybackControlBarModel::active() const
{
    return isCastActive(_session().status);
}

// An active session keeps the bar up after the playlist is emptied, so stopping stays within
// reach.
bool PlaybackControlBarModel::shown() const
{
    return !_playlist().items.isEmpty() || active();
}

bool PlaybackControlBarModel::playing() const
{
    return _session().status == CastPlaybackStatus::playing;
}

bool PlaybackControlBarModel::hasReceiver() const
{
    return _discovery().selectedReceiver().has_value();
}

// Required by play/pause, next and previous. Stopping and starting over ask for active() instead,
// mute and volume only for a receiver.
bool PlaybackControlBarModel::canControl() const
{
    return !_playlist().items.isEmpty() && hasReceiver();
}

QString PlaybackControlBarModel::_receiverLabel() const
{
    const std::optional<TvReceiver> receiver = _discovery().selectedReceiver();
    return receiver ? receiver->name : texts().yourTv();
}

// The session's title comes first, so the bar names what is being cast even when the playlist's
// active item differs.
QString PlaybackControlBarModel::title() const
{
    if (const std::optional<QString>& title = _session().activeMediaTitle)
        return Formatters::cleanVideoTitle(*title);
    if (const std::optional<MediaItem> item = _playlist().activeItem())
        return Formatters::cleanVideoTitle(item->title);
    return texts().remoteControl();
}

QString PlaybackControlBarModel::statusText() const
{
    switch (_session().status) {
    case CastPlaybackStatus::idle: {
        // An idle session may still carry the reason it ended, which wins over the ready and
        // select-a-TV prompts.
        if (const auto reason = _session().endReason)
            return texts().endReasonMessage(*reason, _session().errorArg.value_or(QString()));
        const std::optional<TvReceiver> receiver = _discovery().selectedReceiver();
        return receiver ? texts().readyToCastOn(receiver->name) : texts().selectTvToCast();
    }
    case CastPlaybackStatus::connecting:
        return texts().connectingToTv(_receiverLabel());
    case CastPlaybackStatus::buffering:
        return texts().preparingVideo();
    case CastPlaybackStatus::playing:
        return texts().playingOnTv(_receiverLabel());
    case CastPlaybackStatus::paused:
        return texts().pausedOnTv(_receiverLabel());
    case CastPlaybackStatus::finished:
        return texts().playbackFinished();
    case CastPlaybackStatus::error:
        return texts().playbackError();
    }
    return {};
}

bool PlaybackControlBarModel::statusBusy() const
{
    const CastPlaybackStatus status = _session().status;
    return status == CastPlaybackStatus::connecting || status == CastPlaybackStatus::buffering;
}

// Judged by the error code, not by the error status: a code present while connecting or buffering
// already shows, and hides the preparation banner.
bool PlaybackControlBarModel::errorShown() const
{
    return _session().errorCode.has_value();
}

QString PlaybackControlBarModel::errorText() const
{
    const CastSessionState& session = _session();
    if (!session.errorCode)
        return {};
    return texts().errorMessage(*session.errorCode, session.errorArg);
}

bool PlaybackControlBarModel::preparationShown() const
{
    return statusBusy() && !errorShown();
}

// Banner and badge split one flag by phase, the banner while connecting or buffering and the badge
// while playing, so they never show together.
bool PlaybackControlBarModel::compatibilityBanner() const
{
    return preparationShown() && _session().isCompatibilityFallback;
}

QString PlaybackControlBarModel::preparationText() const
{
    if (!preparationShown())
        return {};
    // Tested first, so the fallback text wins when the session is also converting.
    if (_session().isCompatibilityFallback)
        return texts().compatibilityFallbackBanner();
    if (_session().isConvertingFormat)
        return texts().convertingVideoBanner();
    return {};
}

bool PlaybackControlBarModel::compatibilityBadgeShown() const
{
    return playing() && _session().isCompatibilityFallback;
}

bool PlaybackControlBarModel::previousNextShown() const
{
    return _playlist().items.size() >= 2;
}

// Whole milliseconds, the rest cut off: 1,999 µs gives 1, and less than 1 ms gives 0, which the
// slider treats as an unknown length.
double PlaybackControlBarModel::durationMs() const
{
    return double(
        std::chrono::duration_cast<std::chrono::milliseconds>(_session().duration).count());
}

// The 1 keeps the slider's range from being empty while the length is unknown.
double PlaybackControlBarModel::sliderMax() const
{
    const double duration = durationMs();
    return duration > 0 ? duration : 1;
}

bool PlaybackControlBarModel::sliderEnabled() const
{
    return durationMs() > 0 && _session().isSeekable;
}

double PlaybackControlBarModel::shownPositionMs() const
{
    // A stream without seeking still shows how far it has played, on a disabled slider.
    if (durationMs() <= 0)
        return 0;
    // A drag in progress wins over the session's position, so progress updates do not pull the
    // thumb away. A position past the end is held there: 60,250 against a length of 60,000 shows
    // 60,000.
    const double position = _dragPositionMs.value_or(
        double(std::chrono::duration_cast<std::chrono::milliseconds>(_session().position).count()));
    return std::clamp(position, 0.0, sliderMax());
}

// Built on shownPositionMs, so the text follows the thumb during a drag. Fractions are dropped:
// 61,500.7 ms becomes 61,500,000 µs.
QString PlaybackControlBarModel::positionText() const
{
    return Formatters::duration(std::chrono::microseconds(qint64(shownPositionMs()) * 1000));
}

QString PlaybackControlBarModel::durationText() const
{
    if (durationMs() <= 0)
        return Formatters::duration(std::nullopt);
    return Formatters::duration(_session().duration);
}

double PlaybackControlBarModel::volume() const
{
    return std::clamp(_session().volume, 0.0, 1.0);
}

// Both limits are inclusive: 0.001 is muted, 0.3 is low and 0.5 is already high.
QString PlaybackControlBarModel::volumeIcon() const
{
    const double level = _session().volume;
    if (level <= mutedVolume)
        return u"muted"_s;
    return level >= loudVolume ? u"high"_s : u"low"_s;
}

// Skipping a practically identical width spares the view a needless update. The comparison is
// relative, so a first nonzero width always differs from the initial 0.
void PlaybackControlBarModel::setBarWidth(qreal width)
{
    if (qFuzzyCompare(width, _barWidth))
        return;
    _barWidth = width;
    Q_EMIT changed();
}

void PlaybackControlBarModel::dragPosition(double ms)
{
    _dragPositionMs = ms;
    Q_EMIT changed();
}

void PlaybackControlBarModel::endDrag()
{
    if (!_dragPositionMs)
        return;
    // Taken before the reset, which hands the shown position back to the session. With a length of
    // 60,000 ms, a thumb at 61,000 seeks to 60,000.
    const double finalMs = std::clamp(*_dragPositionMs, 0.0, sliderMax());
    _dragPositionMs.reset();
    Q_EMIT changed();
    // Rounded to the nearest millisecond, then scaled: 1,500.6 ms seeks to 1,501,000 µs.
    const auto position = std::chrono::microseconds(qint64(std::llround(finalMs)) * 1000);
    runDetachedTask(services().read(playbackSessionProvider).seek(position), u"Seek"_s, logger);
}

void PlaybackControlBarModel::togglePlayPause()
{
    if (canControl())
        runDetachedTask(
            services().read(playbackSessionProvider).togglePlayPause(), u"Lecture/pause"_s, logger);
}

void PlaybackControlBarModel::stop()
{
    if (active())
        runDetachedTask(services().read(playbackSessionProvider).stop(), u"Arrêt"_s, logger);
}

void PlaybackControlBarModel::playNext()
{
    if (canControl())
        runDetachedTask(services().read(playbackSessionProvider).playNext(), u"Suivante"_s, logger);
}

void PlaybackControlBarModel::playPrevious()
{
    if (canControl())
        runDetachedTask(
            services().read(playbackSessionProvider).playPrevious(), u"Précédente"_s, logger);
}

void PlaybackControlBarModel::toggleMute()
{
    if (hasReceiver())
        runDetachedTask(services().read(playbackSessionProvider).toggleMute(), u"Muet"_s, logger);
}

// Requests outside the range are pulled in before sending: 1.2 goes out as 1.0.
void PlaybackControlBarModel::setVolume(double volume)
{
    if (hasReceiver())
        runDetachedTask(
            services().read(playbackSessionProvider).setVolume(std::clamp(volume, 0.0, 1.0)),
            u"Volume"_s, logger);
}

} // namespace lumivane
