/*
 * Builds the ffprobe command line and turns its JSON output into a ProbeResult. parse first
 * decodes the text under limits of size and depth, then reads the container's times, then walks
 * the streams in order to pick one video and collect the audio and subtitle tracks, and last makes
 * their labels distinct. Wrong structure or a wrong type generally throws FormatError through
 * fail, whereas a missing value just leaves its field unset. The small readers at the top keep to
 * that split, so parse itself has few checks of its own.
 */
#include "features/streaming_engine/data/ffprobe_parser.h"

#include "core/utils/transport_errors.h"
#include "features/streaming_engine/data/media_tool_arguments.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace lumivane {

namespace {

// Being noreturn, it may end a branch of a function that returns a value, as in decode and
// parseDuration.
[[noreturn]] void fail(const QString& what)
{
    throw FormatError(u"Sortie ffprobe invalide : "_s + what);
}

// Treats an explicit null like an absent member, so callers have one case to handle. The pointer
// leads into the given object and is valid only as long as that document lives.
const json* member(const json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> textMember(const json& object, const char* name)
{
    const json* value = member(object, name);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(QString::fromUtf8(name) + u" n'est pas un texte"_s);
    return QString::fromStdString(value->get_ref<const std::string&>());
}

const json* objectMember(const json& object, const char* name)
{
    const json* value = member(object, name);
    if (value && !value->is_object())
        fail(QString::fromUtf8(name) + u" n'est pas un objet"_s);
    return value;
}

// A JSON number truncated towards zero. Values outside int (or not finite) are refused, so
// truncation never overflows.
std::optional<int> integerMember(const json& object, const char* name)
{
    const json* value = member(object, name);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail(QString::fromUtf8(name) + u" n'est pas un nombre"_s);
    if (value->is_number_integer()) {
        // Unsigned values are tested first, in their own type: read as a signed 64-bit number,
        // 18446744073709551615 would become -1 and pass the range check.
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                fail(QString::fromUtf8(name) + u" hors limites"_s);
            return static_cast<int>(u);
        }
        const auto i = value->get<std::int64_t>();
        if (i > std::numeric_limits<int>::max() || i < std::numeric_limits<int>::min())
            fail(QString::fromUtf8(name) + u" hors limites"_s);
        return static_cast<int>(i);
    }
    // Truncated before the range check, so 2147483647.9 is accepted as 2147483647 while
    // 2147483648.0 is refused. The finite test comes first because a NaN would pass both
    // comparisons, and casting it to int is undefined.
    const double d = std::trunc(value->get<double>());
    if (!std::isfinite(d) || d > std::numeric_limits<int>::max()
        || d < std::numeric_limits<int>::min())
        fail(QString::fromUtf8(name) + u" hors limites"_s);
    return static_cast<int>(d);
}

bool flagSet(const json* disposition, const char* name)
{
    if (!disposition)
        return false;
    const auto value = integerMember(*disposition, name);
    // Only the value 1 sets a flag; an absent disposition or member counts as unset.
    return value && *value == 1;
}

// Accepts the duration as a number or as text: "5400.250000" gives 5400250 ms. Text that is not a
// number, such as "N/A", means an unknown duration, but any other JSON type is a format error.
std::optional<std::chrono::milliseconds> parseDuration(const json& format)
{
    const json* value = member(format, "duration");
    double seconds = 0;
    if (!value)
        return std::nullopt;
    if (value->is_number()) {
        seconds = value->get<double>();
    } else if (value->is_string()) {
        bool ok = false;
        seconds
            = QString::fromStdString(value->get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        fail(u"duration n'est ni un nombre ni un texte"_s);
    }
    // Beyond a few millennia the figure is garbage, and llround would overflow.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 1e11)
        return std::nullopt;
    // Under half a millisecond rounds to zero, which is no more a duration than "0.000000".
    const long long milliseconds = std::llround(seconds * 1000.0);
    if (milliseconds <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

// More lenient than the duration: anything but readable text is ignored rather than refused. Zero
// and negative times are kept, so "-0.023" gives -23000 µs. The bound of 1e9 seconds is 1e15 µs,
// well within what llround can return.
std::optional<std::chrono::microseconds> parseStartTime(const json& format)
{
    const json* value = member(format, "start_time");
    if (!value || !value->is_string())
        return std::nullopt;
    bool ok = false;
    const double seconds
        = QString::fromStdString(value->get_ref<const std::string&>()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || std::abs(seconds) > 1e9)
        return std::nullopt;
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

std::optional<QString> normalisedLanguage(const json* tags)
{
    if (!tags)
        return std::nullopt;
    const auto language = textMember(*tags, "language");
    if (!language)
        return std::nullopt;
    const QString code = language->trimmed().toLower();
    // "und" is the ISO 639 code for an undetermined language, so it counts as none. Trimming and
    // lower case come first, so that " FRE " matches the "fre" key of languageName.
    if (code.isEmpty() || code == u"und"_s)
        return std::nullopt;
    return code;
}

std::optional<QString> trimmedTitle(const json* tags)
{
    if (!tags)
        return std::nullopt;
    const auto title = textMember(*tags, "title");
    if (!title)
        return std::nullopt;
    // May be an empty string when the title is only blanks; _buildTrackLabel tests for that and
    // moves on to the language.
    return title->trimmed();
}

QString languageName(const QString& code)
{
    // ISO 639 has two three-letter codes for some languages, such as "fra" and "fre", and files
    // carry either, so both are listed beside the two-letter one. A code outside the table is
    // shown in capitals: "nld" becomes "NLD".
    static const QHash<QString, QString> names {
        { u"fra"_s, u"Français"_s },
        { u"fre"_s, u"Français"_s },
        { u"fr"_s, u"Français"_s },
        { u"eng"_s, u"Anglais"_s },
        { u"en"_s, u"Anglais"_s },
        { u"spa"_s, u"Espagnol"_s },
        { u"es"_s, u"Espagnol"_s },
        { u"ita"_s, u"Italien"_s },
        { u"it"_s, u"Italien"_s },
        { u"deu"_s, u"Allemand"_s },
        { u"ger"_s, u"Allemand"_s },
        { u"de"_s, u"Allemand"_s },
        { u"por"_s, u"Portugais"_s },
        { u"pt"_s, u"Portugais"_s },
        { u"jpn"_s, u"Japonais"_s },
        { u"ja"_s, u"Japonais"_s },
        { u"ara"_s, u"Arabe"_s },
        { u"ar"_s, u"Arabe"_s },
    };
    return names.value(code, code.toUpper());
}

json decode(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Measured after the conversion, because the limit is in UTF-8 bytes and a QString counts
    // UTF-16 units. Checked before parsing, so an oversized text costs no JSON tree.
    if (bytes.size() > FfprobeParser::maxInputBytes)
        fail(u"plus de %1 octets"_s.arg(FfprobeParser::maxInputBytes));
    // The callback sees every nesting level as it opens: refusing deep documents keeps both
    // the parse and the later walk bounded.
    const json::parser_callback_t depthLimit = [](int depth, json::parse_event_t event, json&) {
        // The outermost object or array opens at depth 0, so maxDepth nested levels pass and the
        // next one is refused.
        if ((event == json::parse_event_t::object_start
                || event == json::parse_event_t::array_start)
            && depth >= FfprobeParser::maxDepth)
            fail(u"imbrication trop profonde"_s);
        // Returning false would silently drop the element from the document.
        return true;
    };
    try {
        return json::parse(bytes.constBegin(), bytes.constEnd(), depthLimit);
    } catch (const json::exception& e) {
        // Turns the library's exception into the FormatError that the other checks throw, so
        // callers of parse see one type for bad input.
        fail(QString::fromUtf8(e.what()));
    }
}

} // namespace

QStringList FfprobeParser::ffprobeArguments(const QString& path)
{
    // -show_format and -show_streams produce the "format" and "streams" members that parse reads.
    // "-v error" keeps lesser messages off standard error, where firstErrorLine takes the first
    // line with text.
    return { u"-v"_s, u"error"_s, u"-print_format"_s, u"json"_s, u"-show_format"_s,
        u"-show_streams"_s, positionalPathArgument(path) };
}

std::optional<QString> FfprobeParser::firstErrorLine(const QByteArray& standardError)
{
    for (const QByteArray& line : standardError.split('\n')) {
        // Trimming also removes the carriage return of a Windows line end, so a line holding
        // nothing else is skipped as blank.
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            return text.left(maxErrorLineLength);
    }
    return std::nullopt;
}

ProbeResult FfprobeParser::parse(const QString& text)
{
    const json root = decode(text);
    if (!root.is_object())
        fail(u"le document n'est pas un objet"_s);

    // A named object rather than a temporary, since format may point at it until the times are
    // read. Without a "format" member both times stay unset and the streams are still read.
    const json emptyObject = json::object();
    const json* format = objectMember(root, "format");
    if (!format)
        format = &emptyObject;
    const json* streams = member(root, "streams");
    if (streams && !streams->is_array())
        fail(u"streams n'est pas un tableau"_s);
    // Checked before the walk, so the number of tracks built below is bounded. A document without
    // streams is valid and gives empty lists.
    if (streams && static_cast<qsizetype>(streams->size()) > maxStreams)
        fail(u"plus de %1 flux"_s.arg(maxStreams));

    ProbeResult result;
    result.duration = parseDuration(*format);
    result.startTime = parseStartTime(*format);

    bool videoChosen = false;
    if (streams) {
        for (const json& stream : *streams) {
            if (!stream.is_object())
                fail(u"un flux n'est pas un objet"_s);
            const auto codecType = textMember(stream, "codec_type");
            auto codecName = textMember(stream, "codec_name");
            if (codecName)
                codecName = codecName->toLower();
            // Read for each stream whatever its type, so an index of the wrong type refuses the
            // whole document. An absent one only leaves out audio and subtitle streams, which
            // cannot be addressed without it.
            const auto index = integerMember(stream, "index");
            const json* tags = objectMember(stream, "tags");
            const json* disposition = objectMember(stream, "disposition");
            const bool isDefault = flagSet(disposition, "default");

            if (codecType == u"video"_s) {
                // An attached picture is cover art stored as a video stream; taken as the picture,
                // it would give the wrong codec and size. Of the real video streams the first
                // wins.
                if (videoChosen || flagSet(disposition, "attached_pic"))
                    continue;
                videoChosen = true;
                result.videoCodec = codecName;
                result.width = integerMember(stream, "width");
                result.height = integerMember(stream, "height");
                result.videoProfile = textMember(stream, "profile");
                // ffprobe writes -99 (FF_LEVEL_UNKNOWN) when the stream says nothing.
                const auto level = integerMember(stream, "level");
                if (level && *level > 0)
                    result.videoLevel = level;
                if (auto pixelFormat = textMember(stream, "pix_fmt"))
                    result.videoPixelFormat = pixelFormat->toLower();
            } else if (codecType == u"audio"_s && index) {
                MediaTrack track;
                track.type = MediaTrackType::audio;
                track.language = normalisedLanguage(tags);
                // The fallback number is the rank among audio tracks, while the id and streamIndex
                // carry the index in the whole file: the second audio track at index 3 is "Audio
                // 2" with id "audio_3".
                track.label = _buildTrackLabel(u"Audio %1"_s.arg(result.audioTracks.size() + 1),
                    track.language, trimmedTitle(tags), integerMember(stream, "channels"));
                track.id = u"audio_%1"_s.arg(*index);
                track.codec = codecName;
                track.streamIndex = index;
                track.isDefault = isDefault;
                result.audioTracks.append(track);
            } else if (codecType == u"subtitle"_s && index) {
                MediaTrack track;
                track.type = MediaTrackType::subtitle;
                track.language = normalisedLanguage(tags);
                track.label
                    = _buildTrackLabel(u"Sous-titre %1"_s.arg(result.subtitleTracks.size() + 1),
                        track.language, trimmedTitle(tags));
                track.id = u"sub_%1"_s.arg(*index);
                track.codec = codecName;
                track.streamIndex = index;
                track.isDefault = isDefault;
                result.subtitleTracks.append(track);
            }
        }
    }
    // Done after the walk, when all labels are known, and separately for each list, so an audio
    // and a subtitle track may share a label.
    result.audioTracks = _disambiguateLabels(std::move(result.audioTracks));
    result.subtitleTracks = _disambiguateLabels(std::move(result.subtitleTracks));
    return result;
}

// The title wins over the language name, and the numbered fallback serves when both are missing.
// Six channels add a suffix whichever was used: "fre" with 6 channels gives "Français (5.1)". An
// unset channel count never equals 6.
QString FfprobeParser::_buildTrackLabel(const QString& fallback,
    const std::optional<QString>& language, const std::optional<QString>& title,
    std::optional<int> channels)
{
    QString label;
    if (title && !title->isEmpty())
        label = *title;
    else if (language)
        label = languageName(*language);
    else
        label = fallback;
    if (channels == 6)
        label += u" (5.1)"_s;
    return label;
}

// Takes two passes because the first of several equal labels is numbered too, which needs the
// totals beforehand. "Français", "Anglais", "Français" become "Français #1", "Anglais", "Français
// #2"; a label that occurs once is left alone.
QList<MediaTrack> FfprobeParser::_disambiguateLabels(QList<MediaTrack> tracks)
{
    QHash<QString, int> total;
    for (const MediaTrack& track : tracks)
        ++total[track.label];
    QHash<QString, int> seen;
    for (MediaTrack& track : tracks) {
        if (total.value(track.label) > 1) {
            // Counted under the original label, so this must come before the label is rewritten.
            const int k = ++seen[track.label];
            // One substitution pass: a title may itself contain "%1" or "%2".
            track.label = u"%1 #%2"_s.arg(track.label, QString::number(k));
        }
    }
    return tracks;
}

} // namespace lumivane
