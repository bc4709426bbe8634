#include "features/cast_protocols/data/dlna/dlna_poll_answer.h"

#include "core/utils/transport_errors.h"

#include <QXmlStreamReader>

#include <array>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {

// Text of the first element with each of the given local names, reading the whole document
// so that an answer that is cut off or malformed further on is rejected as a whole.
template <std::size_t N>
std::array<std::optional<QString>, N> firstElementTexts(
    const QString& xml, const std::array<QString, N>& names)
{
    std::array<std::optional<QString>, N> found;
    std::array<int, N> captureDepth; // depth of the element being captured, or -1
    captureDepth.fill(-1);
    std::array<QString, N> text;

    QXmlStreamReader reader(xml);
    // Renderers often use prefixes they never declare (a bare <u:GetPositionInfoResponse>,
    // a <dc:title> inside TrackMetaData); with namespace processing each such answer would
    // be an error. Names are matched by the part after the colon instead.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // A DTD is never part of a SOAP answer; refusing it rules out entity expansion.
            throw FormatError(u"réponse SOAP avec DTD refusée"_s);
        case QXmlStreamReader::StartElement: {
            if (++depth > DlnaPollAnswer::maxDepth)
                throw FormatError(u"réponse SOAP trop imbriquée"_s);
            const QStringView qualified = reader.qualifiedName();
            const QStringView local = qualified.mid(qualified.lastIndexOf(u':') + 1);
            for (std::size_t i = 0; i < N; ++i) {
                if (!found[i] && captureDepth[i] < 0 && local == names[i])
                    captureDepth[i] = depth;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            for (std::size_t i = 0; i < N; ++i) {
                if (captureDepth[i] >= 0)
                    text[i] += reader.text();
            }
            break;
        case QXmlStreamReader::EndElement:
            for (std::size_t i = 0; i < N; ++i) {
                if (captureDepth[i] == depth) {
                    found[i] = text[i].trimmed();
                    captureDepth[i] = -1;
                }
            }
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw FormatError(u"réponse SOAP illisible : "_s + reader.errorString());
    return found;
}

} // namespace

DlnaPositionInfo DlnaPollAnswer::parsePositionInfo(const QString& xml)
{
    const std::array<QString, 3> names { u"RelTime"_s, u"TrackDuration"_s, u"TrackURI"_s };
    const auto texts = firstElementTexts(xml, names);
    return { texts[0], texts[1], texts[2] };
}

DlnaTransportInfo DlnaPollAnswer::parseTransportInfo(const QString& xml)
{
    const std::array<QString, 2> names { u"CurrentTransportState"_s, u"CurrentTransportStatus"_s };
    const auto texts = firstElementTexts(xml, names);
    return { texts[0], texts[1] };
}

std::optional<int> DlnaPollAnswer::parseCurrentVolume(const QString& xml)
{
    const std::array<QString, 1> names { u"CurrentVolume"_s };
    const auto texts = firstElementTexts(xml, names);
    bool ok = false;
    const int level = texts[0] ? texts[0]->toInt(&ok) : 0;
    return ok ? std::optional(level) : std::nullopt;
}

std::optional<bool> DlnaPollAnswer::parseCurrentMute(const QString& xml)
{
    const std::array<QString, 1> names { u"CurrentMute"_s };
    const auto texts = firstElementTexts(xml, names);
    if (!texts[0])
        return std::nullopt;
    const QString value = texts[0]->toLower();
    if (value == u"1" || value == u"true")
        return true;
    if (value == u"0" || value == u"false")
        return false;
    return std::nullopt;
}

} // namespace lumivane
