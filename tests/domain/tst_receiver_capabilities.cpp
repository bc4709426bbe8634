/*
 * Checks how the program learns what a receiver can play and how it words a refusal. On the DLNA
 * side, the sink text is taken out of a GetProtocolInfo answer, then parsed into MIME types with
 * their profile names; for other protocols the capabilities come from a model name. Both ways end
 * in the same type, whose unknown state means that nothing can be concluded, not that nothing is
 * supported. SOAP fault bodies take a separate path: they are parsed, then turned into the message
 * for the failed action.
 */
#include "core/network/upnp_soap_client.h"
#include "domain/receiver_capabilities.h"
#include "features/discovery/application/receiver_capability_store.h"

#include <QFile>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

class TestReceiverCapabilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesSinkList_data()
    {
        QTest::addColumn<QString>("sink");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<QStringList>("types");

        // An entry has four fields split by colons: protocol, network, MIME type and additional
        // info. Types are expected in the order of the list.
        QTest::newRow("GStreamer-based renderer")
            << u"http-get:*:video/mpeg:*,http-get:*:video/x-matroska:*,"
               "http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520,"
               "http-get:*:audio/mpeg:*"_s
            << false
            << QStringList { u"video/mpeg"_s, u"video/x-matroska"_s, u"video/mp4"_s,
                   u"audio/mpeg"_s };
        // Three entries for one type, written with stray spaces and mixed case, give a single
        // lower-case video/mp2t.
        QTest::newRow("spaces, case and duplicates fold")
            << u" http-get : * : Video/MP2T : DLNA.ORG_PN=AVC_TS_HD_EU_ISO "
               u",HTTP-GET:*:video/mp2t:*,"
               "http-get:*:video/mp2t:DLNA.ORG_PN=AVC_TS_HD_EU_ISO"_s
            << false << QStringList { u"video/mp2t"_s };
        // video/mp4 is offered over RTSP alone, so it is left out; video/avi counts through its
        // http-get entry, not the internal one.
        QTest::newRow("only http-get entries count")
            << u"rtsp-rtp-udp:*:video/mp4:*,internal:*:video/avi:*,http-get:*:video/avi:*"_s
            << false << QStringList { u"video/avi"_s };
        // The list itself holds 01\,x=1: what follows the escaped comma adds no type, and the
        // entry after it is still read.
        QTest::newRow("escaped comma inside additional info")
            << u"http-get:*:video/x-msvideo:DLNA.ORG_OP=01\\,x=1,http-get:*:video/mp4:*"_s << false
            << QStringList { u"video/x-msvideo"_s, u"video/mp4"_s };
        // The type ends at its first semicolon, so rate and channels are not part of audio/l16.
        QTest::newRow("MIME parameters dropped")
            << u"http-get:*:audio/L16;rate=44100;channels=2:DLNA.ORG_PN=LPCM"_s << false
            << QStringList { u"audio/l16"_s };
        QTest::newRow("wildcard entry accepts anything")
            << u"http-get:*:*:*"_s << true << QStringList {};
        // One wildcard outweighs the types named beside it: video/mp4 is dropped too, since a
        // partial list would wrongly suggest that other types are refused.
        QTest::newRow("video wildcard accepts anything")
            << u"http-get:*:video/mp4:*,http-get:*:video/*:*"_s << true << QStringList {};
        QTest::newRow("a lone star accepts anything") << u"*"_s << true << QStringList {};
        QTest::newRow("empty list") << QString() << true << QStringList {};
        // The first two pieces lack fields, the third has no slash and the fourth nothing before
        // it. Each is skipped without spoiling the valid entry at the end.
        QTest::newRow("malformed entries skipped")
            << u"http-get,video/mp4,http-get:*:not a type:*,http-get:*:/x:*,http-get:*:video/webm:*"_s
            << false << QStringList { u"video/webm"_s };
    }
    void parsesSinkList()
    {
        QFETCH(QString, sink);
        QFETCH(bool, unknown);
        QFETCH(QStringList, types);
        const auto capabilities = ReceiverCapabilities::fromSinkProtocolInfo(sink);
        QCOMPARE(capabilities.isUnknown(), unknown);
        QCOMPARE(capabilities.mimeTypes(), types);
    }

    // The whole list a real gmediarender answers (every type its GStreamer reads) fits.
    void readsGmediarendersWholeList()
    {
        // The sample is shared with the fuzzing corpus, so moving or editing that file affects
        // this test.
        QFile file(QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR)
            + u"/../fuzz/corpus/sink_protocol_info/gmediarender.txt"_s);
        // Stops here if the sample is missing; reading on would parse an empty text and blame the
        // parser.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto capabilities
            = ReceiverCapabilities::fromSinkProtocolInfo(QString::fromUtf8(file.readAll()));
        QVERIFY(capabilities.declaredTypes.size() > 300);
        for (const auto type :
            { u"video/quicktime", u"video/x-matroska", u"video/mpeg", u"video/x-msvideo" })
            QVERIFY2(capabilities.declares(type), qPrintable(QString::fromUtf16(type)));
        // A long list is still an exact one: a type it does not name is not declared, even with
        // video/quicktime present.
        QVERIFY(!capabilities.declares(u"video/mp4"));
    }

    void keepsProfileNamesPerType()
    {
        // Four entries for one type: the repeated profile is stored once, the name stops at the
        // semicolon before DLNA.ORG_OP, and a value with angle brackets is not kept as a profile.
        const auto capabilities = ReceiverCapabilities::fromSinkProtocolInfo(
            u"http-get:*:video/mp2t:DLNA.ORG_PN=AVC_TS_HD_EU_ISO;DLNA.ORG_OP=01,"
            "http-get:*:VIDEO/MP2T:DLNA.ORG_PN=AVC_TS_MP_HD_AAC_MULT5_ISO,"
            "http-get:*:video/mp2t:DLNA.ORG_PN=AVC_TS_HD_EU_ISO,"
            "http-get:*:video/mp2t:DLNA.ORG_PN=<script>"_s);
        QCOMPARE(capabilities.dlnaProfilesFor(u"video/MP2T"),
            (QStringList { u"AVC_TS_HD_EU_ISO"_s, u"AVC_TS_MP_HD_AAC_MULT5_ISO"_s }));
        QVERIFY(capabilities.declares(u"Video/Mp2t"));
        // video/mpeg is passed over because the list does not declare it.
        QCOMPARE(capabilities.firstDeclared({ u"video/mpeg"_s, u"video/mp2t"_s }),
            std::optional(u"video/mp2t"_s));
    }

    // Several hundred entries, as large renderers send them, fit; a flood is bounded.
    void boundsLongLists()
    {
        QStringList entries;
        // arg fills both %1 marks, so i = 7 gives video/x-type7 with profile P7: 1500 distinct
        // types that no folding can reduce.
        for (int i = 0; i < 1500; ++i)
            entries << u"http-get:*:video/x-type%1:DLNA.ORG_PN=P%1"_s.arg(i);
        const auto large = ReceiverCapabilities::fromSinkProtocolInfo(entries.join(u','));
        // Types beyond the limit are dropped while those before it stay usable.
        QCOMPARE(large.declaredTypes.size(), ReceiverCapabilities::maxDeclaredTypes);

        // The valid entry comes first on purpose: the commas push the text past maxSinkChars, and
        // the result is unknown, so an overlong list is refused whole. Cutting it short would have
        // kept video/mp4.
        QString flood = u"http-get:*:video/mp4:*,"_s;
        flood += QString(ReceiverCapabilities::maxSinkChars, u',');
        QVERIFY(ReceiverCapabilities::fromSinkProtocolInfo(flood).isUnknown());
    }

    void knowsOnlyModelsThatNameOneDecoder_data()
    {
        // The enum travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("txt");
        QTest::addColumn<bool>("known");
        QTest::newRow("Chromecast Ultra")
            << int(CastProtocolType::googleCast) << u"Chromecast Ultra"_s << true;
        QTest::newRow("plain Chromecast is several devices")
            << int(CastProtocolType::googleCast) << u"Chromecast"_s << false;
        QTest::newRow("Apple TV 3rd generation")
            << int(CastProtocolType::airPlay) << u"AppleTV3,2"_s << true;
        // The same text is known over AirPlay, so the protocol is part of the lookup.
        QTest::newRow("Apple model on the wrong protocol")
            << int(CastProtocolType::googleCast) << u"AppleTV3,2"_s << false;
        QTest::newRow("unknown AirPlay model")
            << int(CastProtocolType::airPlay) << u"AppleTV99,9"_s << false;
    }
    void knowsOnlyModelsThatNameOneDecoder()
    {
        QFETCH(int, protocol);
        QFETCH(QString, txt);
        QFETCH(bool, known);
        const auto capabilities
            = ReceiverCapabilities::forModel(static_cast<CastProtocolType>(protocol), txt);
        QCOMPARE(capabilities.isUnknown(), !known);
    }

    void readsSoapFaults_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The message takes the code and description from the UPnPError detail, not the generic
        // faultstring.
        QTest::newRow("standard UPnP fault")
            << QByteArray("<?xml version=\"1.0\"?><s:Envelope "
                          "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
                          "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                          "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                          "<errorCode>714</errorCode><errorDescription>Illegal MIME-type"
                          "</errorDescription></UPnPError></detail></s:Fault></s:Body>"
                          "</s:Envelope>")
            << u"DLNA SOAP SetAVTransportURI : erreur UPnP 714 (Illegal MIME-type)"_s;
        // Prefixes that are never declared must not stop the parsing. The spaces around 716 are
        // trimmed, and without a description the parentheses go too.
        QTest::newRow("prefixed, undeclared, code only") << QByteArray(
            "<e:Envelope><e:Body><e:Fault><detail><u:UPnPError>"
            "<u:errorCode> 716 </u:errorCode></u:UPnPError></detail></e:Fault>"
            "</e:Body></e:Envelope>") << u"DLNA SOAP SetAVTransportURI : erreur UPnP 716"_s;
        QTest::newRow("no fault: the status")
            << QByteArray("Internal Server Error") << u"DLNA SOAP SetAVTransportURI HTTP 500"_s;
        // A code is there to read, but the DOCTYPE rules out the whole body, so the message falls
        // back to the HTTP status.
        QTest::newRow("entity declarations refused")
            << QByteArray("<!DOCTYPE x [<!ENTITY a \"b\">]><errorCode>714</errorCode>")
            << u"DLNA SOAP SetAVTransportURI HTTP 500"_s;
        // The line break is removed, not replaced by a space, hence InvalidArgs.
        QTest::newRow("control characters left out of the description")
            << QByteArray("<UPnPError><errorCode>402</errorCode><errorDescription>Invalid\r\n"
                          "Args</errorDescription></UPnPError>")
            << u"DLNA SOAP SetAVTransportURI : erreur UPnP 402 (InvalidArgs)"_s;
    }
    void readsSoapFaults()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Parsing and wording are tested as one chain; the action and status 500 are fixed, and
        // the status shows up only when no fault was read.
        QCOMPARE(UpnpSoapClient::failureMessage(
                     u"SetAVTransportURI"_s, 500, UpnpSoapClient::parseFault(body)),
            message);
    }

    void readsSinkOfProtocolInfoAnswer()
    {
        // The empty Source before it must not be taken for the Sink.
        const QString answer = u"<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"x\"><s:Body>"
                               "<u:GetProtocolInfoResponse xmlns:u=\"y\"><Source></Source>"
                               "<Sink>http-get:*:video/mpeg:*,http-get:*:video/mp4:*</Sink>"
                               "</u:GetProtocolInfoResponse></s:Body></s:Envelope>"_s;
        QCOMPARE(ReceiverCapabilityStore::sinkOfProtocolInfoAnswer(answer),
            std::optional(u"http-get:*:video/mpeg:*,http-get:*:video/mp4:*"_s));
        // An answer without a Sink element gives no value, which stays distinct from a Sink that
        // is present but empty.
        QCOMPARE(
            ReceiverCapabilityStore::sinkOfProtocolInfoAnswer(u"<a><Source/></a>"_s), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestReceiverCapabilities)
#include "tst_receiver_capabilities.moc"
