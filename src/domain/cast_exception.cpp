/*
 * Gives each cast failure a code name and an exception that carries the code, the bare message and
 * a combined text. The combined text is built once, at construction, and stored in the
 * runtime_error base.
 */
#include "domain/cast_exception.h"

namespace lumivane {

QString castErrorCodeName(CastErrorCode code)
{
    // Without a default case, compilers can warn when a new enumerator has no name here.
    switch (code) {
    case CastErrorCode::noVideoSelected:
        return QStringLiteral("noVideoSelected");
    case CastErrorCode::noTvSelected:
        return QStringLiteral("noTvSelected");
    case CastErrorCode::fileNotFound:
        return QStringLiteral("fileNotFound");
    case CastErrorCode::tvUnreachable:
        return QStringLiteral("tvUnreachable");
    case CastErrorCode::tvTimeout:
        return QStringLiteral("tvTimeout");
    case CastErrorCode::airPlayPinRequired:
        return QStringLiteral("airPlayPinRequired");
    case CastErrorCode::tvRejectedMedia:
        return QStringLiteral("tvRejectedMedia");
    case CastErrorCode::videoPreparationFailed:
        return QStringLiteral("videoPreparationFailed");
    case CastErrorCode::localNetworkUnavailable:
        return QStringLiteral("localNetworkUnavailable");
    case CastErrorCode::unknownPlaybackError:
        return QStringLiteral("unknownPlaybackError");
    }
    Q_UNREACHABLE();
}

// The base is initialised first, so `message` is still intact when the text is built and is moved
// into its member only afterwards.
CastException::CastException(CastErrorCode code, QString message)
    : std::runtime_error(QString(QStringLiteral("CastException(") + castErrorCodeName(code)
        + QStringLiteral(": ") + message + u')')
                             .toStdString())
    , _code(code)
    , _message(std::move(message))
{ }

// A delegating constructor cannot also initialise members, hence the assignment in the body.
CastException::CastException(CastErrorCode code, QString message, std::optional<int> peerErrorCode)
    : CastException(code, std::move(message))
{
    _peerErrorCode = peerErrorCode;
}

QString CastException::toString() const
{
    // what() holds the UTF-8 bytes that toStdString produced, so fromUtf8 restores accented text.
    return QString::fromUtf8(what());
}

} // namespace lumivane
