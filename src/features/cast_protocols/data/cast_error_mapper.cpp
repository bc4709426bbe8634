/*
 * Sorts a failure by its dynamic type into one error code, and the exception_ptr overload rethrows
 * what it holds to reach the same tests.
 */
#include "features/cast_protocols/data/cast_error_mapper.h"

#include "core/utils/transport_errors.h"

namespace lumivane {

CastErrorCode CastErrorMapper::fromException(const std::exception& error)
{
    // The order matters: the first rule that matches decides.
    if (const auto* cast = dynamic_cast<const CastException*>(&error))
        return cast->code();
    if (dynamic_cast<const TimeoutError*>(&error))
        return CastErrorCode::tvTimeout;
    if (dynamic_cast<const SocketError*>(&error))
        return CastErrorCode::tvUnreachable;
    if (dynamic_cast<const TlsError*>(&error) || dynamic_cast<const HttpProtocolError*>(&error))
        return CastErrorCode::tvUnreachable;
    if (dynamic_cast<const FormatError*>(&error))
        return CastErrorCode::tvRejectedMedia;
    // This type is told apart by its text alone, lowercased first. "http" is tested before
    // "socket", so "HTTP socket closed" gives localNetworkUnavailable, not tvUnreachable.
    if (const auto* state = dynamic_cast<const StateError*>(&error)) {
        const QString message = state->message().toLower();
        if (message.contains(u"http"))
            return CastErrorCode::localNetworkUnavailable;
        if (message.contains(u"socket") || message.contains(u"cast"))
            return CastErrorCode::tvUnreachable;
        return CastErrorCode::unknownPlaybackError;
    }
    return CastErrorCode::unknownPlaybackError;
}

CastErrorCode CastErrorMapper::fromException(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined behaviour, so an empty one is answered here.
    if (!error)
        return CastErrorCode::unknownPlaybackError;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference, the error keeps its dynamic type, which the casts in the other
        // overload depend on.
        return fromException(e);
    } catch (...) {
        return CastErrorCode::unknownPlaybackError;
    }
}

} // namespace lumivane
