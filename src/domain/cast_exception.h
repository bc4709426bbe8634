#pragma once

#include <QString>

#include <optional>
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
    // The same with the error code the receiver answered with, when its protocol has one
    // (a UPnP errorCode such as 714 Illegal MIME-type).
    CastException(CastErrorCode code, QString message, std::optional<int> peerErrorCode);

    CastErrorCode code() const { return _code; }
    const QString& message() const { return _message; }
    std::optional<int> peerErrorCode() const { return _peerErrorCode; }
    // "CastException(<code member name>: <message>)".
    QString toString() const;

private:
    CastErrorCode _code;
    QString _message;
    std::optional<int> _peerErrorCode;
};

} // namespace lumivane
