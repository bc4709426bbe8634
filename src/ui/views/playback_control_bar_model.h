#pragma once

#include "ui/views/ui_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivane {

struct CastSessionState;
struct PlaylistState;
struct DiscoveryState;

// What the remote control at the bottom of the home screen shows and which of its buttons
// work, from the playback session, the playlist and the chosen receiver. The view only draws
// these values and forwards presses; seeking is sent once, when the slider is released.
class PlaybackControlBarModel : public UiViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool canControl READ canControl NOTIFY changed)
    Q_PROPERTY(bool hasReceiver READ hasReceiver NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusBusy READ statusBusy NOTIFY changed)
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool preparationShown READ preparationShown NOTIFY changed)
    Q_PROPERTY(QString preparationText READ preparationText NOTIFY changed)
    Q_PROPERTY(bool compatibilityBanner READ compatibilityBanner NOTIFY changed)
    Q_PROPERTY(bool compatibilityBadgeShown READ compatibilityBadgeShown NOTIFY changed)
    Q_PROPERTY(bool previousNextShown READ previousNextShown NOTIFY changed)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(double sliderMax READ sliderMax NOTIFY changed)
    Q_PROPERTY(double shownPositionMs READ shownPositionMs NOTIFY changed)
    Q_PROPERTY(bool sliderEnabled READ sliderEnabled NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(QString volumeIcon READ volumeIcon NOTIFY changed)
    Q_PROPERTY(qreal barWidth READ barWidth WRITE setBarWidth NOTIFY changed)
    Q_PROPERTY(bool narrow READ narrow NOTIFY changed)
public:
    // Below this width the bar stacks its rows.
    static constexpr qreal narrowLayoutBelow = 460.0;

    explicit PlaybackControlBarModel(QObject* parent = nullptr);
    explicit PlaybackControlBarModel(ServiceRegistry& registry, QObject* parent = nullptr);

    bool shown() const;
    bool active() const;
    bool playing() const;
    bool canControl() const;
    bool hasReceiver() const;
    QString title() const;
    QString statusText() const;
    bool statusBusy() const;
    bool errorShown() const;
    QString errorText() const;
    bool preparationShown() const;
    QString preparationText() const;
    bool compatibilityBanner() const;
    bool compatibilityBadgeShown() const;
    bool previousNextShown() const;
    double durationMs() const;
    double sliderMax() const;
    double shownPositionMs() const;
    // A known length, and a stream the receiver can seek in.
    bool sliderEnabled() const;
    QString positionText() const;
    QString durationText() const;
    double volume() const;
    // "muted", "low" or "high".
    QString volumeIcon() const;
    qreal barWidth() const { return _barWidth; }
    void setBarWidth(qreal width);
    static bool isNarrowLayout(qreal width) { return width < narrowLayoutBelow; }
    bool narrow() const { return isNarrowLayout(_barWidth); }

    // The slider's thumb moved to `ms` under the user's finger: only the shown time follows.
    Q_INVOKABLE void dragPosition(double ms);
    // The thumb was released: one seek to the final value.
    Q_INVOKABLE void endDrag();
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void playPrevious();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void setVolume(double volume);
    // The cast offered by resumeOffered plays from its start.
    Q_INVOKABLE void startOver();

    // The message and its action text once a cast that resumed where its item was left off
    // plays, once per cast.
    QString resumeMessage() const;

Q_SIGNALS:
    // Shown in the window's message bar with a "Start over" action (startOver()).
    void resumeOffered(const QString& text, const QString& actionText);

private:
    void _offerResume();

    const CastSessionState& _session() const;
    const PlaylistState& _playlist() const;
    const DiscoveryState& _discovery() const;
    QString _receiverLabel() const;

    std::optional<double> _dragPositionMs;
    // The load whose resume was offered last.
    std::optional<quint64> _offeredLoad;
    qreal _barWidth = 0;
};

} // namespace lumivane
