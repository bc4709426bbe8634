/*
 * Reads one HTTP response piece by piece and keeps its body in memory up to a fixed limit. feed()
 * hands the caller's buffer to Beast, skips interim answers, and once the message is whole
 * settle() copies it into _response; finish() does the same when the end of the connection is what
 * ends the body. The first final result, good or bad, is stored in outcome and returned by later
 * calls, so a parser object serves one response and leaves any bytes after it in the input.
 */
#include "core/network/http_response_parser.h"

#include "core/network/http_request.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <optional>

namespace lumivane {

namespace http = boost::beast::http;

namespace {
// A body kept in memory up to a limit, checked against the declared length before anything
// is allocated and against every piece as it arrives (Beast's own body limit lets a declared
// length through).
struct LimitedBody
{
    struct value_type
    {
        QByteArray bytes;
        // Travels with the body because Beast builds the reader itself and passes it only the
        // message header and this value.
        qint64 limit = 0;
    };

    class reader
    {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body)
            : _body(body)
        { }
        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec)
        {
            ec = {};
            // A length equal to the limit passes. Chunked bodies and those ended by closing have
            // no length here, so put() alone bounds them.
            if (length && *length > std::uint64_t(_body.limit))
                ec = http::error::body_limit;
        }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec)
        {
            ec = {};
            std::size_t taken = 0;
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                const boost::asio::const_buffer buffer(*it);
                // With a limit of 100 and 90 bytes held, a piece of 20 would make 110: it is
                // refused whole and the 90 stay.
                if (qint64(_body.bytes.size()) + qint64(buffer.size()) > _body.limit) {
                    ec = http::error::body_limit;
                    return taken;
                }
                _body.bytes.append(
                    static_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
                taken += buffer.size();
            }
            return taken;
        }
        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        value_type& _body;
    };
};

using BeastParser = http::response_parser<LimitedBody>;
} // namespace

std::optional<QByteArray> DeviceHttpResponse::header(QByteArrayView name) const
{
    return findHttpHeader(headers, name);
}

struct HttpResponseParser::State
{
    qint64 bodyLimit = 0;
    std::optional<BeastParser> parser;
    std::optional<Result> outcome;
    bool keepsAlive = false;

    BeastParser& fresh()
    {
        if (!parser) {
            parser.emplace();
            // Must be set before any bytes are parsed, since init() compares the declared length
            // with it once the head is read.
            parser->get().body().limit = bodyLimit;
            parser->header_limit(std::uint32_t(headerLimit));
            parser->body_limit(std::uint64_t(bodyLimit));
            parser->eager(true);
        }
        return *parser;
    }

    Result settle(DeviceHttpResponse& response)
    {
        const auto& message = parser->get();
        // Beast takes any three digits; a status below 100 is no HTTP status.
        if (message.result_int() < 100) {
            outcome = Result::malformed;
            parser.reset();
            return Result::malformed;
        }
        response.status = int(message.result_int());
        response.headers.clear();
        for (const auto& field : message) {
            const auto name = field.name_string();
            const auto value = field.value();
            response.headers.append({ QByteArray(name.data(), qsizetype(name.size())),
                QByteArray(value.data(), qsizetype(value.size())) });
        }
        response.body = message.body().bytes;
        // False for a body that ended with the connection, whatever the headers say.
        keepsAlive = parser->keep_alive();
        outcome = Result::complete;
        return Result::complete;
    }

    Result fail(const boost::beast::error_code& ec)
    {
        Result result = Result::malformed;
        if (ec == http::error::header_limit)
            result = Result::headerTooLarge;
        else if (ec == http::error::body_limit)
            result = Result::bodyTooLarge;
        outcome = result;
        // Dropping the parser makes isHeaderDone() false after a failure, whereas settle() keeps
        // it after a complete response.
        parser.reset();
        return result;
    }
};

HttpResponseParser::HttpResponseParser(qint64 bodyLimit)
    : _state(std::make_unique<State>())
{
    _state->bodyLimit = bodyLimit;
}

HttpResponseParser::~HttpResponseParser() = default;

bool HttpResponseParser::isHeaderDone() const
{
    return _state->parser && _state->parser->is_header_done();
}

bool HttpResponseParser::keepsAlive() const
{
    return _state->outcome == Result::complete && _state->keepsAlive;
}

HttpResponseParser::Result HttpResponseParser::feed(QByteArray& input)
{
    if (_state->outcome)
        return *_state->outcome;
    while (!input.isEmpty()) {
        BeastParser& parser = _state->fresh();
        boost::beast::error_code ec;
        const std::size_t used = parser.put(
            boost::asio::const_buffer(input.constData(), std::size_t(input.size())), ec);
        // Removed before the error is looked at, so that input holds just the bytes Beast has not
        // consumed, whatever the result.
        input.remove(0, qsizetype(used));
        if (ec == http::error::need_more) {
            // Beast bounds the head, but keeps waiting for the end of a chunk's size line or
            // of the trailer for as long as the peer sends neither: what it has not taken is
            // held here, and must not grow without end.
            if (parser.is_header_done() && input.size() > headerLimit)
                return _state->fail(http::error::header_limit);
            return Result::incomplete;
        }
        if (ec)
            return _state->fail(ec);
        if (parser.is_done()) {
            // An interim answer (100 Continue, 102 Processing) precedes the real one.
            const int status = int(parser.get().result_int());
            // After a 100 the parser is replaced and the loop goes on with the real answer, which
            // may already be in input. 101 is final, because the connection then leaves HTTP.
            if (status >= 100 && status < 200 && status != 101) {
                _state->parser.reset();
                continue;
            }
            return _state->settle(_response);
        }
        // No error and no progress: another round with the same bytes would loop forever.
        if (used == 0)
            return Result::incomplete;
    }
    return Result::incomplete;
}

HttpResponseParser::Result HttpResponseParser::finish()
{
    if (_state->outcome)
        return *_state->outcome;
    // Covers a connection that ended before any bytes, inside the head, or right after an interim
    // answer, which leaves no parser.
    if (!_state->parser || !_state->parser->is_header_done()) {
        _state->outcome = Result::malformed;
        return Result::malformed;
    }
    boost::beast::error_code ec;
    // Completes a body that runs until the connection closes. With a declared length of 10 and
    // only 4 bytes received, Beast reports an error here and the result is malformed.
    _state->parser->put_eof(ec);
    if (ec)
        return _state->fail(ec);
    if (!_state->parser->is_done()) {
        _state->outcome = Result::malformed;
        return Result::malformed;
    }
    return _state->settle(_response);
}

} // namespace lumivane
