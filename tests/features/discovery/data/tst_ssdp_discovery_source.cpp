/*
 * Checks how SsdpDiscoverySource words its searches and how it turns what devices send back into a
 * TvReceiver. Most tests call its static functions on fixed input, one for each stage: the search
 * datagram, the response headers, the check of a location against its sender, the decoding of a
 * description's bytes and the parsing of its XML. The last two tests run _fetchDeviceDescription
 * against a local scripted HTTP server, where request, decoding and parsing work together. The
 * expected URLs show one rule throughout: a control URL counts only on the host that the
 * description came from.
 */
#include "features/discovery/data/ssdp_discovery_source.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QRegularExpression>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Headers = QHash<QString, QString>;
// The alias is needed because the macro would take the comma in QHash<QString, QString> as the end
// of its first argument.
Q_DECLARE_METATYPE(Headers)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Both arguments are inserted as raw XML without escaping. The head goes between the root and its
// device, which is the place for elements such as URLBase.
QString description(const QString& deviceContent, const QString& head = {})
{
    return u"<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"_s + head
        + u"<device>"_s + deviceContent + u"</device></root>"_s;
}

// The type includes its version, as in AVTransport:1. No SCPDURL is written, so a test that needs
// one has to build its own service element.
QString service(const QString& type, const QString& controlUrl)
{
    return u"<service><serviceType>urn:schemas-upnp-org:service:"_s + type
        + u"</serviceType><serviceId>x</serviceId><controlURL>"_s + controlUrl
        + u"</controlURL></service>"_s;
}
} // namespace

