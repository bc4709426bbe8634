#pragma once

#include "domain/cast_exception.h"

#include <exception>

namespace lumivane {

// Turns any failure of a cast into the code the user is shown. The one place where transport
// error types meet user-facing codes.
class CastErrorMapper
{
public:
    static CastErrorCode fromException(const std::exception& error);
    // Also accepts failures that are not std::exception (they map to unknownPlaybackError).
    static CastErrorCode fromException(std::exception_ptr error);
};

} // namespace lumivane
