// Feeds arbitrary bytes, in pieces whose sizes come from the input itself, to the parser of
// device HTTP answers, then ends the connection; a complete answer must respect the limits.
#include "core/network/http_response_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    constexpr qint64 bodyLimit = 4096;
    const std::size_t piece = 1 + data[0] % 64;
    HttpResponseParser parser(bodyLimit);
    QByteArray input;
    HttpResponseParser::Result result = HttpResponseParser::Result::incomplete;
    for (std::size_t offset = 1; offset < size && result == HttpResponseParser::Result::incomplete;
         offset += piece) {
        input.append(reinterpret_cast<const char*>(data + offset),
            static_cast<qsizetype>(std::min(piece, size - offset)));
        result = parser.feed(input);
    }
    if (result == HttpResponseParser::Result::incomplete)
        result = parser.finish();
    if (result == HttpResponseParser::Result::complete) {
        const DeviceHttpResponse& response = parser.response();
        if (response.status < 100 || response.status > 999 || response.body.size() > bodyLimit)
            std::abort();
    }
    return 0;
}
