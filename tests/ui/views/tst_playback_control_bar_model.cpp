/*
 * Checks what the remote-control bar shows for a given playlist, receiver and cast session. The
 * Bar fixture joins a UiRegistry and the model, and its session method writes the cast state
 * straight into the session notifier, so a playing or failing TV needs no real cast. The model is
 * created before the playlist and receiver are filled in, so its answers have to follow the
 * notifiers. Each table row builds a fresh Bar, sets the state and reads the getters at once,
 * without waiting for the event loop.
 */
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "support/ui_registry.h"
#include "ui/views/playback_control_bar_model.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Both types are used as table columns, and both QFETCH and test::fetch look a column up by its
// meta-type.
Q_DECLARE_METATYPE(CastPlaybackStatus)
Q_DECLARE_METATYPE(std::optional<CastErrorCode>)

namespace {
// A bar over a playlist of `items` videos and, when `withReceiver`, a selected "Salon" TV.
struct Bar
{
    // The order of these two members matters: the model is initialised from the registry inside
    // ui, and members are destroyed in reverse, so the model goes first.
    test::UiRegistry ui;
    PlaybackControlBarModel model { ui.registry() };

    // Videos get the ids v0, v1 and so on with titles such as Video_0, and the first becomes
    // active. With zero items the empty list is still set, which ends the playlist's loading.
    Bar(int items, bool withReceiver)
    {
        QList<MediaItem> videos;
        for (int index = 0; index < items; ++index)
            videos.append(test::UiRegistry::video(u"v%1"_s.arg(index), u"Video_%1"_s.arg(index)));
        ui.setPlaylist(videos);
        const TvReceiver salon = test::UiRegistry::receiver(u"Salon"_s, u"10.0.0.5"_s);
        // The TV is listed in both cases; withReceiver decides just whether it is selected.
        ui.setReceivers({ salon }, withReceiver ? std::optional(salon.id) : std::nullopt);
    }

    // Merges the named fields into the current state and leaves the others as they were, so a test
    // can move the position alone and keep the duration it set earlier.
    void session(CastSessionState::Changes changes)
    {
        PlaybackSessionNotifier& notifier = ui.registry().read(playbackSessionProvider);
        notifier.setState(notifier.state().copyWith(changes));
    }
};
} // namespace

