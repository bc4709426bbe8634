/*
 * Exercises PlaylistRepository against real files in temporary folders: what a load returns and
 * leaves untouched, and what a save replaces, keeps aside or protects. Most tests plant a file,
 * wait for load, restore or save with test::await, then inspect the folder directly through the
 * helpers below. Order matters, since a load records whether the file was damaged and which
 * unknown keys its items had, and the following saves act on that. The last tests bring in failing
 * writes, a huge file and a FIFO, where the repository must neither lose data nor hang.
 */
#include "features/playlist/data/playlist_providers.h"
#include "features/playlist/data/playlist_repository.h"

#include "features/playlist/playlist_fixtures.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
const QString category = u"lumivane.PlaylistRepository"_s;

// A file that cannot be opened reads as empty, so comparisons with non-empty bytes also prove that
// the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing alone truncates, so the file ends up holding exactly these bytes. A short
// write counts as failure.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type and keeps the permission, set-id and sticky bits; -1 can equal no mode, so a
// missing path fails the comparison.
int modeOf(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// QDir::System adds entries that are not regular files, such as a FIFO. Sorting by name puts
// playlist.json before playlist.json.corrupt-..., which the tests rely on when they take at(0) and
// at(1).
QStringList entries(const QString& directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Lowers the largest file this process may write, as a full disk would, for one scope.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // Passing the limit raises SIGXFSZ, whose default action ends the process. Ignored, it
        // lets the write fail with an error instead, so it has to be set before the limit is
        // lowered.
        _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = _saved;
        // Only the soft limit changes: an ordinary process may raise that again up to the hard
        // limit, but could not restore a lowered hard limit.
        lowered.rlim_cur = bytes;
        _active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes back first and the handler second, so the default action is never in
        // force while the limit is still low.
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _previousHandler);
    }
    // Lets a test check that the limit took effect; without it, a save that simply succeeded would
    // be blamed on the repository.
    bool active() const { return _active; }

private:
    rlimit _saved {};
    void (*_previousHandler)(int) = nullptr;
    bool _active = false;
};
} // namespace

class TestPlaylistRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sends QStandardPaths to separate test locations, so the default-location test does not touch
    // the playlist of whoever runs it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void roundTripKeepsItemsTracksAndSelections()
    {
        QTemporaryDir scratch;
        // Three missing levels, so the load has to create the whole path and not just the last
        // folder.
        const QString directory = scratch.path() + u"/not/yet/there"_s;
        PlaylistRepository repository(directory);
        QCOMPARE(test::await(repository.load()).size(), 0);
        QVERIFY(QDir(directory).exists());

        test::await(repository.save(test::samplePlaylist()));
        // An exact list, so a temporary file left under a visible name would fail here too.
        QCOMPARE(entries(directory), QStringList { u"playlist.json"_s });
        QCOMPARE(test::describeItems(test::await(repository.load())),
            test::describeItems(test::samplePlaylist()));

        test::await(repository.save({}));
        // Saving an empty list writes an empty array; it does not delete the file.
        QCOMPARE(readAll(directory + u"/playlist.json"_s), QByteArray("[]"));
        QCOMPARE(test::await(repository.load()).size(), 0);
    }

    // What the user watches is theirs alone: a new playlist and its folder are owner-only
    // whatever the umask, and those an earlier version left readable are narrowed.
    void playlistAndItsFolderAreOwnerOnly_data()
    {
        // The first column plants a file and folder with wide modes, the second says whether a
        // save follows the load. The middle row proves that loading alone narrows them; "new"
        // needs the save, as there would be no file to look at otherwise.
        QTest::addColumn<bool>("existingWide");
        QTest::addColumn<bool>("saveAfterLoad");
        QTest::newRow("new") << false << true;
        QTest::newRow("existing 0644 in 0755, loaded") << true << false;
        QTest::newRow("existing 0644 in 0755, saved") << true << true;
    }
    void playlistAndItsFolderAreOwnerOnly()
    {
        QFETCH(bool, existingWide);
        QFETCH(bool, saveAfterLoad);
        QTemporaryDir scratch;
        const QString directory = scratch.path() + u"/data"_s;
        const QString path = directory + u"/playlist.json"_s;
        // With mask 022 a new file gets 0666 less 022, that is 0644, and a folder 0777 less 022,
        // that is 0755. Those are the starting modes checked below, and also what a repository
        // that left modes to the umask would produce. The mask belongs to the whole process, so it
        // is put back afterwards.
        const mode_t previousMask = ::umask(022);
        if (existingWide) {
            QVERIFY(QDir().mkpath(directory));
            QVERIFY(writeAll(path, "[]"));
            QCOMPARE(modeOf(path), 0644);
            QCOMPARE(modeOf(directory), 0755);
        }
        PlaylistRepository repository(directory);
        test::await(repository.load());
        if (saveAfterLoad)
            test::await(repository.save(test::samplePlaylist()));
        ::umask(previousMask);
        QCOMPARE(modeOf(directory), 0700);
        QCOMPARE(modeOf(path), 0600);
    }

    void defaultLocationIsTheApplicationDataDirectory()
    {
        const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(!directory.isEmpty());
        // Clears what an interrupted run may have left, so the existence check below can only be
        // met by this save.
        QFile::remove(directory + u"/playlist.json"_s);
        ServiceRegistry registry;
        PlaylistRepository& repository = registry.read(playlistRepositoryProvider);
        test::await(repository.save(test::samplePlaylist()));
        QVERIFY(QFile::exists(directory + u"/playlist.json"_s));
        QCOMPARE(test::await(repository.load()).size(), 2);
        QFile::remove(directory + u"/playlist.json"_s);
    }

    void unreadableFileIsKeptAsideBeforeItIsReplaced()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + u"/playlist.json"_s;
        // The first item is complete and the text breaks off inside the second. That is a syntax
        // error, so the load gives nothing, not one item.
        const QByteArray damaged = R"([{"id":"a","filePath":"/a.mkv","title":"a"},{"id":)";
        QVERIFY(writeAll(path, damaged));
        PlaylistRepository repository(scratch.path());
        test::LogCapture logs;

        QCOMPARE(test::await(repository.load()).size(), 0);
        // Loading only reads: the damaged bytes stay in place and no copy is made until something
        // is about to replace them.
        QCOMPARE(readAll(path), damaged);
        QCOMPARE(entries(scratch.path()), QStringList { u"playlist.json"_s });

        test::await(repository.save(test::samplePlaylist()));
        const QStringList files = entries(scratch.path());
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0), u"playlist.json"_s);
        // Only the start of the name is checked, since the rest is not fixed. The size check above
        // has to pass first for at(1) to be valid.
        QVERIFY2(files.at(1).startsWith(u"playlist.json.corrupt-"_s), qPrintable(files.at(1)));
        QCOMPARE(readAll(scratch.path() + u'/' + files.at(1)), damaged);
        QCOMPARE(test::await(repository.load()).size(), 2);
        QVERIFY(logs.contains(category,
            u"Playlist illisible conservée sous "_s + scratch.path() + u'/' + files.at(1)));

        // Once the file is readable again, saving sets nothing more aside.
        test::await(repository.save({}));
        // Still two entries, the playlist and the first copy: the good save and load in between
        // cleared the damaged state.
        QCOMPARE(entries(scratch.path()).size(), 2);
    }

    // Whether a file is set aside is decided when it is loaded: a write never reads the file
    // it replaces, so a file damaged after a good load is simply replaced.
    void unreadableIsJudgedAtLoadNotAtWrite()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + u"/playlist.json"_s;
        PlaylistRepository repository(scratch.path());
        test::await(repository.save(test::samplePlaylist()));
        QCOMPARE(test::await(repository.load()).size(), 2);
        // Damages the file behind the repository's back, after it has judged it readable.
        QVERIFY(writeAll(path, "[{"));
        // One item where the file had two, so the final count of 1 shows that this save landed.
        // The damaged text is gone without a copy.
        test::await(repository.save(test::samplePlaylist().mid(1)));
        QCOMPARE(entries(scratch.path()), QStringList { u"playlist.json"_s });
        QCOMPARE(test::await(repository.load()).size(), 1);
    }

    // Keys a newer version wrote into an item survive this version's saves, value for value
    // (nested objects and arrays, fractions, large numbers), after the item's own keys; an item
    // removed takes its keys with it, and unknown keys of tracks are not kept.
    void unknownItemKeysAreWrittenBack()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + u"/playlist.json"_s;
        // Values chosen to break under a careless rewrite: 18446744073709551615 fits neither a
        // signed 64-bit integer nor a double exactly, 2.5 would suffer from integer handling, and
        // the accented letter from a wrong encoding. "trackExtra" sits in a track, where unknown
        // keys are expected to vanish.
        const QByteArray written = R"([
 {"id":"a","filePath":"/a.mkv","title":"A","resumePositionMs":90000,
  "future":{"list":[1,2.5,{"deep":[true,null,"é"]}],"n":18446744073709551615},
  "audioTracks":[{"id":"t1","type":"audio","trackExtra":1}],"note":"x"},
 {"id":"b","filePath":"/b.mkv","title":"B","resumePositionMs":null}
])";
        QVERIFY(writeAll(path, written));
        PlaylistRepository repository(scratch.path());
        QList<MediaItem> items = test::await(repository.load());
        QCOMPARE(items.size(), 2);
        test::await(repository.save(items));

        // Reads the result with Qt's own JSON parser, so the check does not depend on the codec
        // under test.
        const auto parse = [](const QByteArray& text) { return QJsonDocument::fromJson(text); };
        const QJsonArray saved = parse(readAll(path)).array();
        const QJsonObject a = saved.at(0).toObject();
        QCOMPARE(a.value(u"resumePositionMs"_s).toInteger(), 90000);
        QCOMPARE(a.value(u"note"_s).toString(), u"x"_s);
        const QJsonObject future = a.value(u"future"_s).toObject();
        // Both sides pass through the same parser and compact writer, so layout differences do not
        // count. The large number is rounded the same way on both sides, which is why its digits
        // are looked for in the raw text further down.
        QCOMPARE(QJsonDocument(future).toJson(QJsonDocument::Compact),
            QJsonDocument(parse(written).array().at(0).toObject().value(u"future"_s).toObject())
                .toJson(QJsonDocument::Compact));
        QVERIFY(!a.value(u"audioTracks"_s).toArray().at(0).toObject().contains(u"trackExtra"_s));
        // After the keys this version writes, which keep their place.
        QCOMPARE(saved.at(1).toObject().value(u"resumePositionMs"_s).type(), QJsonValue::Null);
        const QByteArray text = readAll(path);
        QVERIFY(text.contains("18446744073709551615"));
        QVERIFY(text.contains("2.5"));
        // Looks at the text because QJsonObject does not keep the order of keys in the file. Each
        // search finds the first occurrence, which belongs to the first item.
        QVERIFY(text.indexOf("\"burnInSubtitles\"") < text.indexOf("\"resumePositionMs\""));

        // Written again from what the load kept, not from the file: still there; gone with
        // their item.
        test::await(repository.save(items));
        QCOMPARE(parse(readAll(path)).array().at(0).toObject().value(u"note"_s).toString(), u"x"_s);
        // Leaves out item "a". Its unknown keys must go too, although the repository still held
        // them from the load.
        test::await(repository.save(items.mid(1)));
        QVERIFY(!readAll(path).contains("future"));
        QVERIFY(readAll(path).contains("resumePositionMs"));
    }

    // One bad item costs that item, not the list: the others load, the log says how many
    // were dropped, and the original is set aside whole before the next save replaces it.
    void fileWithABadItemIsRepairedAndKeptAside()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + u"/playlist.json"_s;
        // The text is valid JSON; only "b" is wrong, with its size written as a string. This is
        // the case where items are dropped, as opposed to a document that cannot be read at all.
        const QByteArray damaged = R"([{"id":"a","filePath":"/a.mkv","title":"a"},
            {"id":"b","filePath":"/b.mkv","title":"b","fileSizeBytes":"12"},
            {"id":"c","filePath":"/c.mkv","title":"c"}])";
        QVERIFY(writeAll(path, damaged));
        PlaylistRepository repository(scratch.path());
        test::LogCapture logs;

        // Uses restore, which gives the dropped count along with the items, where load is used in
        // this file for the items alone.
        const PlaylistRepository::Restored restored = test::await(repository.restore());
        QCOMPARE(restored.droppedItems, 1);
        QCOMPARE(restored.items.size(), 2);
        QCOMPARE(restored.items.at(0).id, u"a"_s);
        QCOMPARE(restored.items.at(1).id, u"c"_s);
        QVERIFY(logs.contains(
            category, u"Playlist réparée : 1 élément(s) illisible(s) écarté(s), 2 conservé(s)"_s));
        // The repair exists only in memory so far; the file changes with the next save.
        QCOMPARE(readAll(path), damaged);

        test::await(repository.save(restored.items));
        const QStringList files = entries(scratch.path());
        QCOMPARE(files.size(), 2);
        QVERIFY2(files.at(1).startsWith(u"playlist.json.corrupt-"_s), qPrintable(files.at(1)));
        QCOMPARE(readAll(scratch.path() + u'/' + files.at(1)), damaged);
        // The rewritten file holds only the two good items, so reading it again drops nothing.
        const PlaylistRepository::Restored again = test::await(repository.restore());
        QCOMPARE(again.droppedItems, 0);
        QCOMPARE(again.items.size(), 2);
    }

    // The two blank rows matter because such files hold no list to rescue, so a copy would only be
    // clutter.
    void readableOrBlankFileIsReplacedWithoutCopy_data()
    {
        QTest::addColumn<QByteArray>("previous");
        QTest::newRow("valid list") << QByteArray(R"([{"id":"a","filePath":"/a","title":"a"}])");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("white space") << QByteArray(" \n\t");
    }

    void readableOrBlankFileIsReplacedWithoutCopy()
    {
        QFETCH(QByteArray, previous);
        QTemporaryDir scratch;
        QVERIFY(writeAll(scratch.path() + u"/playlist.json"_s, previous));
        PlaylistRepository repository(scratch.path());
        // Saves without any load before it, so replacing an existing file must also work when the
        // repository has not looked at it.
        test::await(repository.save(test::samplePlaylist()));
        QCOMPARE(entries(scratch.path()), QStringList { u"playlist.json"_s });
        QCOMPARE(test::await(repository.load()).size(), 2);
    }

    void failedSaveLeavesThePreviousFileWhole()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + u"/playlist.json"_s;
        PlaylistRepository repository(scratch.path());
        const QList<MediaItem> previous = test::samplePlaylist().mid(1);
        test::await(repository.save(previous));
        const QByteArray before = readAll(path);

        QList<MediaItem> longer;
        // Fifty times the two sample items makes 100, far more than the limit below leaves room
        // for.
        for (int i = 0; i < 50; ++i)
            longer += test::samplePlaylist();
        test::LogCapture logs;
        {
            // A little more than the old file's size: the new content can begin to be written and
            // fails partway. A save that wrote straight over playlist.json would leave it cut
            // short. The inner scope lifts the limit before the checks, as it applies to the whole
            // process.
            FileSizeLimit fullDisk(before.size() + 100);
            QVERIFY(fullDisk.active());
            test::await(repository.save(longer));
        }
        QCOMPARE(readAll(path), before);
        // The abandoned attempt must leave no partial file beside the playlist.
        QCOMPARE(entries(scratch.path()), QStringList { u"playlist.json"_s });
        QVERIFY(logs.containsFragment(category, u"Échec de l'enregistrement de la playlist"_s));
        QCOMPARE(
            test::describeItems(test::await(repository.load())), test::describeItems(previous));
    }

    void oversizedFileLoadsEmptyWithoutBeingRead()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + u"/playlist.json"_s;
        {
            // Sparse: 100 MB that costs no disk, starting with what looks like a valid list.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[]");
            // Growing the file fills the rest with null bytes, which take no disk blocks where the
            // file system supports holes.
            QVERIFY(file.resize(100LL * 1024 * 1024));
        }
        PlaylistRepository repository(scratch.path());
        QCOMPARE(test::await(repository.load()).size(), 0);
        // The size is unchanged, so the load neither truncated nor replaced the file it turned
        // down.
        QCOMPARE(QFileInfo(path).size(), 100LL * 1024 * 1024);
    }

    void somethingOtherThanAFileLoadsEmpty()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + u"/playlist.json"_s;
        // A FIFO would block a plain read forever.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        PlaylistRepository repository(scratch.path());
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The
        // wait is given five seconds explicitly, so that a blocked load shows as a failure.
        QCOMPARE(test::await(repository.load(), std::chrono::seconds(5)).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPlaylistRepository)
#include "tst_playlist_repository.moc"
