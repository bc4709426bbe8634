/*
 * Loads the program's real QML frame into a window and checks it through the eyes and hands of a
 * user. Each test gets a fresh registry, frame model, window, engine and frame from init(), and
 * cleanup() takes them down in the reverse order. Tests look up items by objectName, send mouse
 * and key events to the window, then compare either the items or the notifiers' state in the
 * registry. List rows, popups and state changes arrive through the event loop, so such checks poll
 * with the QTRY macros instead of reading once.
 */
#include "core/lifecycle/desktop_shell_providers.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "support/await.h"
#include "support/media_clips.h"
#include "support/ui_registry.h"
#include "ui/theme/accent_palette_notifier.h"
#include "ui/theme/app_locale_notifier.h"
#include "ui/theme/theme_providers.h"
#include "ui/views/ui_view_model.h"
#include "ui/window/app_frame_model.h"
#include "ui/window/lumivane_app.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

// The QML module is linked in statically, and nothing else here refers to its plugin class, so the
// linker could leave it out without this import. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(LumivanePlugin)

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// In the playlist and settings tests the tile, pill and status texts come from these two;
// livingRoom is the selected receiver unless a test selects the other.
const TvReceiver livingRoom = test::UiRegistry::receiver(u"Living Room TV"_s, u"10.0.0.5"_s);
const TvReceiver office
    = test::UiRegistry::receiver(u"Office"_s, u"10.0.0.7"_s, true, CastProtocolType::airPlay);
} // namespace

// Each screen loaded in the real frame over a registry of stand-ins (no discovery traffic,
// no server port, no user files): its key controls are there, drawn from the state, and
// answer the mouse and the keyboard.
class TestScreens : public QObject
{
    Q_OBJECT

private:
    // These five depend on each other from top to bottom: the frame reads the models, and the
    // models read the registry. Being destroyed in reverse order of declaration, they would go in
    // the same order as in cleanup().
    std::unique_ptr<test::UiRegistry> _ui;
    std::unique_ptr<AppFrameModel> _frameModel;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickItem> _frame;