// The remote control: when it shows, which buttons work, what it says, the position slider
// and the volume control, and the switch between its two layouts.
class TestPlaybackControlBarModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The bar shows when there are items or when a cast is under way. Connecting and playing count
    // as under way, while idle, finished and error do not, so an empty list hides the bar in those
    // three.
    void barShowsWithItemsOrAnActiveCast_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<CastPlaybackStatus>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty idle") << 0 << CastPlaybackStatus::idle << false;
        QTest::newRow("empty finished") << 0 << CastPlaybackStatus::finished << false;
        QTest::newRow("empty error") << 0 << CastPlaybackStatus::error << false;
        // The cast goes on after the list is cleared, and the bar has to stay so that the user can
        // still stop it.
        QTest::newRow("empty, list cleared while playing")
            << 0 << CastPlaybackStatus::playing << true;
        QTest::newRow("empty connecting") << 0 << CastPlaybackStatus::connecting << true;
        QTest::newRow("one item idle") << 1 << CastPlaybackStatus::idle << true;
    }
    void barShowsWithItemsOrAnActiveCast()
    {
        QFETCH(int, items);
        QFETCH(CastPlaybackStatus, status);
        Bar bar(items, true);
        bar.session({ .status = status });
        QCOMPARE(bar.model.shown(), test::fetch<bool>("shown"));
    }

    // Four separate rules share this table. Control needs both an item and a receiver, stop needs
    // an active cast, previous and next need at least two items, and volume needs a receiver. With
    // no items, a receiver and a playing cast this gives false, true, false, true.
    void buttonsFollowItemsReceiverAndStatus_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("receiver");
        QTest::addColumn<CastPlaybackStatus>("status");
        QTest::addColumn<bool>("canControl");
        QTest::addColumn<bool>("stopEnabled");
        QTest::addColumn<bool>("previousNextShown");
        QTest::addColumn<bool>("volumeEnabled");
        QTest::newRow("one item, no previous/next")
            << 1 << true << CastPlaybackStatus::idle << true << false << false << true;
        QTest::newRow("two items show previous/next")
            << 2 << true << CastPlaybackStatus::playing << true << true << true << true;
        // Previous and next stay visible with three items even though nothing can be controlled;
        // stop is off in this row, whose status is idle.
        QTest::newRow("no receiver disables all but stop")
            << 3 << false << CastPlaybackStatus::idle << false << false << true << false;
        QTest::newRow("list cleared during a cast: only stop")
            << 0 << true << CastPlaybackStatus::playing << false << true << false << true;
        QTest::newRow("paused counts as active")
            << 1 << true << CastPlaybackStatus::paused << true << true << false << true;
        QTest::newRow("finished is not active")
            << 1 << true << CastPlaybackStatus::finished << true << false << false << true;
    }
    void buttonsFollowItemsReceiverAndStatus()
    {
        QFETCH(int, items);
        QFETCH(bool, receiver);
        QFETCH(CastPlaybackStatus, status);
        Bar bar(items, receiver);
        bar.session({ .status = status });
        QCOMPARE(bar.model.canControl(), test::fetch<bool>("canControl"));
        // The stop button has no getter of its own; it follows active(), just as the volume
        // control follows hasReceiver() below.
        QCOMPARE(bar.model.active(), test::fetch<bool>("stopEnabled"));
        QCOMPARE(bar.model.previousNextShown(), test::fetch<bool>("previousNextShown"));
        QCOMPARE(bar.model.hasReceiver(), test::fetch<bool>("volumeEnabled"));
    }

    // Texts that name the TV fall back to "your TV" when none is selected, except for idle, which
    // asks the user to choose one. The busy mark belongs to connecting and buffering, the two
    // states in which the user waits for the picture.
    void statusTextNamesTheReceiver_data()
    {
        QTest::addColumn<CastPlaybackStatus>("status");
        QTest::addColumn<bool>("receiver");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle with TV")
            << CastPlaybackStatus::idle << true << u"Ready to cast on Salon"_s << false;
        QTest::newRow("idle without TV") << CastPlaybackStatus::idle << false
                                         << u"Select your TV above to start playback"_s << false;
        QTest::newRow("connecting")
            << CastPlaybackStatus::connecting << true << u"Connecting to Salon…"_s << true;
        QTest::newRow("connecting, no TV")
            << CastPlaybackStatus::connecting << false << u"Connecting to your TV…"_s << true;
        QTest::newRow("buffering")
            << CastPlaybackStatus::buffering << true << u"Preparing video on TV…"_s << true;
        QTest::newRow("playing") << CastPlaybackStatus::playing << true << u"Playing on Salon"_s
                                 << false;
        QTest::newRow("paused, no TV")
            << CastPlaybackStatus::paused << false << u"Paused on your TV"_s << false;
        QTest::newRow("finished") << CastPlaybackStatus::finished << true << u"Playback finished"_s
                                  << false;
        QTest::newRow("error") << CastPlaybackStatus::error << true
                               << u"Unable to play this video on TV"_s << false;
    }
    void statusTextNamesTheReceiver()
    {
        QFETCH(CastPlaybackStatus, status);
        QFETCH(bool, receiver);
        Bar bar(1, receiver);
        bar.session({ .status = status });
        QCOMPARE(bar.model.statusText(), test::fetch<QString>("text"));
        QCOMPARE(bar.model.statusBusy(), test::fetch<bool>("busy"));
    }

    // The session's title wins over the active item's, and the fixed text is used when neither
    // exists.
    void titleFromSessionThenActiveItem()
    {
        Bar bar(2, true);
        QCOMPARE(bar.model.title(), u"Video 0"_s);
        // Dots and underscores become spaces, and a run of them leaves a single space, so the
        // double dot before 2019 does not open a gap.
        bar.session({ .activeMediaTitle = u"The.Big_Movie..2019"_s });
        QCOMPARE(bar.model.title(), u"The Big Movie 2019"_s);
        Bar empty(0, true);
        QCOMPARE(empty.model.title(), u"Remote control"_s);
    }

    void bannersForErrorsAndPreparation_data()
    {
        QTest::addColumn<CastPlaybackStatus>("status");
        QTest::addColumn<std::optional<CastErrorCode>>("error");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("converting");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("preparation");
        QTest::addColumn<QString>("preparationText");
        QTest::addColumn<bool>("badge");
        // A typed empty optional, because a row's value must have exactly the type of its column
        // and a bare std::nullopt would not.
        const std::optional<CastErrorCode> none;
        // The session holds no file name here, so the message is built around an empty one.
        QTest::newRow("file not found without a name keeps empty quotes")
            << CastPlaybackStatus::error << std::optional(CastErrorCode::fileNotFound) << false
            << false << u"The video \"\" could not be found. It may have been moved or deleted."_s
            << false << QString() << false;
        // Buffering with the fallback flag would show the preparation block by itself; the error
        // code takes precedence and hides it.
        QTest::newRow("an error hides the preparation block")
            << CastPlaybackStatus::buffering << std::optional(CastErrorCode::tvTimeout) << true
            << false
            << u"Your TV is taking too long to respond. Make sure it is turned on and try again."_s
            << false << QString() << false;
        // Both flags are set, and the fallback text wins over the plain converting text of the
        // next row.
        QTest::newRow("compatibility fallback")
            << CastPlaybackStatus::buffering << none << true << true << QString() << true
            << u"Format not supported by this TV — converting automatically, this may take a few seconds…"_s
            << false;
        QTest::newRow("converting")
            << CastPlaybackStatus::connecting << none << false << true << QString() << true
            << u"Adapting video format for your TV, please wait…"_s << false;
        // The block can be visible with an empty text: connecting without any conversion shows
        // progress but has nothing to explain.
        QTest::newRow("connecting: progress line only")
            << CastPlaybackStatus::connecting << none << false << false << QString() << true
            << QString() << false;
        // The badge appears once the fallback stream is playing. In the buffering row above the
        // same flag gives a text and no badge.
        QTest::newRow("playing in compatibility mode: badge")
            << CastPlaybackStatus::playing << none << true << false << QString() << false
            << QString() << true;
    }
    void bannersForErrorsAndPreparation()
    {
        QFETCH(std::optional<CastErrorCode>, error);
        Bar bar(1, true);
        bar.session({ .status = test::fetch<CastPlaybackStatus>("status"),
            .errorCode = error,
            .isCompatibilityFallback = test::fetch<bool>("fallback"),
            .isConvertingFormat = test::fetch<bool>("converting") });
        // An error is shown exactly when the session carries a code, whatever its status is.
        QCOMPARE(bar.model.errorShown(), error.has_value());
        QFETCH(QString, errorText);
        // An empty expected text means that the row is not about an error, so the message is left
        // unchecked. The preparation text below is compared even when empty, because an empty text
        // with a visible block is a case of its own.
        if (!errorText.isEmpty())
            QCOMPARE(bar.model.errorText(), errorText);
        QCOMPARE(bar.model.preparationShown(), test::fetch<bool>("preparation"));
        QCOMPARE(bar.model.preparationText(), test::fetch<QString>("preparationText"));
        QCOMPARE(bar.model.compatibilityBadgeShown(), test::fetch<bool>("badge"));
    }

    // The slider works in milliseconds while the labels show whole minutes and seconds. The
    // columns are qint64, so the numbers carry the LL suffix to match that type exactly.
    void positionSlider_data()
    {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<double>("sliderMax");
        QTest::addColumn<double>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("positionText");
        QTest::addColumn<QString>("durationText");
        QTest::addColumn<bool>("seekable");
        // Labels round down: 65999 ms is 65 full seconds and reads 01:05, and 600500 ms reads
        // 10:00.
        QTest::newRow("ordinary") << 600500LL << 65999LL << 600500.0 << 65999.0 << true
                                  << u"01:05"_s << u"10:00"_s << true;
        // The live stream sent to DLNA renderers: the time runs on a slider that cannot seek.
        QTest::newRow("no seeking in the stream: disabled, the time shown")
            << 600500LL << 65999LL << 600500.0 << 65999.0 << false << u"01:05"_s << u"10:00"_s
            << false;
        // The position is limited before the label is made, so the text stops at 01:00 together
        // with the slider.
        QTest::newRow("beyond the end shows the end")
            << 60000LL << 90000LL << 60000.0 << 60000.0 << true << u"01:00"_s << u"01:00"_s << true;
        QTest::newRow("negative position shows zero")
            << 60000LL << -5LL << 60000.0 << 0.0 << true << u"00:00"_s << u"01:00"_s << true;
        // With a length of zero the slider's maximum becomes 1, which keeps its range from being
        // empty. The position of 42 seconds is not shown, and the slider is disabled although the
        // stream is marked seekable.
        QTest::newRow("unknown length: disabled at zero")
            << 0LL << 42000LL << 1.0 << 0.0 << false << u"00:00"_s << u"--:--"_s << true;
    }
    void positionSlider()
    {
        Bar bar(1, true);
        bar.session({ .status = CastPlaybackStatus::playing,
            .position = std::chrono::milliseconds(test::fetch<qint64>("positionMs")),
            .duration = std::chrono::milliseconds(test::fetch<qint64>("durationMs")),
            .isSeekable = test::fetch<bool>("seekable") });
        QCOMPARE(bar.model.sliderMax(), test::fetch<double>("sliderMax"));
        // For doubles QCOMPARE allows a tiny relative difference, but against an expected 0.0 the
        // value has to be exactly zero.
        QCOMPARE(bar.model.shownPositionMs(), test::fetch<double>("shown"));
        QCOMPARE(bar.model.sliderEnabled(), test::fetch<bool>("enabled"));
        QCOMPARE(bar.model.positionText(), test::fetch<QString>("positionText"));
        QCOMPARE(bar.model.durationText(), test::fetch<QString>("durationText"));
    }

    // While a drag is on, the model shows the dragged value and ignores the session's reports;
    // after the release it follows the session again.
    void draggingMovesOnlyTheShownTimeUntilRelease()
    {
        Bar bar(1, true);
        bar.session({ .status = CastPlaybackStatus::playing, .position = 10s, .duration = 100s });
        // The fraction is deliberate: the dragged value is kept as it is during the drag and loses
        // its .4 when it is released.
        bar.model.dragPosition(70000.4);
        // The TV goes on reporting during the drag. If this report got through, the slider would
        // jump from 70 seconds back to 11.
        bar.session({ .position = 11s });
        QCOMPARE(bar.model.shownPositionMs(), 70000.4);
        QCOMPARE(bar.model.positionText(), u"01:10"_s);
        // The result is read straight after this call, so the released position has to show
        // without a turn of the event loop.
        bar.model.endDrag();
        // The release seeks once, to the whole millisecond; the session takes that position.
        QCOMPARE(bar.model.shownPositionMs(), 70000.0);
        // The drag is over, so a new report moves the slider again, even backwards from 70 to 12
        // seconds.
        bar.session({ .position = 12s });
        QCOMPARE(bar.model.shownPositionMs(), 12000.0);
        // A drag beyond the end is held at the end.
        bar.model.dragPosition(250000);
        // The length of 100 seconds set at the start still holds, since later changes named just
        // the position; 250000 is therefore cut to 100000.
        QCOMPARE(bar.model.shownPositionMs(), 100000.0);
    }

    // Up to and including 0.001 the icon is muted, below 0.5 it is low, and from 0.5 on it is
    // high. The paired rows sit on both sides of each limit.
    void volumeIconThresholds_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<double>("shown");
        QTest::newRow("silent") << 0.0 << u"muted"_s << 0.0;
        QTest::newRow("0.001 is muted") << 0.001 << u"muted"_s << 0.001;
        QTest::newRow("0.0011 is low") << 0.0011 << u"low"_s << 0.0011;
        QTest::newRow("just below half") << 0.4999 << u"low"_s << 0.4999;
        QTest::newRow("half is loud") << 0.5 << u"high"_s << 0.5;
        // The model limits the value it shows to 1.0, whatever the session reports.
        QTest::newRow("above one is held at one") << 1.4 << u"high"_s << 1.0;
    }
    void volumeIconThresholds()
    {
        Bar bar(1, true);
        // Just the volume is changed; the icon is expected to depend on it alone, so the status
        // stays as the session started.
        bar.session({ .volume = test::fetch<double>("volume") });
        QCOMPARE(bar.model.volumeIcon(), test::fetch<QString>("icon"));
        QCOMPARE(bar.model.volume(), test::fetch<double>("shown"));
    }

    // The limit itself counts as wide, so the layout turns narrow strictly below 460. The width is
    // a real number, which is why 459.9 can test the edge so closely.
    void layoutSwitchesBelow460Pixels_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("460 is wide") << 460.0 << false;
        QTest::newRow("459.9 is narrow") << 459.9 << true;
        QTest::newRow("780 is wide") << 780.0 << false;
    }
    void layoutSwitchesBelow460Pixels()
    {
        Bar bar(1, true);
        // The width is handed to the model directly in place of a laid-out window, and the layout
        // is read back at once.
        bar.model.setBarWidth(test::fetch<qreal>("width"));
        QCOMPARE(bar.model.narrow(), test::fetch<bool>("narrow"));
    }
};

// The model is tested without any window, so a main that creates just a QCoreApplication is enough
// and the tests can run on a machine without a display.
QTEST_GUILESS_MAIN(TestPlaybackControlBarModel)
#include "tst_playback_control_bar_model.moc"
