#pragma once

#include <QString>

#include <chrono>

namespace lumivane {

class HttpWake;

// The segments of a whole-length HLS session that are made on demand: the server asks the
// session for each segment a player requests, and serves it, holds the request or refuses it
// as told. The playlist itself is an ordinary file of the session directory.
class HlsSegmentSource
{
public:
    struct Answer
    {
        enum class Kind {
            // Serve `path`: the segment is complete on disk.
            file,
            // Hold the request: ask again when `wake` fires, at the latest after `retryIn`.
            wait,
            // 503: the segment cannot be made now (its encoder failed, or waiting took too
            // long); the player may ask again.
            unavailable,
            // 404: no such segment in this session.
            notFound,
        };
        Kind kind = Kind::notFound;
        QString path {};
        HttpWake* wake = nullptr;
        std::chrono::milliseconds retryIn { 0 };
    };

    virtual ~HlsSegmentSource() = default;
    // `heldFor`: how long this request has been held already.
    virtual Answer segment(const QString& fileName, std::chrono::milliseconds heldFor) = 0;
};

} // namespace lumivane
