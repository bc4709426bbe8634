/*
 * Checks the service that turns what the desktop passes in, such as quoted text, file URIs or
 * stray options, into a clean list of paths and hands it to a callback in batches. The cleaning is
 * a static function tested by table. The delivery tests use a real channel in the same process:
 * start() merges the launch arguments with the files the host has queued, and later calls on the
 * channel each bring a batch of their own, until dispose() removes the handler.
 */
#include "core/lifecycle/external_file_open_service.h"
#include "core/lifecycle/open_files_channel.h"
#include "support/await.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

// Needed for the style column of the table below.
Q_DECLARE_METATYPE(FilePathStyle)

// How the files the desktop asks to open are cleaned, and how they reach the program: the
// launch arguments at start, later batches through the open-files channel.
class TestExternalFileOpenService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The path style is a column rather than taken from the platform, so the Windows and POSIX
    // rules are both tested on every system.
    void normalizeIncomingFilePaths_data()
    {
        QTest::addColumn<FilePathStyle>("style");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("expected");
        const auto posix = FilePathStyle::posix;
        const auto windows = FilePathStyle::windows;

        QTest::newRow("plain paths in order")
            << posix << QStringList { u"/v/b.mkv"_s, u"/v/a.mkv"_s }
            << QStringList { u"/v/b.mkv"_s, u"/v/a.mkv"_s };
        QTest::newRow("trimmed") << posix << QStringList { u"  /v/a.mkv \t"_s }
                                 << QStringList { u"/v/a.mkv"_s };
        QTest::newRow("double quotes")
            << windows << QStringList { u"\"C:\\Videos\\My film.mkv\""_s }
            << QStringList { u"C:\\Videos\\My film.mkv"_s };
        // Trimming happens again once the quotes are off, so spaces just inside them go too.
        QTest::newRow("single quotes, inner spaces trimmed")
            << posix << QStringList { u"' /v/a.mkv '"_s } << QStringList { u"/v/a.mkv"_s };
        // Each of these is empty once trimmed and unquoted, and empty entries are dropped.
        QTest::newRow("quotes of spaces, lone quotes, empty")
            << posix << QStringList { u"\"   \""_s, u"\"\""_s, u"''"_s, u"   "_s, QString() }
            << QStringList {};
        // Quotes come off only as a matching pair. Otherwise they are kept as part of the name,
        // and the entry is not rejected.
        QTest::newRow("mismatched quotes stay")
            << posix << QStringList { u"\"/v/a.mkv'"_s } << QStringList { u"\"/v/a.mkv'"_s };
        // The option test comes after unquoting, so "-x" in quotes is dropped as well, and so is a
        // lone dash.
        QTest::newRow("options dropped, also quoted")
            << posix << QStringList { u"--verbose"_s, u"\"-x\""_s, u"-"_s, u"/v/a.mkv"_s }
            << QStringList { u"/v/a.mkv"_s };
        QTest::newRow("exact repeats dropped, case kept")
            << posix << QStringList { u"/v/A.mkv"_s, u"/v/a.mkv"_s, u"/v/A.mkv"_s }
            << QStringList { u"/v/A.mkv"_s, u"/v/a.mkv"_s };
        // Repeats are looked for after decoding: %20 becomes a space, the two entries are then
        // equal, and the first one stays.
        QTest::newRow("uri and its path are one file")
            << posix << QStringList { u"/v/My film.mkv"_s, u"file:///v/My%20film.mkv"_s }
            << QStringList { u"/v/My film.mkv"_s };

        // The escapes are read as UTF-8 bytes: %C3%A9 gives é, %20 a space and %23 a literal #
        // that does not start a fragment.
        QTest::newRow("posix uri decoded")
            << posix << QStringList { u"file:///home/u/Vid%C3%A9o%20%231.mp4"_s }
            << QStringList { u"/home/u/Vidéo #1.mp4"_s };
        QTest::newRow("posix scheme in any case")
            << posix << QStringList { u"FILE:///v/a.mp4"_s, u"File:///v/b.mp4"_s }
            << QStringList { u"/v/a.mp4"_s, u"/v/b.mp4"_s };
        QTest::newRow("posix localhost") << posix << QStringList { u"file://localhost/v/a.mp4"_s }
                                         << QStringList { u"/v/a.mp4"_s };
        // These URIs are dropped whole, not repaired. A remote host has no local POSIX path, and a
        // decoded %2F or %00 would change where a name ends: a slash splits it, and a NUL ends it
        // for C functions.
        QTest::newRow("posix remote host, query, fragment, escaped slash, NUL")
            << posix
            << QStringList { u"file://nas/v/a.mp4"_s, u"file:///v/a.mp4?x=1"_s,
                   u"file:///v/a.mp4#t"_s, u"file:///v/a%2Fb.mp4"_s, u"file:///v/a%00.mp4"_s }
            << QStringList {};

        QTest::newRow("windows drive and escaped space")
            << windows << QStringList { u"file:///C:/Videos/My%20film.mkv"_s }
            << QStringList { u"C:\\Videos\\My film.mkv"_s };
        QTest::newRow("windows scheme in any case")
            << windows << QStringList { u"FILE:///C:/a.mp4"_s } << QStringList { u"C:\\a.mp4"_s };
        // The root needs its backslash: "D:" alone means the current folder on that drive.
        QTest::newRow("windows drive root")
            << windows << QStringList { u"file:///D:"_s } << QStringList { u"D:\\"_s };
        // Unlike in the POSIX style, a host is accepted here and becomes the server part of a UNC
        // path.
        QTest::newRow("windows unc host")
            << windows << QStringList { u"file://nas/share/film.mkv"_s }
            << QStringList { u"\\\\nas\\share\\film.mkv"_s };
        QTest::newRow("windows rooted without drive")
            << windows << QStringList { u"file:///Videos/a.mp4"_s }
            << QStringList { u"\\Videos\\a.mp4"_s };
        // %3F decodes to a question mark, which Windows file names cannot hold, and %5C to a
        // backslash, which would add a folder level.
        QTest::newRow("windows query, fragment, reserved character")
            << windows
            << QStringList { u"file:///C:/a.mp4?x"_s, u"file:///C:/a.mp4#t"_s,
                   u"file:///C:/a%3F.mp4"_s, u"file:///C:/a%5Cb.mp4"_s }
            << QStringList {};
        QTest::newRow("plain windows path untouched")
            << windows << QStringList { u"C:\\a b\\c.mkv"_s }
            << QStringList { u"C:\\a b\\c.mkv"_s };
    }

    void normalizeIncomingFilePaths()
    {
        QFETCH(FilePathStyle, style);
        QFETCH(QStringList, items);
        QFETCH(QStringList, expected);
        QCOMPARE(ExternalFileOpenService::normalizeIncomingFilePaths(items, style), expected);
    }

    void startDeliversLaunchArgumentsOnceAndLaterBatches()
    {
        // Declared before the service, so the channel outlives the object that was given its
        // address.
        OpenFilesChannel channel;
        int hostCalls = 0;
        channel.setHostHandler([&hostCalls](QString method, QVariant) -> QCoro::Task<QVariant> {
            ++hostCalls;
            co_return method == u"getInitialFiles"_s ? QVariant(QStringList { u"/queued.mkv"_s })
                                                     : QVariant();
        });
        QList<QStringList> batches;
        ExternalFileOpenService service({ u"--verbose"_s, u"/a.mkv"_s, u"/a.mkv"_s }, &channel,
            [&batches](QStringList paths) -> QCoro::Task<> {
                batches.append(paths);
                co_return;
            });
        test::await(service.start());
        // The second start must neither ask the host again nor deliver again, hence one host call
        // and one batch below.
        test::await(service.start());
        QCOMPARE(hostCalls, 1);
        // One batch for both sources, launch arguments first. The option and the repeated /a.mkv
        // are gone.
        QCOMPARE(batches, (QList<QStringList> { { u"/a.mkv"_s, u"/queued.mkv"_s } }));

        // Only text elements of a list count; other methods and arguments are ignored.
        channel.invokeAppMethod(
            u"onFilesOpened"_s, QVariantList { u"/b.mkv"_s, 42, u"-x"_s, u"file:///c%20d.mkv"_s });
        channel.invokeAppMethod(u"onFilesOpened"_s, u"/not-a-list.mkv"_s);
        channel.invokeAppMethod(u"somethingElse"_s, QStringList { u"/e.mkv"_s });
        // Nothing is left after cleaning, and an empty list is not delivered.
        channel.invokeAppMethod(u"onFilesOpened"_s, QStringList { u"--only-options"_s });
        QTRY_COMPARE(batches.size(), 2);
        // Of the four elements, 42 is not text and "-x" is an option; the URI arrives decoded as
        // "/c d.mkv".
        QCOMPARE(batches.last(), (QStringList { u"/b.mkv"_s, u"/c d.mkv"_s }));
        // Gives the three ignored calls time to produce a batch, if they were going to.
        QTest::qWait(20);
        QCOMPARE(batches.size(), 2);

        test::await(service.dispose());
        QVERIFY(!channel.hasAppHandler());
    }

    void hostWithoutAnswerStillDeliversLaunchArguments()
    {
        OpenFilesChannel channel; // no host handler: "getInitialFiles" is not implemented
        QList<QStringList> batches;
        ExternalFileOpenService service(
            { u"/a.mkv"_s }, &channel, [&batches](QStringList paths) -> QCoro::Task<> {
                batches.append(paths);
                co_return;
            });
        // A host that does not know the method must not make start() fail or lose the launch
        // arguments.
        test::await(service.start());
        QCOMPARE(batches, (QList<QStringList> { { u"/a.mkv"_s } }));
    }

    void launchWithoutFilesDeliversNothingButListens()
    {
        OpenFilesChannel channel;
        int batches = 0;
        ExternalFileOpenService service({}, &channel, [&batches](QStringList) -> QCoro::Task<> {
            ++batches;
            co_return;
        });
        test::await(service.start());
        // The callback is not called with an empty list, yet the handler is in place for files
        // opened later.
        QCOMPARE(batches, 0);
        QVERIFY(channel.hasAppHandler());
    }
};

QTEST_GUILESS_MAIN(TestExternalFileOpenService)
#include "tst_external_file_open_service.moc"
