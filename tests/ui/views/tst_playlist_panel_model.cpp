/*
 * Checks the playlist panel's model and the track picker's model through what a view would read
 * from them: properties, row maps, row model signals and messages. A test that needs state builds
 * its own UiRegistry first and its models after it, so that the models are destroyed before the
 * registry they were given. State then comes in by setPlaylist, by files handed to the model, or
 * by a playlist file on disk. Changes made with setPlaylist are read back at once, while drops,
 * picks and row moves finish later and are polled.
 */
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "support/media_clips.h"
#include "support/ui_registry.h"
#include "ui/views/playlist_panel_model.h"
#include "ui/views/track_picker_model.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using ChipLook = PlaylistPanelModel::ChipLook;
// Makes the type known to Qt's meta-type system, through which the item column of
// chipLookAndDetails is stored and fetched.
Q_DECLARE_METATYPE(MediaItem)

namespace {
// Builds a track whose label is its id in capitals, so "fr" is labelled "FR". No field tells of a
// language, a codec or an outside file, which leaves the type and the number of tracks as what the
// tests vary.
MediaTrack track(const QString& id, MediaTrackType type)
{
    return MediaTrack { .id = id,
        .type = type,
        .label = id.toUpper(),
        .language = {},
        .codec = {},
        .streamIndex = {},
        .externalFilePath = {},
        .isDefault = false };
}

// Returns an empty URL when the file cannot be opened, for example because its parent folder does
// not exist: opening a QFile creates no folders. The content is plain text, so a test that sees
// such a file listed shows that its name was enough.
QUrl writeFile(const QTemporaryDir& dir, const QString& name)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("not really a video");
    return QUrl::fromLocalFile(file.fileName());
}
} // namespace

