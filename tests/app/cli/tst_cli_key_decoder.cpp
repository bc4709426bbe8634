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
        QTest::newRow("letters in both cases")
            << QByteArray(" +=-mMnNpPqQ")
            << QList { K::playPause, K::volumeUp, K::volumeUp, K::volumeDown, K::mute, K::mute,
                   K::next, K::next, K::previous, K::previous, K::quit, K::quit };
        QTest::newRow("arrows") << QByteArray("\x1b[C\x1b[D")
                                << QList { K::seekForward, K::seekBack };
        // Up and down, and the arrows of the keypad's application mode (ESC O C), are no keys.
        QTest::newRow("other sequences give nothing")
            << QByteArray("\x1b[A\x1bOC\x1b[B ") << QList { K::playPause };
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
