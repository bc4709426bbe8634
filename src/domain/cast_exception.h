#pragma once

#include <QString>

#include <stdexcept>

namespace lumivane {

// Why a cast failed, as the user is told (each member has its catalogue message).
enum class CastErrorCode {
    noVideoSelected,
    noTvSelected,
    fileNotFound,
    tvUnreachable,
    tvTimeout,
    airPlayPinRequired,
    tvRejectedMedia,
    videoPreparationFailed,
    localNetworkUnavailable,
    unknownPlaybackError,
};

QString castErrorCodeName(CastErrorCode code);

// A failure that already carries its user-facing code. The message is a diagnostic, never
// shown to the user.
class CastException : public std::runtime_error
{
public:
    CastException(CastErrorCode code, QString message);

    CastErrorCode code() const { return _code; }
    const QString& message() const { return _message; }
    // "CastException(<code member name>: <message>)".
    QString toString() const;

private:
    CastErrorCode _code;
    QString _message;
};

} // namespace lumivane