// The playlist card and its rows: header rules, row looks and details, taps, drops and the
// file picker's busy flags; and the track picker of one row.
class TestPlaylistPanelModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerFollowsTheCount_data()
    {
        // The two flags have different thresholds: the badge needs one item, the chip needs two,
        // since autoplay has nothing to go on to after a single video.
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<bool>("chip");
        QTest::newRow("empty") << 0 << false << false;
        QTest::newRow("one item: badge, no autoplay chip") << 1 << true << false;
        QTest::newRow("two items: chip") << 2 << true << true;
    }
    void headerFollowsTheCount()
    {
        QFETCH(int, items);
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        // Until a list has been set the model counts as loading. The "empty" row of the table
        // shows that an empty list ends this too, so zero items and not yet loaded stay distinct.
        QVERIFY(model.loading());
        QList<MediaItem> videos;
        for (int index = 0; index < items; ++index)
            videos.append(test::UiRegistry::video(u"v%1"_s.arg(index), u"clip"_s));
        ui.setPlaylist(videos);
        QVERIFY(!model.loading());
        QCOMPARE(model.count(), items);
        QCOMPARE(model.countBadgeShown(), test::fetch<bool>("badge"));
        QCOMPARE(model.autoplayChipShown(), test::fetch<bool>("chip"));
    }

    void chipLookAndDetails_data()
    {
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<ChipLook>("look");
        QTest::addColumn<QString>("details");
        MediaItem fresh;
        fresh.title = u"fresh"_s;
        // 1536 bytes are 1.5 times 1024, expected as "2 Ko": sizes in this unit are rounded to a
        // whole number, while the megabyte values below keep one decimal. With no duration or
        // resolution set, the details hold the size alone, without a stray separator.
        fresh.fileSizeBytes = 1536;
        QTest::newRow("unprobed: size only, plain chip") << fresh << ChipLook::plain << u"2 Ko"_s;
        MediaItem oneAudio = test::UiRegistry::video(u"a"_s, u"a"_s);
        oneAudio.audioTracks = { track(u"a1"_s, MediaTrackType::audio) };
        QTest::newRow("one audio track: plain")
            << oneAudio << ChipLook::plain << u"01:23:45 • 1080p • 700,0 Mo"_s;
        // Two things change against the previous row: the second audio track gives the outlined
        // look, and the missing width alone is enough to drop "1080p" from the details.
        MediaItem twoAudio = oneAudio;
        twoAudio.audioTracks.append(track(u"a2"_s, MediaTrackType::audio));
        twoAudio.width.reset();
        QTest::newRow("two audio tracks: outlined, no resolution without width")
            << twoAudio << ChipLook::outlined << u"01:23:45 • 700,0 Mo"_s;
        MediaItem subtitles = oneAudio;
        subtitles.subtitleTracks = { track(u"s1"_s, MediaTrackType::subtitle) };
        QTest::newRow("a subtitle track: outlined")
            << subtitles << ChipLook::outlined << u"01:23:45 • 1080p • 700,0 Mo"_s;
        // This item still has the subtitle track that gave the outlined look in the row above, so
        // it also shows that a chosen subtitle takes precedence over merely having one.
        MediaItem chosen = subtitles;
        chosen.selectedSubtitleTrackId = u"s1"_s;
        QTest::newRow("a chosen subtitle: accent")
            << chosen << ChipLook::accent << u"01:23:45 • 1080p • 700,0 Mo"_s;
    }
    void chipLookAndDetails()
    {
        // Both functions under test are static and work from their arguments alone, so no registry
        // or model is needed here.
        QFETCH(MediaItem, item);
        QCOMPARE(PlaylistPanelModel::chipLookOf(item), test::fetch<ChipLook>("look"));
        // In French units.
        QCOMPARE(PlaylistPanelModel::detailsOf(item, AppLocalizations::load(u"fr").fileSizeUnits()),
            test::fetch<QString>("details"));
    }

    // Selected and active are separate marks from separate sources: the first follows the
    // playlist's chosen item, the second the cast session. Here they sit on different rows, which
    // would expose a mix-up of the two.
    void rowsMarkSelectedAndActive()
    {
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        ui.setPlaylist({ test::UiRegistry::video(u"a"_s, u"The.Big_Movie"_s),
                           test::UiRegistry::video(u"b"_s, u"Other"_s) },
            u"a"_s);
        PlaybackSessionNotifier& session = ui.registry().read(playbackSessionProvider);
        // A paused cast still counts as active. The later change to finished gives only a status
        // and leaves the active id out, so it is the status that takes the mark away.
        session.setState(session.state().copyWith(
            { .status = CastPlaybackStatus::paused, .activeMediaId = u"b"_s }));
        const QVariantList rows = model.rows();
        QCOMPARE(rows.size(), 2);
        const QVariantMap first = rows[0].toMap();
        const QVariantMap second = rows[1].toMap();
        // Dots and underscores of the stored title are shown as spaces. The track picker's
        // rawTitle, checked further down, keeps them.
        QCOMPARE(first[u"title"_s].toString(), u"The Big Movie"_s);
        QCOMPARE(first[u"isSelected"_s].toBool(), true);
        QCOMPARE(first[u"isActive"_s].toBool(), false);
        QCOMPARE(second[u"isActive"_s].toBool(), true);
        // A finished cast no longer marks its row.
        session.setState(session.state().copyWith({ .status = CastPlaybackStatus::finished }));
        QCOMPARE(model.rows()[1].toMap()[u"isActive"_s].toBool(), false);
    }

    // A probe result, an addition, a removal and a move each touch the rows concerned and
    // nothing else: the list keeps its other rows (and their delegates) as they are.
    void rowsChangeByIndex()
    {
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        QAbstractItemModel* rows = model.rowModel();
        // The tester listens to the model's signals and checks its structure around each change,
        // for example that the row count agrees with the rows announced. With QtTest reporting, an
        // inconsistency fails this test.
        QAbstractItemModelTester tester(
            rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto a = test::UiRegistry::video(u"a"_s, u"A"_s);
        const auto b = test::UiRegistry::video(u"b"_s, u"B"_s);
        const auto c = test::UiRegistry::video(u"c"_s, u"C"_s);
        ui.setPlaylist({ a, b, c }, u"a"_s);
        QCOMPARE(rows->rowCount(), 3);

        // The spies are attached after the first list is in place, so however that first fill is
        // signalled, it does not count below.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(rows, &QAbstractItemModel::rowsMoved);
        const auto idAt = [rows](int row) {
            return rows->data(rows->index(row, 0), PlaylistRowsModel::idRole).toString();
        };
        const auto detailsAt = [rows](int row) {
            return rows->data(rows->index(row, 0), PlaylistRowsModel::detailsRole).toString();
        };

        // B's probe comes back: row 1 alone changes.
        auto probed = b.copyWith({ .duration = std::chrono::milliseconds(90'000) });
        ui.setPlaylist({ a, probed, c }, u"a"_s);
        QCOMPARE(changed.size(), 1);
        // The first two arguments of dataChanged are the top left and bottom right index. Both
        // must be row 1, or a signal covering neighbouring rows would pass as well.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        // 90,000 ms are one minute and thirty seconds, hence "01:30" at the start.
        QVERIFY(detailsAt(1).startsWith(u"01:30"_s));

        // B's disk goes to sleep: its row alone is dimmed, the reason first in its details;
        // it is back as it was when the disk wakes.
        const QString probedDetails = detailsAt(1);
        const auto unavailableAt = [rows](int row) {
            return rows->data(rows->index(row, 0), PlaylistRowsModel::unavailableRole).toBool();
        };
        changed.clear();
        ui.setPlaylist({ a, probed.withProblem(MediaItemProblem::fileNotFound), c }, u"a"_s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        // The expected text is put together from the model's own wording and the details read
        // before, so this checks the order and the separator and does not depend on how the reason
        // is phrased.
        QCOMPARE(detailsAt(1),
            model.texts().itemProblem(MediaItemProblem::fileNotFound) + u" • "_s + probedDetails);
        QVERIFY(unavailableAt(1));
        QVERIFY(!unavailableAt(0));
        ui.setPlaylist({ a, probed, c }, u"a"_s);
        QCOMPARE(detailsAt(1), probedDetails);
        QVERIFY(!unavailableAt(1));

        // Selecting C repaints A and C, in two runs.
        changed.clear();
        ui.setPlaylist({ a, probed, c }, u"c"_s);
        // Rows 0 and 2 are not neighbours. A single range from 0 to 2 would repaint B for nothing,
        // so two signals are expected, in row order.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);

        // An addition at the end, a removal, a move.
        changed.clear();
        const auto d = test::UiRegistry::video(u"d"_s, u"D"_s);
        ui.setPlaylist({ a, probed, c, d }, u"c"_s);
        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted and rowsRemoved are the first and last row concerned,
        // argument 0 being the parent. D arrives behind three rows, so its index is 3.
        QCOMPARE(inserted.at(0).at(1).toInt(), 3);
        ui.setPlaylist({ probed, c, d }, u"c"_s);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        // From b, c, d to c, d, b only B changes place, from the front to the end, so one move
        // describes it. The next call brings it back with a second one.
        ui.setPlaylist({ c, d, probed }, u"c"_s);
        QCOMPARE(moved.size(), 1);
        ui.setPlaylist({ probed, c, d }, u"c"_s);
        QCOMPARE(moved.size(), 2);
        QCOMPARE(
            (QStringList { idAt(0), idAt(1), idAt(2) }), (QStringList { u"b"_s, u"c"_s, u"d"_s }));
        // The moved row still carries its probed duration, so data and position travelled
        // together.
        QVERIFY(detailsAt(0).startsWith(u"01:30"_s));
        // The count was cleared before D was added, and C stayed selected throughout. The
        // addition, the removal and both moves therefore have to work without a single
        // dataChanged.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(reset.size(), 0);

        // C left off a quarter into its two minutes: its row alone shows how far; started over,
        // nothing shows.
        const auto watchedAt = [rows](int row) {
            return rows->data(rows->index(row, 0), PlaylistRowsModel::watchedRole).toDouble();
        };
        const auto leftOff = c.copyWith({ .duration = std::chrono::milliseconds(120'000),
            .resumePosition = std::chrono::milliseconds(30'000) });
        ui.setPlaylist({ probed, leftOff, d }, u"c"_s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        // 30,000 ms of 120,000 ms give 0.25. B has a duration but no resume position and stays at
        // 0.
        QCOMPARE(watchedAt(1), 0.25);
        QCOMPARE(watchedAt(0), 0.0);
        ui.setPlaylist({ probed, leftOff.copyWith({ .clearResumePosition = true }), d }, u"c"_s);
        QCOMPARE(watchedAt(1), 0.0);
        QCOMPARE(reset.size(), 0);

        // Anything else starts the rows afresh.
        ui.setPlaylist({ d, probed }, u"d"_s);
        // Going from b, c, d to d, b takes out C and swaps the other two in one step. No single
        // insertion, removal or move describes that, so one reset is expected.
        QCOMPARE(reset.size(), 1);
        QCOMPARE((QStringList { idAt(0), idAt(1) }), (QStringList { u"d"_s, u"b"_s }));
    }

    // A dropped video gets its picture once probed; the row shows it as a file URL inside the
    // test's own cache.
    void rowShowsTheVideosPicture()
    {
        // This test needs a clip that can be decoded, unlike the text files of writeFile, because
        // the picture is taken from the video itself.
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        ui.setPlaylist({});
        QTemporaryDir files;
        const QString video = files.filePath(u"clip.mp4"_s);
        QVERIFY(QFile::copy(clips.h264AacMp4, video));
        QSignalSpy changed(&model, &UiViewModel::changed);
        model.dropFiles({ QUrl::fromLocalFile(video) });
        QTRY_COMPARE(model.count(), 1);
        // The row is listed before its picture exists, and its URL is empty until then.
        QCOMPARE(model.rows()[0].toMap()[u"thumbnailUrl"_s].toUrl(), QUrl());
        // Reads the rows anew at each call. A map taken once would keep the empty URL and the wait
        // below could not succeed.
        auto picture = [&model] { return model.rows()[0].toMap()[u"thumbnailUrl"_s].toUrl(); };
        QTRY_VERIFY_WITH_TIMEOUT(picture().isLocalFile(), 20000);
        QVERIFY(QFileInfo(picture().toLocalFile()).isFile());
        QVERIFY2(
            picture().toLocalFile().startsWith(QDir::tempPath()), qPrintable(picture().toString()));
    }

    void tapWithoutReceiverOnlySelects()
    {
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        ui.setPlaylist(
            { test::UiRegistry::video(u"a"_s, u"A"_s), test::UiRegistry::video(u"b"_s, u"B"_s) });
        // No receiver is known and none is chosen, so a tap has nowhere to cast to: it may move
        // the selection, but the session has to stay idle.
        ui.setReceivers({}, std::nullopt);
        model.tapRow(u"b"_s);
        QCOMPARE(ui.registry().read(playlistProvider).state().activeItemId, std::optional(u"b"_s));
        QCOMPARE(
            ui.registry().read(playbackSessionProvider).state().status, CastPlaybackStatus::idle);
    }

    void movingARowReordersThePlaylist()
    {
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        ui.setPlaylist({ test::UiRegistry::video(u"a"_s, u"A"_s),
            test::UiRegistry::video(u"b"_s, u"B"_s), test::UiRegistry::video(u"c"_s, u"C"_s) });
        auto ids = [&model] {
            QStringList ids;
            for (const QVariant& row : model.rows())
                ids.append(row.toMap()[u"id"_s].toString());
            return ids;
        };
        // The second argument is the index the row has after the move. Moving 0 to 2 in a, b, c
        // gives b, c, a; read as "insert before row 2" it would give b, a, c.
        model.moveRow(0, 2);
        QTRY_COMPARE(ids(), (QStringList { u"b"_s, u"c"_s, u"a"_s }));
        // A drop outside the list changes nothing.
        model.moveRow(1, 3);
        // Valid indexes for three rows are 0 to 2, so the target 3 above is one past the end and
        // the source -1 is one before the start.
        model.moveRow(-1, 0);
        // A change that must not happen cannot be polled for. The event loop gets a short time to
        // run, so that a wrongly accepted move could take effect before the order is compared.
        QTest::qWait(20);
        QCOMPARE(ids(), (QStringList { u"b"_s, u"c"_s, u"a"_s }));
    }

    void dropReportsWhatWasAdded()
    {
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        ui.setPlaylist({});
        QTemporaryDir files;
        QSignalSpy messages(&model, &PlaylistPanelModel::message);
        model.setDragging(true);
        // The list is evaluated from left to right, so notes.txt already lies in the folder given
        // as second entry. Neither entry leads to a video, and the two together still yield one
        // message, not one each.
        model.dropFiles({ writeFile(files, u"notes.txt"_s), QUrl::fromLocalFile(files.path()) });
        // The drop ends the dragging state by itself and at once, before the import has reported
        // anything.
        QVERIFY(!model.dragging());
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(
            messages.takeFirst().at(0).toString(), u"No supported video found in this drop."_s);

        const QUrl first = writeFile(files, u"one.mp4"_s);
        // The extension in "two.MKV" is in capitals and counts like the others. Each takeFirst
        // empties the spy again, so a size of 1 means the message of the latest drop.
        model.dropFiles(
            { first, writeFile(files, u"two.MKV"_s), writeFile(files, u"three.mov"_s) });
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.takeFirst().at(0).toString(), u"3 videos added to your list."_s);
        // The file is already listed, so nothing is added. A drop reports this with the same text
        // as one that holds no video.
        model.dropFiles({ first });
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(
            messages.takeFirst().at(0).toString(), u"No supported video found in this drop."_s);
    }

    // A playlist file with an unreadable item loads the others, and the window says once
    // that the list was repaired: neither a later change nor another panel says it again.
    void repairedListIsAnnouncedOnce()
    {
        test::UiRegistry ui;
        QTemporaryDir files;
        const QString kept = files.filePath(u"kept.mkv"_s);
        writeFile(files, u"kept.mkv"_s);
        QFile playlist(ui.folder() + u"/playlist.json"_s);
        QVERIFY(playlist.open(QIODevice::WriteOnly));
        // The second entry has a number as its title where the first has a string, and that makes
        // it unreadable. The file is written before the first model is built, and this test calls
        // no setPlaylist, so the list really comes from disk.
        playlist.write(R"([{"id":"k","filePath":")" + kept.toUtf8()
            + R"(","title":"kept"},{"id":"x","filePath":"/x.mkv","title":7}])");
        playlist.close();

        PlaylistPanelModel model(ui.registry());
        QSignalSpy messages(&model, &PlaylistPanelModel::message);
        // The spy is attached after the model is built and still receives the message, so the
        // announcement comes later than the constructor.
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.takeFirst().at(0).toString(),
            u"Your list was repaired: entries that could not be read were left out."_s);
        QCOMPARE(model.count(), 1);
        // Two changes of the model's own state, neither of which may bring the message back. The
        // second panel then shares the same registry and must keep quiet as well.
        model.setDragging(true);
        model.setDragging(false);
        PlaylistPanelModel other(ui.registry());
        QSignalSpy otherMessages(&other, &PlaylistPanelModel::message);
        QTest::qWait(50);
        QVERIFY(messages.isEmpty());
        QVERIFY(otherMessages.isEmpty());
    }

    void pickerKeepsThePanelBusyUntilTheFilesAreAdded()
    {
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        ui.setPlaylist({});
        QTemporaryDir files;
        QSignalSpy messages(&model, &PlaylistPanelModel::message);
        QVERIFY(model.beginPicking());
        QVERIFY(model.busy());
        // While a pick is under way a second one is refused, so two file dialogs cannot be open
        // for one panel.
        QVERIFY(!model.beginPicking());
        // An empty list stands for a cancelled dialog: the panel is free again immediately,
        // without waiting.
        model.finishPicking({});
        QVERIFY(!model.busy());

        QVERIFY(model.beginPicking());
        model.finishPicking({ writeFile(files, u"one.mp4"_s) });
        // Busy lasts until the import is done. The message is taken right after without a wait of
        // its own, so it has to be sent before busy is cleared. Being the first one in the spy, it
        // also shows that the cancelled pick said nothing.
        QTRY_VERIFY(!model.busy());
        QCOMPARE(messages.takeFirst().at(0).toString(), u"Video added to your list."_s);

        // Only files already listed: nothing added, no snack bar (unlike a drop).
        QVERIFY(model.beginPicking());
        model.finishPicking({ QUrl::fromLocalFile(files.filePath(u"one.mp4"_s)) });
        QTRY_VERIFY(!model.busy());
        QCOMPARE(messages.size(), 0);
        QCOMPARE(model.count(), 1);
    }

    // A folder dropped or chosen stands for the videos under it: one import, one message,
    // in the order of their names.
    void aFolderIsOneImport()
    {
        test::UiRegistry ui;
        PlaylistPanelModel model(ui.registry());
        ui.setPlaylist({});
        QTemporaryDir files;
        // The folders have to exist beforehand, as writeFile does not create them. The path
        // show/Season 1 also brings a second level, so the search must go below the chosen folder.
        QVERIFY(QDir(files.path()).mkpath(u"show/Season 1"_s));
        QVERIFY(QDir(files.path()).mkpath(u"empty"_s));
        for (const QString& name : { u"show/Episode 10.mkv"_s, u"show/Episode 2.mp4"_s,
                 u"show/notes.txt"_s, u"show/Season 1/Pilot.mov"_s })
            writeFile(files, name);
        QSignalSpy messages(&model, &PlaylistPanelModel::message);
        // Four files lie under the folder and three are counted, as notes.txt is passed over.
        model.dropFiles({ QUrl::fromLocalFile(files.filePath(u"show"_s)) });
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.takeFirst().at(0).toString(), u"3 videos added to your list."_s);
        QStringList titles;
        for (const QVariant& row : model.rows())
            titles << row.toMap().value(u"title"_s).toString();
        // Numbers in names are compared by value: character by character, "Episode 10" would come
        // before "Episode 2". The files are written with 10 first, so order of creation does not
        // give this result either.
        QCOMPARE(titles, (QStringList { u"Episode 2"_s, u"Episode 10"_s, u"Pilot"_s }));

        // Chosen with the folder dialog: a folder without videos is said, unlike files.
        QVERIFY(model.beginPicking());
        model.finishPicking({ QUrl::fromLocalFile(files.filePath(u"empty"_s)) });
        QTRY_VERIFY(!model.busy());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(
            messages.takeFirst().at(0).toString(), u"No supported video found in this drop."_s);
    }

    void videoFilterListsBothCases()
    {
        // The search for each pattern is case-sensitive, so "*.mp4" and "*.MP4" must both be
        // present in the joined text.
        const QString filter = PlaylistPanelModel::videoNameFilters().join(u';');
        for (const QString& pattern :
            { u"*.mp4"_s, u"*.MP4"_s, u"*.MOV"_s, u"*.ogv"_s, u"*.3GP"_s })
            QVERIFY2(filter.contains(pattern), qPrintable(pattern));
    }

    void trackPickerChipsAndBurnInRule_data()
    {
        // The stored burn-in choice is true in all three rows, so what differs in the result comes
        // from support and from the subtitle alone.
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("subtitleChosen");
        QTest::addColumn<bool>("burnInStored");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::newRow("supported, subtitle chosen") << true << true << true << true << true;
        // Without a subtitle the switch is disabled but keeps showing the stored choice, so
        // choosing a subtitle again does not lose it. Lacking support, in the next row, turns it
        // off as well.
        QTest::newRow("supported, None chosen stays disabled")
            << true << false << true << false << true;
        QTest::newRow("unsupported: off and disabled") << false << true << true << false << false;
    }
    void trackPickerChipsAndBurnInRule()
    {
        test::UiRegistry::Options options;
        // The options are read by the registry's constructor, so they must be filled in before it
        // is built.
        options.burnInSupported = test::fetch<bool>("supported");
        test::UiRegistry ui(options);
        MediaItem item = test::UiRegistry::video(u"a"_s, u"Raw_Title.2019"_s);
        item.audioTracks
            = { track(u"en"_s, MediaTrackType::audio), track(u"fr"_s, MediaTrackType::audio) };
        item.selectedAudioTrackId = u"fr"_s;
        item.subtitleTracks = { track(u"s1"_s, MediaTrackType::subtitle) };
        if (test::fetch<bool>("subtitleChosen"))
            item.selectedSubtitleTrackId = u"s1"_s;
        item.burnInSubtitles = test::fetch<bool>("burnInStored");
        ui.setPlaylist({ item });
        TrackPickerModel picker(ui.registry());
        picker.setItemId(u"a"_s);
        // Whether burn-in is supported may become known only after the picker exists, so it is
        // polled. The checks of the switch below depend on it and come after.
        QTRY_COMPARE(picker.burnInSupported(), test::fetch<bool>("supported"));
        QCOMPARE(picker.rawTitle(), u"Raw_Title.2019"_s);
        QCOMPARE(picker.audioChips().size(), 2);
        QCOMPARE(picker.audioChips()[1].toMap()[u"selected"_s].toBool(), true);
        const QVariantList subtitles = picker.subtitleChips();
        // One subtitle track gives two chips, because "None" is put first. Audio has no such
        // entry: two tracks, two chips.
        QCOMPARE(subtitles.size(), 2);
        QCOMPARE(subtitles[0].toMap()[u"label"_s].toString(), u"None"_s);
        QCOMPARE(
            subtitles[0].toMap()[u"selected"_s].toBool(), !test::fetch<bool>("subtitleChosen"));
        QCOMPARE(picker.burnInEnabled(), test::fetch<bool>("enabled"));
        QCOMPARE(
            picker.burnInChecked(), test::fetch<bool>("checked") && test::fetch<bool>("supported"));
    }

    void trackPickerFollowsThePlaylist()
    {
        test::UiRegistry ui;
        MediaItem item = test::UiRegistry::video(u"a"_s, u"A"_s);
        item.subtitleTracks = { track(u"s1"_s, MediaTrackType::subtitle) };
        ui.setPlaylist({ item });
        TrackPickerModel picker(ui.registry());
        picker.setItemId(u"a"_s);
        picker.selectSubtitle(u"s1"_s);
        // Index 1 is the track s1, index 0 being "None". The choice goes through the playlist
        // before it shows in the chips, hence the polling.
        QTRY_VERIFY(picker.subtitleChips()[1].toMap()[u"selected"_s].toBool());
        // A string without an id chooses "None".
        picker.selectSubtitle(QString());
        QTRY_VERIFY(picker.subtitleChips()[0].toMap()[u"selected"_s].toBool());
        ui.setPlaylist({});
        // The picker still holds the id "a", but no item answers to it any more. It then offers no
        // chips at all, not even "None".
        QVERIFY(!picker.exists());
        QVERIFY(picker.subtitleChips().isEmpty());
    }
};

// Runs with a QCoreApplication only, so tests added here cannot create windows or Quick items.
QTEST_GUILESS_MAIN(TestPlaylistPanelModel)
#include "tst_playlist_panel_model.moc"
