#include "core/network/http_request_parser.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <optional>

namespace lumivane {

namespace http = boost::beast::http;

namespace {
// A body that is counted and dropped: the server never needs request bodies, and keeping
// them would let a client make it buffer data.
struct DiscardBody
{
    using value_type = std::uint64_t;

    class reader
    {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& count)
            : _count(count)
        { }
        void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec)
        {
            const std::size_t size = boost::asio::buffer_size(buffers);
            _count += size;
            ec = {};
            return size;
        }
        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        value_type& _count;
    };
};

using BeastParser = http::request_parser<DiscardBody>;

HttpRequest toRequest(const BeastParser& parser)
{
    const auto& message = parser.get();
    HttpRequest request;
    const auto method = message.method_string();
    request.method = QByteArray(method.data(), qsizetype(method.size()));
    const auto target = message.target();
    request.target = QByteArray(target.data(), qsizetype(target.size()));
    request.version = int(message.version());
    request.keepAlive = message.keep_alive();
    for (const auto& field : message) {
        const auto name = field.name_string();
        const auto value = field.value();
        request.headers.append({ QByteArray(name.data(), qsizetype(name.size())),
            QByteArray(value.data(), qsizetype(value.size())) });
    }
    return request;
}
} // namespace

struct HttpRequestParser::State
{
    std::optional<BeastParser> parser;
    bool started = false;

    BeastParser& fresh()
    {
        if (!parser) {
            parser.emplace();
            parser->header_limit(std::uint32_t(headerLimit));
            parser->body_limit(std::uint64_t(bodyLimit));
            parser->eager(true);
        }
        return *parser;
    }
};

HttpRequestParser::HttpRequestParser()
    : _state(std::make_unique<State>())
{ }

HttpRequestParser::~HttpRequestParser() = default;

bool HttpRequestParser::isMidRequest() const
{
    return _state->started;
}

HttpRequestParser::Result HttpRequestParser::parse(QByteArray& input)
{
    while (!input.isEmpty()) {
        if (!_state->parser) {
            // Some clients send a stray line break after a request body; between requests
            // empty lines are to be ignored.
            qsizetype blank = 0;
            while (blank < input.size() && (input[blank] == '\r' || input[blank] == '\n'))
                ++blank;
            input.remove(0, blank);
            if (input.isEmpty())
                return Result::incomplete;
        }
        BeastParser& parser = _state->fresh();
        boost::beast::error_code ec;
        const std::size_t used = parser.put(
            boost::asio::const_buffer(input.constData(), std::size_t(input.size())), ec);
        input.remove(0, qsizetype(used));
        if (used > 0)
            _state->started = true;

        if (ec == http::error::need_more) {
            // Beast wants the header block whole: keep the bytes until more arrive.
            return Result::incomplete;
        }
        if (ec) {
            Result result = Result::malformed;
            if (ec == http::error::header_limit)
                result = Result::headerTooLarge;
            else if (ec == http::error::body_limit)
                // Raised once the whole header block was read (for a declared length, just
                // before Beast marks the head done), so the request line and fields are there.
                result = Result::bodyTooLarge;
            if (result == Result::bodyTooLarge)
                _request = toRequest(parser);
            _state->parser.reset();
            _state->started = false;
            return result;
        }
        if (parser.is_done()) {
            _request = toRequest(parser);
            _state->parser.reset();
            _state->started = false;
            return Result::complete;
        }
        if (used == 0)
            return Result::incomplete;
    }
    return Result::incomplete;
}

} // namespace lumivane
