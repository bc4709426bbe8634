// Feeds arbitrary datagram bytes to the DNS message parser, then the parsed message to a
// query engine browsing both receiver types: whatever arrives, parsing ends, a parsed message
// encodes and parses back with the same record count, and the engine's cache stays within
// its cap.
#include "features/discovery/data/dns_message.h"
#include "features/discovery/data/mdns_query_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto message = DnsMessage::parse(bytes);
    if (!message)
        return 0;
    // Compression may differ from the sender's; only a message far below the size limit is
    // sure to fit again.
    const QByteArray encoded = message->encode();
    const auto again = DnsMessage::parse(encoded);
    if (encoded.size() < 60000
        && (!again || again->questions.size() != message->questions.size()
            || again->answers.size() != message->answers.size()
            || again->additionals.size() != message->additionals.size()))
        std::abort();

    constexpr int cap = 64;
    MdnsQueryEngine engine([](const QByteArray&) {}, [](const MdnsQueryEngine::Event&) {}, cap);
    const DnsName cast = *DnsName::fromText(u"_googlecast._tcp.local");
    const DnsName airPlay = *DnsName::fromText(u"_airplay._tcp.local");
    engine.browse(cast, 0ms);
    engine.browse(airPlay, 0ms);
    DnsMessage response = *message;
    response.flags = DnsMessage::flagResponse;
    engine.handleMessage(response, 10ms);
    for (const DnsRecord& record : response.answers) {
        if (record.type == DnsType::ptr && !record.target.isRoot())
            engine.resolve(record.target.parent(), record.target.firstLabelText(), 20ms);
    }
    engine.handleMessage(response, 30ms);
    engine.advance(6s);
    if (engine.cache().size() > cap)
        std::abort();
    return 0;
}
