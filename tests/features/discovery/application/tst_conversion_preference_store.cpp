/*
 * Checks that the conversion preference store writes explicit choices to a tab-separated file and
 * reads them back, and that its parser drops lines it cannot use. The first test opens two stores
 * one after the other on the same temporary directory to stand for two runs of the program. The
 * second calls the static parser directly, with no file involved.
 */
#include "features/discovery/application/conversion_preference_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

class TestConversionPreferenceStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The choice per television survives a restart; "Automatic" is the absence of a line.
    void choicesAreKeptPerReceiverAcrossRuns()
    {
        QTemporaryDir dir;
        {
            ConversionPreferenceStore store(dir.path());
            QCOMPARE(
                store.preferenceFor(u"dlna:10.0.0.5:49152"_s), ConversionPreference::automatic);
            QVERIFY(
                store.setPreference(u"dlna:10.0.0.5:49152"_s, ConversionPreference::alwaysConvert));
            QVERIFY(store.setPreference(
                u"googleCast:10.0.0.7:8009"_s, ConversionPreference::neverConvert));
            QVERIFY(store.setPreference(
                u"googleCast:10.0.0.7:8009"_s, ConversionPreference::automatic));
            store.overrideForThisRun(
                u"airPlay:10.0.0.9:7000"_s, ConversionPreference::neverConvert);
            QCOMPARE(store.preferenceFor(u"airPlay:10.0.0.9:7000"_s),
                ConversionPreference::neverConvert);
        }
        // Exact bytes are compared: three receivers were touched, but the one set back to
        // automatic and the one overridden for the run must leave nothing, so a single line
        // remains.
        QFile file(dir.filePath(ConversionPreferenceStore::fileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("dlna:10.0.0.5:49152\talways\n"));
        ConversionPreferenceStore again(dir.path());
        QCOMPARE(
            again.preferenceFor(u"dlna:10.0.0.5:49152"_s), ConversionPreference::alwaysConvert);
        QCOMPARE(
            again.preferenceFor(u"googleCast:10.0.0.7:8009"_s), ConversionPreference::automatic);
        // A run's own choice is never written.
        QCOMPARE(again.preferenceFor(u"airPlay:10.0.0.9:7000"_s), ConversionPreference::automatic);
    }

    void malformedLinesAreIgnored()
    {
        // Of the five lines, two survive: the line without a tab, the one with an empty key and
        // the one with an unknown word are dropped, while the carriage return after "always" must
        // not spoil the value.
        const auto entries = ConversionPreferenceStore::parse(
            u"a\tnever\nno tab here\n\tnever\nb\tsometimes\nc\talways\r\n"_s);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.value(u"a"_s), ConversionPreference::neverConvert);
        QCOMPARE(entries.value(u"c"_s), ConversionPreference::alwaysConvert);
    }
};

QTEST_GUILESS_MAIN(TestConversionPreferenceStore)
#include "tst_conversion_preference_store.moc"
