/*
 * Checks how text typed by a user is split into host and port, or refused with a reason. Each row
 * gives the text, the expected problem and, for accepted text, the parts.
 */
#include "features/discovery/domain/receiver_address.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ReceiverAddress::Problem)

class TestReceiverAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsWhatTheUserTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ReceiverAddress::Problem>("problem");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port"); // 0: none typed
        using P = ReceiverAddress::Problem;
        QTest::newRow("address") << u" 192.168.1.5 "_s << P::none << u"192.168.1.5"_s << 0;
        QTest::newRow("address and port")
            << u"192.168.1.5:36667"_s << P::none << u"192.168.1.5"_s << 36667;
        QTest::newRow("name and port") << u"tv.local:7000"_s << P::none << u"tv.local"_s << 7000;
        QTest::newRow("highest port") << u"10.0.0.1:65535"_s << P::none << u"10.0.0.1"_s << 65535;
        QTest::newRow("empty") << u"   "_s << P::empty << QString() << 0;
        // A missing host is reported as empty, even though the port itself is valid.
        QTest::newRow("port alone") << u":7000"_s << P::empty << QString() << 0;
        QTest::newRow("port zero") << u"10.0.0.1:0"_s << P::invalidPort << QString() << 0;
        QTest::newRow("port too large") << u"10.0.0.1:65536"_s << P::invalidPort << QString() << 0;
        QTest::newRow("port signed") << u"10.0.0.1:+80"_s << P::invalidPort << QString() << 0;
        // A colon with nothing after it is an error, unlike no colon at all, which means no port
        // was typed.
        QTest::newRow("port missing") << u"10.0.0.1:"_s << P::invalidPort << QString() << 0;
        QTest::newRow("bracketed IPv6")
            << u"[fe80::1]:7000"_s << P::ipv6Unsupported << QString() << 0;
        // Splitting at the last colon would read this as host "fe80:" with port 1, so it must be
        // recognised as IPv6 instead.
        QTest::newRow("bare IPv6") << u"fe80::1"_s << P::ipv6Unsupported << QString() << 0;
    }
    void readsWhatTheUserTyped()
    {
        QFETCH(QString, text);
        QFETCH(ReceiverAddress::Problem, problem);
        QFETCH(QString, host);
        QFETCH(int, port);
        const ReceiverAddress address = ReceiverAddress::parse(text);
        QCOMPARE(address.problem, problem);
        // Host and port are not compared for refused text; the empty string and 0 in those rows
        // only fill the columns.
        if (problem != ReceiverAddress::Problem::none)
            return;
        QCOMPARE(address.host, host);
        // 0 can stand for "no port" because a typed 0 is refused above.
        QCOMPARE(address.port, port ? std::optional<int>(port) : std::nullopt);
    }
};

QTEST_MAIN(TestReceiverAddress)
#include "tst_receiver_address.moc"