class TestSsdpDiscoverySource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchDatagramIsByteExact()
    {
        // Compared as one block of bytes, so the order of the headers, each CRLF and the empty
        // line at the end all count.
        QCOMPARE(
            SsdpDiscoverySource::searchDatagram(u"urn:schemas-upnp-org:device:MediaRenderer:1"_s),
            QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: "
                       "\"ssdp:discover\"\r\nMX: 3\r\nST: "
                       "urn:schemas-upnp-org:device:MediaRenderer:1\r\nUSER-AGENT: "
                       "Lumivane/1.0 UPnP/1.1\r\n\r\n"));
        // A search datagram carries a single ST, so this list and its order are fixed here
        // separately from the text of the datagram.
        QCOMPARE(SsdpDiscoverySource::searchTargets,
            (QStringList { u"urn:schemas-upnp-org:device:MediaRenderer:1"_s,
                u"urn:schemas-upnp-org:service:AVTransport:1"_s }));
    }

    void parsesResponseHeaders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Headers>("expected");
        // Names are put in small letters and lose the spaces around them; values lose theirs but
        // keep their case.
        QTest::newRow("crlf, case and spaces")
            << u"HTTP/1.1 200 OK\r\n  LoCaTiOn :  http://10.0.0.5:49152/desc.xml  \r\nST: "
               "urn:x\r\n\r\n"_s
            << Headers { { u"location"_s, u"http://10.0.0.5:49152/desc.xml"_s },
                   { u"st"_s, u"urn:x"_s } };
        // A header with nothing after its colon is kept with an empty value, not left out.
        QTest::newRow("lf only") << u"HTTP/1.1 200 OK\nLOCATION: http://a/\nEXT:\n"_s
                                 << Headers { { u"location"_s, u"http://a/"_s },
                                        { u"ext"_s, QString() } };
        // The first line is taken for the status line without being looked at, so a real header in
        // that place is lost.
        QTest::newRow("first line skipped even with a colon")
            << u"LOCATION: http://first/\r\nX: 1"_s << Headers { { u"x"_s, u"1"_s } };
        // The split is at the first colon, so "A: b:c" keeps "b:c" as its value. A line that
        // starts with a colon has no name and is skipped.
        QTest::newRow("leading colon and no colon ignored")
            << u"HTTP/1.1 200 OK\r\n:LOCATION: http://bad/\r\ngarbage line\r\nA: b:c"_s
            << Headers { { u"a"_s, u"b:c"_s } };
        // The two spellings are the same name once in small letters, so the second value replaces
        // the first.
        QTest::newRow("later header replaces") << u"HTTP/1.1 200 OK\r\nLocation: http://one/\r\n"
                                                  "LOCATION: http://two/\r\n"_s
                                               << Headers { { u"location"_s, u"http://two/"_s } };
        QTest::newRow("empty") << QString() << Headers {};
        // The length of 9 keeps the text from ending at its NUL. Everything up to the line feed is
        // the skipped first line; what remains is one invalid byte on each side of a colon, and
        // fromUtf8 makes a replacement character of each, in the expected value as well.
        QTest::newRow("binary") << QString::fromUtf8("\xff\xfe\x00:\x01\n\x80:\xc3",
            9) << Headers { { QString::fromUtf8("\x80", 1), QString::fromUtf8("\xc3", 1) } };
    }

    void parsesResponseHeaders()
    {
        QFETCH(QString, text);
        QFETCH(Headers, expected);
        QCOMPARE(SsdpDiscoverySource::parseSsdpResponseHeaders(text), expected);
    }

    void acceptsOnlyLocationsOnTheSender_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same host") << u"http://10.0.0.5:49152/d.xml"_s << u"10.0.0.5"_s << true;
        // A socket that serves both IP versions reports an IPv4 sender in this mapped form, which
        // has to equal the plain address in the location.
        QTest::newRow("mapped sender")
            << u"http://10.0.0.5/d.xml"_s << u"::ffff:10.0.0.5"_s << true;
        QTest::newRow("loopback target")
            << u"http://127.0.0.1:8089/health"_s << u"10.0.0.5"_s << false;
        QTest::newRow("other lan host") << u"http://10.0.0.6/d.xml"_s << u"10.0.0.5"_s << false;
        // The location must give the sender's address as a number; a host name is refused even
        // though it might belong to the sender.
        QTest::newRow("host name") << u"http://tv.local/d.xml"_s << u"10.0.0.5"_s << false;
        // The host is right, so the scheme alone is the reason for the refusal.
        QTest::newRow("https") << u"https://10.0.0.5/d.xml"_s << u"10.0.0.5"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << u"10.0.0.5"_s << false;
        // The bracket of the IPv6 address is never closed, so no valid URL comes out of it.
        QTest::newRow("garbage") << u"http://[::1"_s << u"10.0.0.5"_s << false;
    }

    void acceptsOnlyLocationsOnTheSender()
    {
        QFETCH(QString, location);
        QFETCH(QString, sender);
        QFETCH(bool, accepted);
        QCOMPARE(
            SsdpDiscoverySource::isAcceptableLocation(location, QHostAddress(sender)), accepted);
    }

    void parsesDeviceDescription_data()
    {
        // In rows that expect no receiver, the cells after found only complete the row, as the
        // test returns before comparing them.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<std::optional<QString>>("avTransport");
        QTest::addColumn<std::optional<QString>>("renderingControl");
        // The path has a directory, /dev/, so that a control URL with a leading slash and one
        // without give different results.
        const QString loc = u"http://10.0.0.5:49152/dev/desc.xml"_s;
        const std::optional<QString> none;

        // The order of the services does not matter, and the name loses the spaces around it. A
        // leading slash replaces the whole path: /avt/ctl, not /dev/avt/ctl.
        QTest::newRow("relative with slash")
            << description(u"<friendlyName> Salon </friendlyName><serviceList>"_s
                   + service(u"RenderingControl:1"_s, u"/rc/ctl"_s)
                   + service(u"AVTransport:1"_s, u"/avt/ctl"_s) + u"</serviceList>"_s)
            << loc << true << u"Salon"_s << u"dlna:10.0.0.5:49152"_s << u"10.0.0.5"_s << 49152
            << std::optional(u"http://10.0.0.5:49152/avt/ctl"_s)
            << std::optional(u"http://10.0.0.5:49152/rc/ctl"_s);
        // avt/ctl is resolved against the location and becomes /dev/avt/ctl on port 49152; the
        // 1234 of the URLBase appears nowhere. The service also counts without a serviceList
        // around it.
        QTest::newRow("relative without slash, URLBase ignored")
            << description(
                   u"<friendlyName>TV</friendlyName>"_s + service(u"AVTransport:1"_s, u"avt/ctl"_s),
                   u"<URLBase>http://10.0.0.5:1234/</URLBase>"_s)
            << loc << true << u"TV"_s << u"dlna:10.0.0.5:49152"_s << u"10.0.0.5"_s << 49152
            << std::optional(u"http://10.0.0.5:49152/dev/avt/ctl"_s) << none;
        // Only the host has to match, so port 5000 is accepted, while the receiver's own port and
        // id still come from the location. With no friendlyName element, the host serves as the
        // name.
        QTest::newRow("absolute same host kept")
            << description(service(u"AVTransport:1"_s, u"http://10.0.0.5:5000/a"_s)) << loc << true
            << u"10.0.0.5"_s << u"dlna:10.0.0.5:49152"_s << u"10.0.0.5"_s << 49152
            << std::optional(u"http://10.0.0.5:5000/a"_s) << none;
        // The AVTransport URL points to another host and is dropped. A receiver cannot do without
        // that URL, so none is returned.
        QTest::newRow("hostile control host dropped")
            << description(service(u"AVTransport:1"_s, u"http://127.0.0.1:8089/x"_s)) << loc
            << false << QString() << QString() << QString() << 0 << none << none;
        // Both RenderingControl URLs are dropped, one for its https and one because "//" leads to
        // another host. That service is optional, so the receiver remains without it.
        QTest::newRow("hostile rendering control dropped, scheme change dropped")
            << description(service(u"AVTransport:1"_s, u"/a"_s)
                   + service(u"RenderingControl:1"_s, u"https://10.0.0.5/rc"_s)
                   + service(u"RenderingControl:1"_s, u"//192.168.1.1/rc"_s))
            << loc << true << u"10.0.0.5"_s << u"dlna:10.0.0.5:49152"_s << u"10.0.0.5"_s << 49152
            << std::optional(u"http://10.0.0.5:49152/a"_s) << none;
        // Names and services follow opposite rules: the first friendlyName stays, while the
        // AVTransport of the embedded device replaces the one before it.
        QTest::newRow("last service of a kind wins, embedded devices count")
            << description(u"<friendlyName>Root</friendlyName>"_s
                   + service(u"AVTransport:1"_s, u"/first"_s)
                   + u"<deviceList><device><friendlyName>Inner</friendlyName>"_s
                   + service(u"AVTransport:1"_s, u"/second"_s) + u"</device></deviceList>"_s)
            << loc << true << u"Root"_s << u"dlna:10.0.0.5:49152"_s << u"10.0.0.5"_s << 49152
            << std::optional(u"http://10.0.0.5:49152/second"_s) << none;
        QTest::newRow("rendering control only")
            << description(service(u"RenderingControl:1"_s, u"/rc"_s)) << loc << false << QString()
            << QString() << QString() << 0 << none << none;
        // The URL is empty once its spaces are removed. Resolved as it is, it would lead to the
        // description itself instead of a control address.
        QTest::newRow("empty control url skipped")
            << description(service(u"AVTransport:1"_s, u"  "_s)) << loc << false << QString()
            << QString() << QString() << 0 << none << none;
        // An element that is present but empty gives an empty name; only a missing one is replaced
        // by the host.
        QTest::newRow("empty friendly name")
            << description(u"<friendlyName/>"_s + service(u"AVTransport:1"_s, u"/a"_s)) << loc
            << true << QString() << u"dlna:10.0.0.5:49152"_s << u"10.0.0.5"_s << 49152
            << std::optional(u"http://10.0.0.5:49152/a"_s) << none;
        // An escape already there is not escaped twice, and a bare space becomes %20, so both URLs
        // can be put in a request as they are.
        QTest::newRow("percent-escape kept encoded")
            << description(service(u"AVTransport:1"_s, u"/Media%20Renderer/ctl"_s)
                   + service(u"RenderingControl:1"_s, u"/Media Renderer/rc"_s))
            << loc << true << u"10.0.0.5"_s << u"dlna:10.0.0.5:49152"_s << u"10.0.0.5"_s << 49152
            << std::optional(u"http://10.0.0.5:49152/Media%20Renderer/ctl"_s)
            << std::optional(u"http://10.0.0.5:49152/Media%20Renderer/rc"_s);
        // The default port is written out in the id and the port field, but the control URL keeps
        // the form of the location, without one.
        QTest::newRow("no port gives 80")
            << description(service(u"AVTransport:1"_s, u"/a"_s)) << u"http://10.0.0.7/d.xml"_s
            << true << u"10.0.0.7"_s << u"dlna:10.0.0.7:80"_s << u"10.0.0.7"_s << 80
            << std::optional(u"http://10.0.0.7/a"_s) << none;
        // Elements are matched by their plain names, so r:device does not count as a device.
        QTest::newRow("prefixed elements not recognised")
            << u"<r:root xmlns:r=\"u\"><r:device><r:service><r:serviceType>AVTransport"
               "</r:serviceType><r:controlURL>/a</r:controlURL></r:service></r:device>"
               "</r:root>"_s
            << loc << false << QString() << QString() << QString() << 0 << none << none;
        // The service is complete but lies outside any device, so it is not taken.
        QTest::newRow("no device")
            << u"<root>"_s + service(u"AVTransport:1"_s, u"/a"_s) + u"</root>"_s << loc << false
            << QString() << QString() << QString() << 0 << none << none;
        QTest::newRow("not xml") << u"HTTP 404 Not Found"_s << loc << false << QString()
                                 << QString() << QString() << 0 << none << none;
        // Cutting 10 characters removes the end of the root and part of the device's end tag. The
        // service before it was complete, but a document that breaks off gives no receiver at all.
        QTest::newRow("truncated")
            << description(service(u"AVTransport:1"_s, u"/a"_s)).chopped(10) << loc << false
            << QString() << QString() << QString() << 0 << none << none;
        // The service would be enough for a receiver, so it is the document type with its entity
        // that makes the whole description fail.
        QTest::newRow("entities refused")
            << u"<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM "
               "\"file:///etc/hostname\">]><root><device><friendlyName>&x;</friendlyName>"_s
                + service(u"AVTransport:1"_s, u"/a"_s) + u"</device></root>"_s
            << loc << false << QString() << QString() << QString() << 0 << none << none;
        // The hundred nested elements are all closed before the service begins, so the service is
        // at a normal depth and only the nesting before it can cause the refusal.
        QTest::newRow("too deep") << u"<root><device>"_s + u"<x>"_s.repeated(100)
                + u"</x>"_s.repeated(100) + service(u"AVTransport:1"_s, u"/a"_s)
                + u"</device></root>"_s
                                  << loc << false << QString() << QString() << QString() << 0
                                  << none << none;
        // The filler alone uses up the limit; root, device and service then go beyond it.
        QTest::newRow("too many elements")
            << description(u"<x/>"_s.repeated(SsdpDiscoverySource::maxDescriptionElements)
                   + service(u"AVTransport:1"_s, u"/a"_s))
            << loc << false << QString() << QString() << QString() << 0 << none << none;
    }

    void parsesDeviceDescription()
    {
        QFETCH(QString, xml);
        QFETCH(QString, location);
        QFETCH(bool, found);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(std::optional<QString>, avTransport);
        QFETCH(std::optional<QString>, renderingControl);
        // The location is both the base for relative URLs and the source of host, port and id.
        const auto receiver = SsdpDiscoverySource::parseUpnpDeviceDescription(xml, QUrl(location));
        QCOMPARE(receiver.has_value(), found);
        if (!receiver)
            return;
        QCOMPARE(receiver->name, name);
        QCOMPARE(receiver->id, id);
        QCOMPARE(receiver->protocol, CastProtocolType::dlna);
        QCOMPARE(receiver->host, host);
        QCOMPARE(receiver->port, port);
        QCOMPARE(receiver->avTransportControlUrl, avTransport);
        QCOMPARE(receiver->renderingControlUrl, renderingControl);
        QVERIFY(!receiver->isManual);
    }

    // What GetProtocolInfo, the volume range and the listing need: the ConnectionManager's
    // control URL and the RenderingControl description's URL (each on the device's own host
    // only) and the model name, cleaned of control characters.
    void readsConnectionManagerAndModel_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<std::optional<QString>>("connectionManager");
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<std::optional<QString>>("renderingControlScpd");
        const std::optional<QString> none;
        // Has the SCPDURL that service() does not write; %1 is filled in for each row, while the
        // control URL stays /rc in all of them.
        const QString renderingControl = u"<service><serviceType>urn:schemas-upnp-org:service:"
                                         "RenderingControl:1</serviceType><SCPDURL>%1</SCPDURL>"
                                         "<controlURL>/rc</controlURL></service>"_s;
        // The line break and the space after it inside the model name become a single space. The
        // relative rc/scpd.xml is resolved against /desc.xml and so lands directly under the root
        // of the host.
        QTest::newRow("all") << description(u"<friendlyName>TV</friendlyName>"
                                            "<modelName> Bravia\n KD-55 </modelName>"_s
            + service(u"ConnectionManager:1"_s, u"/cm"_s) + service(u"AVTransport:1"_s, u"/av"_s)
            + renderingControl.arg(u"rc/scpd.xml"_s))
                             << std::optional(u"http://10.0.0.5:9197/cm"_s)
                             << std::optional(u"Bravia KD-55"_s)
                             << std::optional(u"http://10.0.0.5:9197/rc/scpd.xml"_s);
        // The AVTransport is on the right host, so there is a receiver, and the two foreign URLs
        // are simply absent from it. No modelName is given, so the model is absent as well.
        QTest::newRow("another host's ConnectionManager and description are dropped")
            << description(service(u"ConnectionManager:1"_s, u"http://10.9.9.9/cm"_s)
                   + service(u"AVTransport:1"_s, u"/av"_s)
                   + renderingControl.arg(u"http://127.0.0.1:8089/health"_s))
            << none << none << none;
    }
    void readsConnectionManagerAndModel()
    {
        QFETCH(QString, xml);
        QFETCH(std::optional<QString>, connectionManager);
        QFETCH(std::optional<QString>, model);
        QFETCH(std::optional<QString>, renderingControlScpd);
        const auto receiver = SsdpDiscoverySource::parseUpnpDeviceDescription(
            xml, QUrl(u"http://10.0.0.5:9197/desc.xml"_s));
        QVERIFY(receiver);
        QCOMPARE(receiver->connectionManagerControlUrl, connectionManager);
        QCOMPARE(receiver->model, model);
        QCOMPARE(receiver->renderingControlScpdUrl, renderingControlScpd);
        // The control URL stays, whatever its description's URL.
        if (xml.contains(u"RenderingControl"_s))
            QCOMPARE(receiver->renderingControlUrl, std::optional(u"http://10.0.0.5:9197/rc"_s));
    }

    // Which text a description's bytes are: the charset of the Content-Type when it names
    // one, else what the XML says of itself, else UTF-8.
    void decodesDescriptionText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<std::optional<QString>>("expected");
        const QString tele = u"Télé du salon"_s;
        const QString chinese = u"客厅电视"_s;
        // Accented letters take two bytes in UTF-8 and one in Latin-1, so a wrong choice of
        // charset would show in the text.
        QTest::newRow("no charset: UTF-8")
            << tele.toUtf8() << QByteArray("text/xml") << std::optional(tele);
        QTest::newRow("no Content-Type: UTF-8")
            << chinese.toUtf8() << QByteArray() << std::optional(chinese);
        QTest::newRow("named Latin-1")
            << tele.toLatin1() << QByteArray("text/xml; charset=ISO-8859-1") << std::optional(tele);
        // The quotes around the name are not part of it. Byte 0x80 is the euro sign in
        // windows-1252 but a control character in Latin-1, so this also checks that the two are
        // not treated alike.
        QTest::newRow("named windows-1252, quoted")
            << QByteArray("Prix \x80 5", 8) << QByteArray("text/xml; charset=\"windows-1252\"")
            << std::optional(u"Prix € 5"_s);
        // The declaration stays in the decoded text although it names another charset: decoding
        // changes how bytes are read, not what the document says.
        QTest::newRow("named UTF-8 wins over the declaration")
            << (u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"_s + chinese).toUtf8()
            << QByteArray("text/xml; charset=utf-8")
            << std::optional<QString>(
                   u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"_s + chinese);
        // The declaration may use single quotes and small letters.
        QTest::newRow("declared Latin-1")
            << (u"<?xml version=\"1.0\" encoding='iso-8859-1'?><r>"_s + tele).toLatin1()
            << QByteArray("text/xml")
            << std::optional<QString>(u"<?xml version=\"1.0\" encoding='iso-8859-1'?><r>"_s + tele);
        QTest::newRow("declared GB2312")
            << QByteArray("<?xml version=\"1.0\" encoding=\"GB2312\"?>\xbf\xcd\xcc\xfc")
            << QByteArray() << std::optional(u"<?xml version=\"1.0\" encoding=\"GB2312\"?>客厅"_s);
        // The mark decides the charset and is then left out of the text.
        QTest::newRow("UTF-8 byte-order mark")
            << QByteArray("\xef\xbb\xbf<r/>") << QByteArray() << std::optional(u"<r/>"_s);
        // The length of 10 is needed because each second byte after the mark is NUL, which would
        // otherwise end the array after the first character.
        QTest::newRow("UTF-16 byte-order mark")
            << QByteArray("\xff\xfe<\0r\0/\0>\0", 10) << QByteArray() << std::optional(u"<r/>"_s);
        // These bytes are not valid UTF-8, but nobody claimed they were, so they are read as
        // Latin-1 and the text survives.
        QTest::newRow("undeclared Latin-1 still read")
            << tele.toLatin1() << QByteArray("text/xml") << std::optional(tele);
        // The same bytes as in the row before, but now the header names UTF-8. A charset that is
        // named and does not fit gives no text, with no second attempt.
        QTest::newRow("invalid in the named charset")
            << tele.toLatin1() << QByteArray("text/xml; charset=utf-8") << std::optional<QString>();
        // A name that no decoder knows counts as no name at all, unlike a known one that does not
        // fit the bytes.
        QTest::newRow("unknown charset name falls back to UTF-8")
            << tele.toUtf8() << QByteArray("text/xml; charset=x-martian") << std::optional(tele);
    }

    void decodesDescriptionText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(SsdpDiscoverySource::decodeDescription(body, contentType), expected);
    }

    // A description as a device serves it: UTF-8 without a charset in its Content-Type, and
    // what the device receives of the request.
    void fetchesADescriptionAsTheDeviceServesIt()
    {
        // Mixes Chinese, a dash and accents, which no single-byte charset can hold together, so
        // the name comes through intact only if the body is read as UTF-8.
        const QString name = u"客厅电视 – Télé"_s;
        test::ScriptedHttpServer device([&name](const test::ScriptedRequest&) {
            test::ScriptedAnswer answer;
            answer.headers = { { "Content-Type", "text/xml" } };
            answer.body = description(u"<friendlyName>"_s + name + u"</friendlyName>"_s
                + service(u"AVTransport:1"_s, u"/ctl"_s))
                              .toUtf8();
            return answer;
        });
        QVERIFY(device.isListening());
        SsdpDiscoverySource source;
        // Calls the fetch directly, without the check of the location against a sender, which is
        // why a loopback address can be used here.
        const auto receiver
            = test::await(source._fetchDeviceDescription(QUrl(device.url(u"/desc.xml"_s))), 10s);
        QVERIFY(receiver);
        QCOMPARE(receiver->name, name);
        // The relative /ctl is accepted because its host is that of the description, here loopback
        // itself; the rule compares hosts and does not ban an address.
        QCOMPARE(receiver->avTransportControlUrl,
            std::optional(u"http://127.0.0.1:%1/ctl"_s.arg(device.port())));

        QCOMPARE(device.requests.size(), 1);
        const test::ScriptedRequest& request = device.requests[0];
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/desc.xml"));
        // The complete list in its order: a header added, lost or moved by the HTTP layer fails
        // the test.
        QCOMPARE(request.headerNames(),
            (QList<QByteArray> { "Host", "Accept-Encoding", "User-Agent", "Connection" }));
        QCOMPARE(
            request.header("Host"), QByteArray("127.0.0.1:" + QByteArray::number(device.port())));
        // Asks for the body without compression, so the bytes that arrive are the ones the charset
        // decoding expects.
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
        // A missing header becomes an empty text, which fails the match below with a readable
        // message.
        const QByteArray userAgent = request.header("User-Agent").value_or(QByteArray());
        // The first part, a system name and its version, depends on the machine running the test,
        // so only its shape is checked; the rest is fixed.
        QVERIFY2(QRegularExpression(u"^[A-Za-z]+/\\S+ UPnP/1\\.0 Lumivane/1\\.0\\.0$"_s)
                     .match(QString::fromLatin1(userAgent))
                     .hasMatch(),
            userAgent.constData());
        QCOMPARE(request.header("Connection"), QByteArray("close"));
    }

    // Answers that give no receiver, and the one failure that is logged.
    void unusableDescriptionAnswersGiveNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("logged");
        QTest::newRow("404") << 404 << QByteArray("text/xml") << false;
        // The status gives no description and the address in the Location header is not tried.
        QTest::newRow("redirect not followed") << 301 << QByteArray("text/xml") << false;
        // The status is fine here, so the decoding is reached and fails. This is the row that must
        // leave a log entry.
        QTest::newRow("invalid in its charset")
            << 200 << QByteArray("text/xml; charset=utf-8") << true;
    }

    void unusableDescriptionAnswersGiveNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, logged);
        test::ScriptedHttpServer device([&](const test::ScriptedRequest&) {
            test::ScriptedAnswer answer;
            answer.status = status;
            // The Location header goes out with every status but matters only for the redirect. It
            // names another port, so following it would not add to this server's requests.
            answer.headers = { { "Content-Type", contentType },
                { "Location", "http://127.0.0.1:1/desc.xml" } };
            // Encoded as Latin-1 in all rows: each accented letter is a lone byte that is not
            // valid UTF-8, so it contradicts the charset named in the last row.
            answer.body = description(u"<friendlyName>T\u00e9l\u00e9</friendlyName>"_s
                + service(u"AVTransport:1"_s, u"/ctl"_s))
                              .toLatin1();
            return answer;
        });
        // Set up before the fetch, so that a message written during it is captured.
        test::LogCapture logs;
        SsdpDiscoverySource source;
        const QUrl location(device.url(u"/desc.xml"_s));
        QVERIFY(!test::await(source._fetchDeviceDescription(location), 10s));
        // One request in each case: a failed read is not repeated here.
        QCOMPARE(device.requests.size(), 1);
        // Compared with the flag in both directions: the bad charset must log this text with the
        // URL, and the 404 and the redirect must not.
        QCOMPARE(logs.contains(u"lumivane.SsdpDiscoverySource"_s,
                     u"Impossible de lire la description UPnP "_s + location.toString()),
            logged);
    }
};

QTEST_MAIN(TestSsdpDiscoverySource)
#include "tst_ssdp_discovery_source.moc"
