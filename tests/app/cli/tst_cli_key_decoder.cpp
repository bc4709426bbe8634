/*
 * Feeds bytes to CliKeyDecoder one at a time, as a terminal delivers them, and collects the keys
 * that come out. An arrow takes three bytes, so the decoder must remember where it is in a
 * sequence and feed() gives nothing until a key is complete. Each row starts with a new decoder.
 */
#include "app/cli/cli_key_decoder.h"

#include <QTest>

using namespace lumivane;

Q_DECLARE_METATYPE(QList<CliCastKey>)

class TestCliKeyDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesTypedBytes_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QList<CliCastKey>>("keys");
        using K = CliCastKey;
        // Twelve bytes, twelve keys: `+` and `=` both raise the volume.
        QTest::newRow("letters in both cases")
            << QByteArray(" +=-mMnNpPqQ")
            << QList { K::playPause, K::volumeUp, K::volumeUp, K::volumeDown, K::mute, K::mute,
                   K::next, K::next, K::previous, K::previous, K::quit, K::quit };
        QTest::newRow("arrows: right/left seek, up/down volume")
            << QByteArray("\x1b[C\x1b[D\x1b[A\x1b[B")
            << QList { K::seekForward, K::seekBack, K::volumeUp, K::volumeDown };
        // A terminal left in application cursor mode sends ESC O instead of ESC [.
        QTest::newRow("arrows in application cursor mode")
            << QByteArray("\x1bOA\x1bOB\x1bOC\x1bOD")
            << QList { K::volumeUp, K::volumeDown, K::seekForward, K::seekBack };
        // The single playPause comes from the space after `ESC [ 5 ~`. The `P` of `ESC O P` must
        // be swallowed with its sequence, or it would count as "previous".
        QTest::newRow("other sequences give nothing")
            << QByteArray("\x1b[H\x1bOP\x1b[5~ \x1bx") << QList { K::playPause };
        QTest::newRow("other bytes give nothing") << QByteArray("xyz\r\n\t") << QList<K> {};
    }
    void decodesTypedBytes()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QList<CliCastKey>, keys);
        CliKeyDecoder decoder;
        QList<CliCastKey> decoded;
        for (const char byte : typed) {
            if (const std::optional<CliCastKey> key = decoder.feed(byte))
                decoded.append(*key);
        }
        QCOMPARE(decoded, keys);
    }
};

QTEST_GUILESS_MAIN(TestCliKeyDecoder)
#include "tst_cli_key_decoder.moc"
