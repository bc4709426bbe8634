/*
 * Checks that a receiver written to disk comes back with the same fields, and that a damaged or
 * inconsistent file yields nothing. The rejection rows are mostly small edits of one accepted JSON
 * text, so a refusal can be put down to the edit. Files live in a temporary directory that the
 * test object owns and that goes away with it.
 */
#include "features/discovery/data/remembered_receiver_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
const QByteArray good
    = "{\"id\":\"airPlay:10.0.0.5:36667\",\"name\":\"Kodi\",\"protocol\":\"airPlay\","
      "\"host\":\"10.0.0.5\",\"port\":36667}";
// The id ends in 0 as well, so it agrees with the port and only the port's range is at fault.
const QByteArray zeroPort = "{\"id\":\"dlna:10.0.0.5:0\",\"name\":\"x\",\"protocol\":\"dlna\","
                            "\"host\":\"10.0.0.5\",\"port\":0}";
const QByteArray elsewhere
    = "{\"id\":\"dlna:10.0.0.5:80\",\"name\":\"x\",\"protocol\":\"dlna\",\"host\":\"10.0.0.5\","
      "\"port\":80,\"avTransportControlUrl\":\"http://127.0.0.1:8089/avt\"}";
} // namespace

class TestRememberedReceiverFile : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // Every call overwrites the same file. The QFile is destroyed on return, which flushes and
    // closes it before the caller reads the path.
    QString writeText(const QByteArray& text)
    {
        const QString path = _dir.filePath(u"last_receiver.json"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(text);
        return path;
    }

private Q_SLOTS:
    void keepsTheReceiverForTheOwnerOnly()
    {
        // The quotes in the name must survive JSON escaping.
        const TvReceiver salon
            = TvReceiver::make(u"Salon \"TV\""_s, u"192.168.1.40"_s, 9197, CastProtocolType::dlna,
                u"http://192.168.1.40:9197/avt"_s, u"http://192.168.1.40:9197/rc"_s);
        // Nothing here creates "sub", so write() has to make the missing directory itself.
        const QString path = _dir.filePath(u"sub/last_receiver.json"_s);
        QVERIFY(RememberedReceiverFile::write(path, salon));
        // Masks out the owner's bits: only group and other read or write access fails the
        // comparison.
        QCOMPARE(QFileInfo(path).permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                    | QFileDevice::WriteOther),
            QFileDevice::Permissions {});
        const auto read = RememberedReceiverFile::read(path);
        QVERIFY(read);
        QCOMPARE(read->id, salon.id);
        QCOMPARE(read->name, salon.name);
        QCOMPARE(read->avTransportControlUrl, salon.avTransportControlUrl);
        QCOMPARE(read->renderingControlUrl, salon.renderingControlUrl);
        QVERIFY(!read->isManual);
    }

    void ignoresWhatItCannotTrust_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("{\"id\":");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("id of another address")
            << QByteArray(good).replace("\"id\":\"airPlay:10.0.0.5", "\"id\":\"airPlay:10.0.0.6");
        QTest::newRow("unknown protocol")
            << QByteArray(good).replace("\"protocol\":\"airPlay\"", "\"protocol\":\"miracast\"");
        QTest::newRow("port out of range") << zeroPort;
        QTest::newRow("control URL on another host") << elsewhere;
        // The name alone takes maxBytes, so the whole object is over the limit though still
        // well-formed.
        QTest::newRow("too large") << QByteArray(good).replace("\"Kodi\"",
            QByteArray("\"" + QByteArray(RememberedReceiverFile::maxBytes, 'k') + "\""));
    }
    void ignoresWhatItCannotTrust()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!RememberedReceiverFile::read(writeText(text)));
        // The same file with its defect mended is read, so the rows show one defect each.
        QVERIFY(RememberedReceiverFile::read(writeText(good)));
    }
};

QTEST_MAIN(TestRememberedReceiverFile)
#include "tst_remembered_receiver_file.moc"