    // Searches both trees: delegates of lists and repeaters have a visual parent only, and
    // popups a QObject parent only.
    static QObject* search(QObject* node, const QString& name, QSet<QObject*>& seen)
    {
        if (!node || seen.contains(node))
            return nullptr;
        // The two trees overlap, so most items can be reached by more than one way. Remembering
        // visited nodes keeps the search from repeating whole branches or running in circles.
        seen.insert(node);
        // The search goes depth first and stops at the first match. Names used in each row, such
        // as "tileTitle", therefore need a row as the root when a certain one is meant.
        if (node->objectName() == name)
            return node;
        QList<QObject*> next = node->children();
        if (auto* item = qobject_cast<QQuickItem*>(node)) {
            for (QQuickItem* child : item->childItems())
                next.append(child);
        }
        // Controls, popups and windows keep their contents in this property. On an object without
        // it the value is null and adds nothing.
        if (QObject* content = node->property("contentItem").value<QObject*>())
            next.append(content);
        for (QObject* child : next) {
            if (QObject* found = search(child, name, seen))
                return found;
        }
        return nullptr;
    }
    // Returns null when the name is not found or the object is not a T. Popups are not items, so
    // they must be asked for as QObject. Without a root the search begins at the frame.
    template <class T = QQuickItem> T* find(const QString& name, QObject* root = nullptr)
    {
        QSet<QObject*> seen;
        return qobject_cast<T*>(
            search(root ? root : static_cast<QObject*>(_frame.get()), name, seen));
    }
    // A missing object gives an invalid QVariant, which reads as an empty string, zero or false in
    // the checks.
    QVariant property(const QString& name, const char* property)
    {
        QObject* object = find<QObject>(name);
        return object ? object->property(property) : QVariant();
    }
    // Clicks the middle of the item. A null item fails the test, but QVERIFY returns from this
    // helper alone and the calling test goes on to its next line.
    void click(QQuickItem* item)
    {
        QVERIFY(item);
        // Scene coordinates are the window's own, which is what mouseClick expects.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // True once the entering transition is over as well, so a click that follows meets controls
    // that no longer move.
    bool opened(const QString& popup)
    {
        QObject* object = find<QObject>(popup);
        return object && object->property("opened").toBool();
    }
    // Closed, with its closing transition over.
    bool gone(const QString& popup)
    {
        QObject* object = find<QObject>(popup);
        // A popup stays visible while its closing transition runs, which makes this later than
        // "not opened". A popup that was never found does not count as gone.
        return object && !object->property("visible").toBool();
    }

private Q_SLOTS:
    // Runs before each test and each data row. The frame model and the view models' registry are
    // set before the frame is created, because its QML may read them while it loads.
    void init()
    {
        _ui = std::make_unique<test::UiRegistry>();
        ServiceRegistry& registry = _ui->registry();
        _ui->setPlaylist({ test::UiRegistry::video(u"a"_s, u"Holiday_2024"_s),
            test::UiRegistry::video(u"b"_s, u"Second.Film"_s) });
        _ui->setReceivers({ livingRoom, office }, livingRoom.id);
        // Item "a" plays at 30 s of 600 s on the selected receiver, which is what enables the
        // play, stop and position controls.
        PlaybackSessionNotifier& session = registry.read(playbackSessionProvider);
        session.setState(session.state().copyWith({ .status = CastPlaybackStatus::playing,
            .position = 30s,
            .duration = 600s,
            .activeMediaId = u"a"_s }));

        _frameModel = std::make_unique<AppFrameModel>(registry, [] { return nullptr; });
        AppFrameModel::setInstance(_frameModel.get());
        UiViewModel::setRegistry(&registry);
        _window = std::make_unique<QQuickWindow>();
        _window->resize(780, 620);
        _engine = std::make_unique<QQmlEngine>();
        // The module's QML files are compiled into the program as resources, and the engine finds
        // them there.
        _engine->addImportPath(u"qrc:/"_s);
        // As the program does: the frame completes inside its window.
        _frame.reset(createFrameIn(*_engine, *_window));
        QVERIFY(_frame);
        _window->show();
        // Mouse and key events need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    void cleanup()
    {
        // The frame goes first, while the engine and the models its bindings read still exist. The
        // static pointers are cleared before the objects they point to are destroyed, so nothing
        // is left pointing at a freed model or registry.
        _frame.reset();
        _engine.reset();
        _window.reset();
        AppFrameModel::setInstance(nullptr);
        _frameModel.reset();
        UiViewModel::setRegistry(nullptr);
        _ui.reset();
    }

    void homeScreenShowsThePlaylistAndTheRemote()
    {
        QCOMPARE(property(u"pillLabel"_s, "text").toString(), u"Living Room TV"_s);
        QVERIFY(find(u"pillDot"_s)->isVisible());
        QVERIFY(find(u"countBadge"_s)->isVisible());
        QVERIFY(find(u"autoplayChip"_s)->isVisible());
        // The list makes its rows when it is laid out, so they may come a little after the frame.
        QTRY_VERIFY(find(u"playlistTile_1"_s));
        QCOMPARE(property(u"tileTitle"_s, "text").toString().isEmpty(), false);
        QVERIFY(find(u"playPauseButton"_s)->isEnabled());
        QVERIFY(find(u"stopButton"_s)->isEnabled());
        QVERIFY(find(u"previousButton"_s)->isVisible());
        QVERIFY(find(u"positionSlider"_s)->isEnabled());
        QCOMPARE(property(u"barStatus"_s, "text").toString(), u"Playing on Living Room TV"_s);

        // The compact toggle flips the process-wide flag and its own tooltip.
        QQuickItem* toggle = find(u"compactToggle"_s);
        // Read by its QML name, since the toggle's type is defined in QML and has no C++ class to
        // ask.
        QCOMPARE(QQmlProperty::read(toggle, u"tip"_s).toString(), u"Mini window mode"_s);
        click(toggle);
        QTRY_VERIFY(_ui->registry().read(compactModeProvider).value());
        QCOMPARE(QQmlProperty::read(toggle, u"tip"_s).toString(), u"Expand window"_s);

        // Removing a row goes to the playlist at once.
        click(find(u"removeButton"_s, find(u"playlistTile_1"_s)));
        QTRY_COMPARE(_ui->registry().read(playlistProvider).state().items.size(), 1);
        // The chip is visible with two videos and must go when one is left, where there is no next
        // one to play.
        QTRY_VERIFY(!find(u"autoplayChip"_s)->isVisible());
    }

    // A row shows its video's picture once it is made, and the mark alone before.
    void rowShowsItsVideosPicture()
    {
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        MediaItem clip = test::UiRegistry::video(u"c"_s, u"Clip"_s);
        clip.filePath = clips.h264AacMp4;
        // No duration is how an item looks before it has been probed.
        clip.duration.reset();
        _ui->setPlaylist({ test::UiRegistry::video(u"a"_s, u"Holiday_2024"_s), clip });
        QTRY_VERIFY(find(u"playlistTile_1"_s));
        QQuickItem* withoutPicture = find(u"tileThumbnail"_s, find(u"playlistTile_0"_s));
        // The thumbnail item exists in each row, hidden until there is something to show, so both
        // its presence and its being hidden are checked.
        QVERIFY(withoutPicture && !withoutPicture->isVisible());

        // Probed (a first probe that found no video stream, then one that did): the picture
        // is made and shown.
        clip.duration = 5s;
        _ui->setPlaylist({ test::UiRegistry::video(u"a"_s, u"Holiday_2024"_s), clip });
        clip.videoCodec = u"h264"_s;
        _ui->setPlaylist({ test::UiRegistry::video(u"a"_s, u"Holiday_2024"_s), clip });
        // The row is looked up anew on each try, because a new playlist may replace the row items.
        // The first half guards the second against a null item.
        QTRY_VERIFY_WITH_TIMEOUT(find(u"tileThumbnail"_s, find(u"playlistTile_1"_s))
                && find(u"tileThumbnail"_s, find(u"playlistTile_1"_s))->isVisible(),
            20000);
        QQuickItem* picture = find(u"tileThumbnail"_s, find(u"playlistTile_1"_s));
        QVERIFY(picture->property("source").toUrl().isLocalFile());
        // Row 0 got no picture along with its neighbour, so the picture is matched to its own
        // video.
        QVERIFY(!find(u"tileThumbnail"_s, find(u"playlistTile_0"_s))->isVisible());
    }

    // A row whose file is not found is drawn dimmed with the reason first; when the disk is
    // back, bringing the window to the front again finds the file and the row is whole again.
    void aMissingFilesRowComesBackWhenTheWindowIsShownAgain()
    {
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        QTemporaryDir disk;
        MediaItem asleep = test::UiRegistry::video(u"c"_s, u"Asleep"_s);
        // The folder exists but the file in it does not, which gives the item a path that can
        // start to work later.
        asleep.filePath = disk.filePath(u"Asleep.mp4"_s);
        _ui->setPlaylist({ test::UiRegistry::video(u"a"_s, u"Holiday_2024"_s),
            asleep.withProblem(MediaItemProblem::fileNotFound) });
        // Both helpers search again on each call instead of keeping a pointer, since the row may
        // be rebuilt when its item changes.
        const auto text
            = [this](int row) { return find(u"tileText"_s, find(u"playlistTile_%1"_s.arg(row))); };
        const auto details = [this](int row) {
            QObject* label = find<QObject>(u"tileDetails"_s, find(u"playlistTile_%1"_s.arg(row)));
            return label ? label->property("text").toString() : QString();
        };
        QTRY_VERIFY(text(1));
        // The bullet shows that the usual details still follow the reason.
        QVERIFY2(details(1).startsWith(u"File not found • "_s), qPrintable(details(1)));
        QVERIFY(text(1)->opacity() < 1.0);
        QCOMPARE(text(0)->opacity(), 1.0);

        // The disk wakes while another window is in front; ours is brought back.
        QWindow other;
        // The second window has to take the activation first: asking for a window that is already
        // active would change nothing, and the file would not be looked for again.
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!_window->isActive());
        // A real clip is copied, so that the file that comes back is also a playable video.
        QVERIFY(QFile::copy(clips.h264AacMp4, asleep.filePath));
        _window->requestActivate();
        QTRY_VERIFY(_window->isActive());
        // The item in the playlist recovers first and the drawn row follows it, hence the two
        // waits.
        QTRY_VERIFY(_ui->registry().read(playlistProvider).state().items.at(1).isCastable());
        QTRY_COMPARE(text(1)->opacity(), 1.0);
        QVERIFY(!details(1).startsWith(u"File not found"_s));
    }

    void longPressDragsARowToItsNewPlace()
    {
        QTRY_VERIFY(find(u"playlistTile_1"_s));
        QQuickItem* first = find(u"playlistTile_0"_s);
        QQuickItem* second = find(u"playlistTile_1"_s);
        // Both points are taken before the press, because the rows move aside during the drag. 60
        // pixels from the left edge is the same spot in either row.
        const QPoint from = first->mapToScene(QPointF(60, first->height() / 2)).toPoint();
        const QPoint to = second->mapToScene(QPointF(60, second->height() / 2)).toPoint();
        QTest::mousePress(_window.get(), Qt::LeftButton, {}, from);
        QTest::qWait(1200); // beyond the press-and-hold time
        // Five moves with 20 ms between them, each a fifth of the way further. One single leap
        // would not look like a drag to the rows in between.
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(_window.get(), from + (to - from) * step / 5, 20);
        QTest::mouseRelease(_window.get(), Qt::LeftButton, {}, to);
        QTRY_COMPARE(_ui->registry().read(playlistProvider).state().items.first().id, u"b"_s);
        // A press and hold did not also tap the row (which would start a cast).
        QCOMPARE(_ui->registry().read(playbackSessionProvider).state().activeMediaId,
            std::optional(u"a"_s));
    }

    void controlBarStacksBelow460Pixels()
    {
        QQuickItem* bar = find(u"playbackControlBar"_s);
        QVERIFY(bar);
        // The wide layout is in use at the window's first width of 780 pixels.
        QVERIFY(!find(u"narrowLayout"_s)->isVisible());
        // The bar has a margin of 14 pixels on either side: 459 + 28 = 487 for the window leaves
        // 459 for the bar, one pixel under the limit.
        _window->resize(459 + 2 * 14, 620);
        // Resizing the window does not resize the frame in this set-up, so the test does it by
        // hand.
        _frame->setSize(_window->size());
        QTRY_VERIFY(find(u"narrowLayout"_s)->isVisible());
        // Confirms the sum above. With other margins the layout check would no longer test the
        // limit itself.
        QCOMPARE(bar->width(), 459.0);
    }

    // Ctrl+O from anywhere opens the file picker, which knows its window; cancelled, it leaves
    // Add usable. Delete removes the row that has the keyboard focus.
    void keysOpenThePickerAndRemoveTheFocusedRow()
    {
        // The picker is made when it first opens.
        QVERIFY(!find<QObject>(u"videoDialog"_s));
        // The standard key sequence is used, so the test presses whatever the platform has for
        // Open.
        QTest::keySequence(_window.get(), QKeySequence::Open);
        QTRY_VERIFY(find<QObject>(u"videoDialog"_s));
        QObject* dialog = find<QObject>(u"videoDialog"_s);
        QCOMPARE(dialog->property("parentWindow").value<QWindow*>(), _window.get());
        QTRY_VERIFY(dialog->property("visible").toBool());
        // Add is disabled while a picker is open and comes back when it closes, whether by
        // cancelling or by choosing.
        QTRY_VERIFY(!find(u"addButton"_s)->isEnabled());
        // Does what Cancel does. It is called by name, so the test needs no C++ type for the
        // dialog.
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(find(u"addButton"_s)->isEnabled());

        QTRY_VERIFY(find(u"playlistTile_1"_s));
        // Row 1 holds item "b", so "a" must be the one left after Delete.
        find(u"playlistTile_1"_s)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(_window.get(), Qt::Key_Delete);
        QTRY_COMPARE(_ui->registry().read(playlistProvider).state().items.size(), 1);
        QCOMPARE(_ui->registry().read(playlistProvider).state().items.first().id, u"a"_s);
    }

    // Add folder opens a folder dialog that knows its window; the folder chosen adds the
    // videos under it.
    void addFolderOpensAFolderDialog()
    {
        QTemporaryDir folder;
        for (const QString& name : { u"b.mp4"_s, u"a.mkv"_s }) {
            // Empty files are enough here, as the folder's videos are added by name; the file is
            // closed at the end of each round.
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Taken first, so the check reads as two more than before and does not depend on what
        // init() put in the list.
        const qsizetype before = _ui->registry().read(playlistProvider).state().items.size();
        click(find(u"addFolderButton"_s));
        QTRY_VERIFY(find<QObject>(u"folderDialog"_s));
        QObject* dialog = find<QObject>(u"folderDialog"_s);
        QCOMPARE(dialog->property("parentWindow").value<QWindow*>(), _window.get());
        QTRY_VERIFY(dialog->property("visible").toBool());
        QTRY_VERIFY(!find(u"addButton"_s)->isEnabled());
        // Sets the choice a user would make in the dialog. setProperty returns false for a
        // property that is not declared, so a renamed one fails here and not in a later wait.
        QVERIFY(dialog->setProperty("selectedFolder", QUrl::fromLocalFile(folder.path())));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_COMPARE(_ui->registry().read(playlistProvider).state().items.size(), before + 2);
        QTRY_VERIFY(find(u"addButton"_s)->isEnabled());
    }

    // A message from the settings page shows over it, not on the hidden home screen.
    void messagesShowOverTheSettingsPage()
    {
        click(find(u"settingsButton"_s));
        QTRY_VERIFY(find(u"advancedInfoPage"_s));
        // The page slides in, and a click aimed at a button in motion could miss it.
        QTRY_VERIFY(!property(u"navigation"_s, "busy").toBool());
        QQuickItem* page = find(u"advancedInfoPage"_s);
        QTRY_VERIFY(find(u"copyAddressButton"_s, page)->isVisible());
        click(find(u"copyAddressButton"_s, page));
        QQuickItem* snack = nullptr;
        // Searched from the window's content item, because the message bar hangs in the window's
        // overlay and not below the frame. The assignment inside the condition keeps the found
        // item for the checks that follow.
        QTRY_VERIFY((snack = find(u"snackBar"_s, _window->contentItem())) && snack->isVisible());
        QCOMPARE(snack->property("text").toString(), u"Server address copied."_s);
        // On screen, above the page: in the window (its overlay), inside it and not under a
        // hidden item.
        QCOMPARE(snack->window(), _window.get());
        // Walks up to the top and names the ancestor that is hidden, if there is one.
        for (QQuickItem* item = snack; item; item = item->parentItem())
            QVERIFY2(item->isVisible(), qPrintable(item->objectName()));
        QVERIFY(QRectF(QPointF(0, 0), _window->size())
                    .contains(snack->mapToScene(QPointF(snack->width() / 2, snack->height() / 2))));
    }

    // A cast that began where its video was left off says so in the message bar, whose
    // "Start over" sends the receiver back to the start and withdraws the offer.
    void startOverFromTheMessageBar()
    {
        PlaybackSessionNotifier& session = _ui->registry().read(playbackSessionProvider);
        // The message shows resumedFrom and not the position: 300 s is 05:00, while the cast has
        // already moved on to 301 s.
        session.setState(session.state().copyWith({ .position = 301s,
            .loadId = quint64(7),
            .resumedFrom = std::chrono::microseconds(300s) }));
        QQuickItem* snack = nullptr;
        QTRY_VERIFY((snack = find(u"snackBar"_s, _window->contentItem())) && snack->isVisible());
        QCOMPARE(snack->property("text").toString(), u"Resumed at 05:00"_s);
        QCOMPARE(snack->window(), _window.get());
        QQuickItem* action = find(u"snackBarAction"_s, snack);
        QVERIFY(action && action->isVisible());
        QCOMPARE(action->property("text").toString(), u"Start over"_s);
        // The same cast's later reports offer nothing more.
        snack->setProperty("opacity", 0);
        // The bar counts as hidden once it is transparent, which saves waiting for its own time to
        // run out.
        QTRY_VERIFY(!snack->isVisible());
        session.setState(session.state().copyWith({ .position = 302s }));
        QTest::qWait(100);
        QVERIFY(!snack->isVisible());
        // resumedFrom is still set to 300 s and only the load id changes from 7 to 8. That makes
        // it another cast, so the offer is shown again.
        session.setState(session.state().copyWith({ .loadId = quint64(8) }));
        QTRY_VERIFY(snack->isVisible());

        click(action);
        // The session is read again on each try through the reference, so this sees the state
        // after the command has been carried out.
        QTRY_COMPARE(session.state().position, std::chrono::microseconds(0));
        // The offer must be withdrawn from the state too, or a later report could bring it back.
        QCOMPARE(session.state().resumedFrom, std::nullopt);
        QTRY_VERIFY(!snack->isVisible());
    }

    // The smallest window, in the languages with the longest header texts: the title stays
    // whole, nothing leaves the card, two rows show fully above the control bar.
    void smallestWindowKeepsTitleButtonsAndTwoRows_data()
    {
        QTest::addColumn<QString>("language");
        // Each code is both the name of the row and its data. Arabic also turns the layout from
        // right to left.
        for (const char* code : { "en", "de", "es", "pt", "ar" })
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void smallestWindowKeepsTitleButtonsAndTwoRows()
    {
        QFETCH(QString, language);
        // The choice of language finishes later, so the test waits for it before measuring any
        // text.
        test::await(_ui->registry().read(appLocaleProvider).select(language));
        _window->resize(460, 420);
        _frame->setSize(QSizeF(460, 420));
        QTRY_VERIFY(find(u"playlistTile_1"_s));
        // Lets the layout settle with the new texts and size, because the positions below are read
        // once.
        QTest::qWait(100);

        QQuickItem* title = find(u"myVideos"_s);
        QTRY_VERIFY(!title->property("truncated").toBool());
        QQuickItem* panel = find(u"playlistPanel"_s);
        // All boxes are converted to scene coordinates, as the items have different parents and
        // their own coordinates could not be compared.
        const QRectF card = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        for (const QString& name : { u"myVideos"_s, u"addButton"_s, u"addFolderButton"_s,
                 u"clearButton"_s, u"autoplayChip"_s, u"countBadge"_s }) {
            QQuickItem* item = find(name);
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(card.contains(box), qPrintable(name));
        }
        // The title and the buttons do not overlap.
        const QRectF titleBox
            = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        QQuickItem* chip = find(u"autoplayChip"_s);
        QVERIFY(!titleBox.intersects(
            chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()))));

        QQuickItem* list = find(u"playlistList"_s);
        const QRectF viewport = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        QQuickItem* second = find(u"playlistTile_1"_s);
        // The whole second row has to lie inside the visible part of the list, not just its top
        // edge.
        QVERIFY(viewport.contains(
            second->mapRectToScene(QRectF(0, 0, second->width(), second->height()))));
        QQuickItem* bar = find(u"playbackControlBar"_s);
        QVERIFY(bar->isVisible());
        const QRectF barBox = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QVERIFY(QRectF(0, 0, 460, 420).contains(barBox));
        // The bar may not lie over the list, or a row inside the viewport could still be covered.
        QVERIFY(!barBox.intersects(viewport));
    }

    void settingsPageShowsServerReceiverAndChoices()
    {
        // The other receiver is selected here: it is the one the user may remove, and the page's
        // remove button depends on it.
        _ui->setReceivers({ livingRoom, office }, office.id);
        click(find(u"settingsButton"_s));
        QTRY_VERIFY(find(u"advancedInfoPage"_s));
        QTRY_VERIFY(!property(u"navigation"_s, "busy").toBool());
        QQuickItem* page = find(u"advancedInfoPage"_s);
        QTRY_VERIFY(find(u"copyAddressButton"_s, page)->isVisible());
        QCOMPARE(QQmlProperty::read(find(u"serverTile"_s, page), u"value"_s).toString(),
            u"http://192.168.1.20:8642"_s);
        QVERIFY(find(u"removeSelectedTvButton"_s, page)->isVisible());
        QTRY_VERIFY(find(u"palette_2"_s, page));
        click(find(u"palette_2"_s, page));
        // The click has to reach the notifier in the registry, and not just mark the swatch.
        QTRY_COMPARE(_ui->registry().read(accentPaletteProvider).state(), AppAccentPalette::mint);

        // Escape returns to the home screen.
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        // A depth of 1 means that the home screen alone is left on the stack.
        QTRY_COMPARE(property(u"navigation"_s, "depth").toInt(), 1);
    }

    void selectorSheetLeadsToTheManualDialog()
    {
        // From the keyboard: the pill takes focus and Return opens the sheet.
        find(u"receiverPill"_s)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(_window.get(), Qt::Key_Return);
        QTRY_VERIFY(opened(u"receiverSelectorSheet"_s));
        QObject* sheet = find<QObject>(u"receiverSelectorSheet"_s);
        QTRY_VERIFY(find(u"receiverRow_1"_s, sheet));
        // Row 0 is the living room and offers no removal; the office in row 1 does.
        QVERIFY(!find(u"removeReceiverButton"_s, find(u"receiverRow_0"_s, sheet))->isVisible());
        QVERIFY(find(u"removeReceiverButton"_s, find(u"receiverRow_1"_s, sheet))->isVisible());
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        // The sheet must be fully gone before the click below, or it would still cover the pill.
        QTRY_VERIFY(gone(u"receiverSelectorSheet"_s));

        click(find(u"receiverPill"_s));
        QTRY_VERIFY(opened(u"receiverSelectorSheet"_s));
        // The pointer from the first opening is used again: closing hides the sheet and does not
        // destroy it.
        click(find(u"enterIpButton"_s, sheet));
        QTRY_VERIFY(opened(u"manualIpDialog"_s));
        QObject* dialog = find<QObject>(u"manualIpDialog"_s);
        QObject* ip = find<QObject>(u"ipField"_s, dialog);
        // Blanks alone do not count as an address, so the dialog has to stay open and ask no
        // receiver.
        ip->setProperty("text", u"   "_s);
        click(find(u"addTvButton"_s, dialog));
        QTest::qWait(50);
        QVERIFY(opened(u"manualIpDialog"_s));
        ip->setProperty("text", u"192.168.1.77"_s);
        click(find(u"addTvButton"_s, dialog));
        QTRY_VERIFY(gone(u"manualIpDialog"_s));
        QTRY_COMPARE(property(u"snackBar"_s, "text").toString(), u"TV added and ready to cast."_s);
        // Exactly one probe, for the real address; an attempt with the blank text would be listed
        // before it.
        QCOMPARE(_ui->probed(), QStringList { u"192.168.1.77"_s });
    }

    void trackPickerOpensFromTheRowChip()
    {
        // Has the same id as the item that init() set playing, now with one subtitle track that is
        // also selected.
        MediaItem item = test::UiRegistry::video(u"a"_s, u"Holiday_2024"_s);
        item.subtitleTracks = { MediaTrack { .id = u"s1"_s,
            .type = MediaTrackType::subtitle,
            .label = u"English"_s,
            .language = {},
            .codec = {},
            .streamIndex = {},
            .externalFilePath = {},
            .isDefault = false } };
        item.selectedSubtitleTrackId = u"s1"_s;
        _ui->setPlaylist({ item });
        QTRY_VERIFY(find(u"playlistTile_0"_s));
        click(find(u"tracksChip"_s, find(u"playlistTile_0"_s)));
        QTRY_VERIFY(opened(u"trackPickerSheet"_s));
        QObject* sheet = find<QObject>(u"trackPickerSheet"_s);
        // Burning in needs a subtitle to burn, and the selected track provides it.
        QTRY_VERIFY(find(u"burnInSwitch"_s, sheet)->isEnabled());
        QCOMPARE(
            find(u"subtitleChips"_s, sheet)->childItems().size(), 3); // None, English, repeater
        // "Add file" opens the subtitle picker in the window.
        click(find(u"addSubtitleButton"_s, sheet));
        QObject* picker = find<QObject>(u"subtitleDialog"_s, sheet);
        QVERIFY(picker);
        QTRY_VERIFY(picker->property("visible").toBool());
        QCOMPARE(picker->property("parentWindow").value<QWindow*>(), _window.get());
        // The picker is closed before Escape is pressed, so that the key goes to the sheet.
        QMetaObject::invokeMethod(picker, "reject");
        QTRY_VERIFY(!picker->property("visible").toBool());
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(gone(u"trackPickerSheet"_s));
    }
};

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
