/*
 * Checks the two notifiers that keep the accent palette and the interface language in small text
 * files. A notifier is built on a folder, starts from its default and reads its file later, so the
 * tests write the file first, build the notifier and then wait for isLoaded before they trust the
 * state. Selecting a value changes the state and saves it, which is checked by reading the file's
 * bytes back. Each test works in its own temporary folder, removed when the test function ends.
 */
#include "support/await.h"
#include "ui/theme/accent_palette_notifier.h"
#include "ui/theme/app_locale_notifier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

using OptionalCode = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalCode)
Q_DECLARE_METATYPE(AppAccentPalette)

namespace {
// Opening with WriteOnly empties an existing file, so the content replaces what was there. The
// folder must already exist. A failed QVERIFY marks the test as failed but returns from this
// helper alone, not from its caller.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Gives a marker instead of empty bytes when the file cannot be opened, so a test can tell a file
// that was not written from one written empty. The loading tables use the same marker for "write
// no file".
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}
} // namespace

// The two saved interface preferences: what a stored file selects, and what selecting writes.
class TestPreferenceNotifiers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paletteLoading_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<absent>": no file
        QTest::addColumn<AppAccentPalette>("palette");
        QTest::newRow("no file") << QByteArray("<absent>") << AppAccentPalette::amber;
        // The stored text is trimmed before the lookup, since appAccentPaletteFromId itself
        // rejects a padded id.
        QTest::newRow("padded with a line end")
            << QByteArray("  mint \n") << AppAccentPalette::mint;
        QTest::newRow("capital letter") << QByteArray("Mint") << AppAccentPalette::amber;
        QTest::newRow("unknown") << QByteArray("teal") << AppAccentPalette::amber;
        QTest::newRow("too long to be ours") << QByteArray(5000, 'x') << AppAccentPalette::amber;
    }

    void paletteLoading()
    {
        QFETCH(QByteArray, content);
        QFETCH(AppAccentPalette, palette);
        QTemporaryDir dir;
        if (content != "<absent>")
            writeFile(dir.filePath(u"accent_palette.txt"_s), content);
        AccentPaletteNotifier notifier(dir.path());
        QCOMPARE(notifier.state(), AppAccentPalette::amber); // first frame needs no disk
        // Runs the event loop until the load has finished. Without this wait the state would still
        // be the amber checked just above, and the mint row would fail.
        QTRY_VERIFY(notifier.isLoaded());
        QCOMPARE(notifier.state(), palette);
    }

    // A file that holds only white space names no palette, so loading must not put amber back over
    // a choice already made.
    void emptyPaletteFileKeepsSelection()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"accent_palette.txt"_s), " \n");
        AccentPaletteNotifier notifier(dir.path());
        test::await(notifier.select(AppAccentPalette::cyan)); // before the load ran
        QTRY_VERIFY(notifier.isLoaded());
        QCOMPARE(notifier.state(), AppAccentPalette::cyan);
    }

    void paletteSelectionIsSavedOnlyWhenItChanges()
    {
        QTemporaryDir dir;
        // None of these nested folders exists yet; saving the first real change has to create
        // them.
        const QString folder = dir.filePath(u"not/yet/there"_s);
        const QString file = QDir(folder).filePath(u"accent_palette.txt"_s);
        AccentPaletteNotifier notifier(folder);
        QTRY_VERIFY(notifier.isLoaded());
        int changes = 0;
        // Connected after the load, so the counter sees just the changes made by the selections
        // below.
        connect(&notifier, &NotifierBase::changed, this, [&changes] { ++changes; });

        // Amber is already the state, so selecting it sends no signal and leaves the disk
        // untouched.
        test::await(notifier.select(AppAccentPalette::amber));
        QCOMPARE(changes, 0);
        QCOMPARE(readFile(file), QByteArray("<absent>"));

        test::await(notifier.select(AppAccentPalette::violet));
        QCOMPARE(changes, 1);
        QCOMPARE(readFile(file), QByteArray("violet"));
        // A new notifier still answers amber although the file says violet, because it is asked
        // before the event loop has run its load. The second one waits and gets violet.
        QCOMPARE(AccentPaletteNotifier(folder).state(), AppAccentPalette::amber);
        AccentPaletteNotifier reloaded(folder);
        QTRY_VERIFY(reloaded.isLoaded());
        QCOMPARE(reloaded.state(), AppAccentPalette::violet);
    }

    // An absent code means following the system. The word system, blank text and a code that is
    // not offered all lead there, and pt_BR is refused rather than shortened to pt.
    void localeLoading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<OptionalCode>("code");
        QTest::newRow("no file") << QByteArray("<absent>") << OptionalCode();
        QTest::newRow("system") << QByteArray("system") << OptionalCode();
        QTest::newRow("only white space") << QByteArray(" \n\t") << OptionalCode();
        QTest::newRow("french with a line end") << QByteArray("fr\n") << OptionalCode(u"fr"_s);
        QTest::newRow("arabic") << QByteArray("ar") << OptionalCode(u"ar"_s);
        QTest::newRow("italian is not offered") << QByteArray("it") << OptionalCode();
        QTest::newRow("with a country") << QByteArray("pt_BR") << OptionalCode();
        QTest::newRow("capital letters") << QByteArray("FR") << OptionalCode();
    }

    void localeLoading()
    {
        QFETCH(QByteArray, content);
        QFETCH(OptionalCode, code);
        QTemporaryDir dir;
        if (content != "<absent>")
            writeFile(dir.filePath(u"app_locale.txt"_s), content);
        AppLocaleNotifier notifier(dir.path());
        QCOMPARE(notifier.state(), OptionalCode());
        QTRY_VERIFY(notifier.isLoaded());
        QCOMPARE(notifier.state(), code);
    }

    // An unusable stored code is ignored, so the German chosen before the load was awaited must
    // survive it.
    void unknownStoredCodeLeavesCurrentLanguage()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"app_locale.txt"_s), "it");
        AppLocaleNotifier notifier(dir.path());
        test::await(notifier.select(u"de"_s));
        QTRY_VERIFY(notifier.isLoaded());
        QCOMPARE(notifier.state(), OptionalCode(u"de"_s));
    }

    void localeSelectionWritesCodeOrSystem()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"app_locale.txt"_s);
        AppLocaleNotifier notifier(dir.path());
        QTRY_VERIFY(notifier.isLoaded());

        // An unknown code counts as following the system. That is already the state here, so
        // nothing is written; from zh below, the same call is a change and writes system.
        test::await(notifier.select(u"ja"_s)); // outside the list while following the system
        QCOMPARE(readFile(file), QByteArray("<absent>"));

        test::await(notifier.select(u"zh"_s));
        QCOMPARE(notifier.state(), OptionalCode(u"zh"_s));
        QCOMPARE(readFile(file), QByteArray("zh"));

        test::await(notifier.select(u"ja"_s));
        QCOMPARE(notifier.state(), OptionalCode());
        QCOMPARE(readFile(file), QByteArray("system"));

        // The odd content acts as a probe: if selecting the current state wrote the file, these
        // bytes would be replaced by system.
        writeFile(file, "tampered");
        test::await(notifier.select(std::nullopt)); // already following the system
        QCOMPARE(readFile(file), QByteArray("tampered"));
    }
};

QTEST_GUILESS_MAIN(TestPreferenceNotifiers)
#include "tst_preference_notifiers.moc"
