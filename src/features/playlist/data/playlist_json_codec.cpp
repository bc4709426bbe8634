/*
 * Turns playlist JSON into MediaItem lists and back. Reading feeds the document to nlohmann's SAX
 * parser, whose events drive PlaylistSax: a stack of frames says what each open container is, and
 * the last key seen says which field the next value fills. A value that breaks a rule marks the
 * current item, which is dropped and counted when it closes, while bad syntax, a wrong root or
 * excessive nesting rejects the document. Item keys the reader does not know can be kept as JSON
 * text under the item's id, and writing adds them back after the known keys.
 */
#include "features/playlist/data/playlist_json_codec.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lumivane {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The item fields this reader understands; other stands for any key missing from the table in
// itemKeyOf.
enum class ItemKey {
    id,
    filePath,
    title,
    fileSizeBytes,
    durationMs,
    width,
    height,
    videoCodec,
    audioCodec,
    videoProfile,
    videoLevel,
    pixelFormat,
    streamingMode,
    audioTracks,
    subtitleTracks,
    selectedAudioTrackId,
    selectedSubtitleTrackId,
    burnInSubtitles,
    resumePositionMs,
    other,
};

// The same for tracks, except that an unknown track key is passed over and never kept for writing
// back.
enum class TrackKey {
    id,
    type,
    label,
    language,
    codec,
    streamIndex,
    externalFilePath,
    isDefault,
    other,
};

// The match is exact and case-sensitive, so "Title" gives other and counts as an unknown key.
ItemKey itemKeyOf(const std::string& key)
{
    // These names must stay in step with encodeItem: a key written there but missing here would be
    // read back as unknown and its field left at its default.
    static const std::vector<std::pair<std::string, ItemKey>> keys {
        { "id", ItemKey::id },
        { "filePath", ItemKey::filePath },
        { "title", ItemKey::title },
        { "fileSizeBytes", ItemKey::fileSizeBytes },
        { "durationMs", ItemKey::durationMs },
        { "width", ItemKey::width },
        { "height", ItemKey::height },
        { "videoCodec", ItemKey::videoCodec },
        { "audioCodec", ItemKey::audioCodec },
        { "videoProfile", ItemKey::videoProfile },
        { "videoLevel", ItemKey::videoLevel },
        { "pixelFormat", ItemKey::pixelFormat },
        { "streamingMode", ItemKey::streamingMode },
        { "audioTracks", ItemKey::audioTracks },
        { "subtitleTracks", ItemKey::subtitleTracks },
        { "selectedAudioTrackId", ItemKey::selectedAudioTrackId },
        { "selectedSubtitleTrackId", ItemKey::selectedSubtitleTrackId },
        { "burnInSubtitles", ItemKey::burnInSubtitles },
        { "resumePositionMs", ItemKey::resumePositionMs },
    };
    for (const auto& [name, value] : keys) {
        if (name == key)
            return value;
    }
    return ItemKey::other;
}

TrackKey trackKeyOf(const std::string& key)
{
    static const std::vector<std::pair<std::string, TrackKey>> keys {
        { "id", TrackKey::id },
        { "type", TrackKey::type },
        { "label", TrackKey::label },
        { "language", TrackKey::language },
        { "codec", TrackKey::codec },
        { "streamIndex", TrackKey::streamIndex },
        { "externalFilePath", TrackKey::externalFilePath },
        { "isDefault", TrackKey::isDefault },
    };
    for (const auto& [name, value] : keys) {
        if (name == key)
            return value;
    }
    return TrackKey::other;
}

// One scalar JSON value as the SAX parser reports it.
struct Scalar
{
    enum Kind { null, boolean, integer, floating, string };
    // Tells which of the members below carries the value; the others keep their defaults.
    Kind kind = null;
    bool boolValue = false;
    // Integers that do not fit a signed 64-bit value cannot be a field of ours.
    std::optional<std::int64_t> intValue;
    // Borrowed from the parser and valid only during the event that delivers it, so the take
    // functions copy the text.
    const std::string* stringValue = nullptr;

    static Scalar of(Kind kind)
    {
        Scalar scalar;
        scalar.kind = kind;
        return scalar;
    }
};

// Builds the items straight from the parser's events, so that memory follows the size of
// what is kept rather than the size of the document. A value that breaks a reading rule
// spoils only the list element it is in: the rest of that element is passed over and the
// element dropped, so one bad field does not cost the user the whole list. The parser itself is
// iterative; the depth bound here keeps the skipping of unknown keys from letting a pathological
// document nest without end.
class PlaylistSax
{
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    QList<MediaItem> items;
    // Counts broken or incomplete items and also list elements that are not objects at all.
    int droppedItems = 0;

    // Set when the keys this reader does not know are to be kept, item by item.
    PlaylistJsonCodec::UnknownItemKeys* unknownKeys = nullptr;

    // Scalar events are offered to _captured first and reach _scalar only when it declines.
    // Returning false from a handler stops the parser and makes decode fail, so a merely bad field
    // must still return true.
    bool null() { return _captured(nullptr) || _scalar(Scalar {}); }
    bool boolean(bool value)
    {
        if (_captured(value))
            return true;
        Scalar scalar = Scalar::of(Scalar::boolean);
        scalar.boolValue = value;
        return _scalar(scalar);
    }
    bool number_integer(number_integer_t value)
    {
        if (_captured(value))
            return true;
        Scalar scalar = Scalar::of(Scalar::integer);
        scalar.intValue = value;
        return _scalar(scalar);
    }
    // The parser reports integers without a minus sign here. 9223372036854775808 is one above the
    // signed limit, so intValue stays empty and a numeric field refuses it.
    bool number_unsigned(number_unsigned_t value)
    {
        if (_captured(value))
            return true;
        Scalar scalar = Scalar::of(Scalar::integer);
        if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            scalar.intValue = static_cast<std::int64_t>(value);
        return _scalar(scalar);
    }
    bool number_float(number_float_t value, const string_t&)
    {
        // Numbers such as 12.0 or 1e3 arrive here even though they are whole, and integer fields
        // refuse them by kind.
        return _captured(value) || _scalar(Scalar::of(Scalar::floating));
    }
    bool string(string_t& value)
    {
        if (_captured(value))
            return true;
        Scalar scalar = Scalar::of(Scalar::string);
        scalar.stringValue = &value;
        return _scalar(scalar);
    }
    // JSON text has no binary values, so this exists only to complete the handler interface.
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t)
    {
        // No frame is open yet, so the root is an object; only an array is accepted as a playlist.
        if (_frames.empty())
            return false;
        // The frame is pushed even for ignored content, because the matching end event will pop
        // one.
        if (_itemSpoiled())
            return _push(Frame::skipped);
        switch (_frames.back()) {
        case Frame::list:
            // The same members serve one item after another, so everything left from the previous
            // one is reset here.
            _item = MediaItem {};
            _itemHas = {};
            _itemUnknown.clear();
            _itemBad = false;
            return _push(Frame::item);
        case Frame::trackList:
            _track = MediaTrack {};
            // The label is optional in the document; this text stays when the key is absent.
            _track.label = QStringLiteral("Piste");
            _trackHasId = false;
            return _push(Frame::track);
        case Frame::item:
            // The push comes first so that a capture starts only when the depth limit allows the
            // container. A known item key never takes an object, so that spoils the item.
            return _itemKey == ItemKey::other
                ? _push(Frame::skipped) && _startCapture(OrderedJson::object())
                : _spoilItem();
        case Frame::track:
            return _trackKey == TrackKey::other ? _push(Frame::skipped) : _spoilItem();
        case Frame::skipped:
            return _push(Frame::skipped) && _nestCapture(OrderedJson::object());
        }
        return false;
    }

    bool start_array(std::size_t)
    {
        if (_frames.empty())
            return _push(Frame::list);
        if (_itemSpoiled())
            return _push(Frame::skipped);
        switch (_frames.back()) {
        case Frame::list:
            // A list where an item should be: not an item, passed over.
            ++droppedItems;
            return _push(Frame::skipped);
        case Frame::trackList:
            return _spoilItem();
        case Frame::item:
            if (_itemKey == ItemKey::audioTracks || _itemKey == ItemKey::subtitleTracks) {
                // Points into _item and is used by the track events until the list closes.
                _trackTarget
                    = _itemKey == ItemKey::audioTracks ? &_item.audioTracks : &_item.subtitleTracks;
                // If the key appears twice in one item, the later list replaces the earlier one
                // instead of adding to it.
                _trackTarget->clear();
                return _push(Frame::trackList);
            }
            return _itemKey == ItemKey::other
                ? _push(Frame::skipped) && _startCapture(OrderedJson::array())
                : _spoilItem();
        case Frame::track:
            return _trackKey == TrackKey::other ? _push(Frame::skipped) : _spoilItem();
        case Frame::skipped:
            return _push(Frame::skipped) && _nestCapture(OrderedJson::array());
        }
        return false;
    }

    bool key(string_t& name)
    {
        if (_frames.back() == Frame::item) {
            _itemKey = itemKeyOf(name);
            // The value arrives in a later event, so the name is remembered until _keepUnknown
            // pairs the two.
            if (_itemKey == ItemKey::other)
                _unknownKey = name;
        } else if (_frames.back() == Frame::track) {
            _trackKey = trackKeyOf(name);
        } else if (!_capture.empty()) {
            // Inside a kept value the name belongs to the innermost captured object; in skipped
            // content that is not kept, it is ignored.
            _capture.back().key = name;
        }
        return true;
    }

    bool end_object()
    {
        const Frame closed = _frames.back();
        _frames.pop_back();
        if (closed == Frame::item) {
            // An item needs its id, path and title; the other fields may be missing.
            if (_itemBad || !_itemHas.id || !_itemHas.filePath || !_itemHas.title) {
                ++droppedItems;
            } else {
                // Must come before the item is moved into the list, since its id is the key here.
                if (unknownKeys && !_itemUnknown.empty())
                    unknownKeys->insert(_item.id, std::move(_itemUnknown));
                items.append(std::move(_item));
            }
            _itemUnknown.clear();
            _itemBad = false;
        } else if (closed == Frame::skipped) {
            _endCapture();
        } else if (closed == Frame::track && !_itemBad) {
            // A track without an id spoils its whole item, not just itself. The test for _itemBad
            // above avoids adding tracks to an item already lost.
            if (!_trackHasId)
                _itemBad = true;
            else
                _trackTarget->append(std::move(_track));
        }
        return true;
    }

    bool end_array()
    {
        // Only skipped arrays can belong to a capture; closing the root or a track list merely
        // pops the frame.
        if (_frames.back() == Frame::skipped)
            _endCapture();
        _frames.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        // Makes sax_parse return false rather than throw, so a syntax error late in the document
        // also discards the items read before it.
        return false;
    }

private:
    // What an open container means to the reader. A skipped one fills no field, whether its
    // content is being kept as an unknown value or ignored.
    enum class Frame { list, item, trackList, track, skipped };

    // One open container of an unknown item value being kept, with the key its next member
    // takes when it is an object.
    struct CaptureLevel
    {
        // Points into the tree under _captureRoot. It stays valid because a container gains no
        // further member while one of its children is still open.
        OrderedJson* value = nullptr;
        std::string key;
    };

    // Takes a scalar that belongs to an unknown item key; false when it is ours to read.
    bool _captured(OrderedJson value)
    {
        if (!unknownKeys || _frames.empty())
            return false;
        // A scalar directly under an unknown item key is complete at once: "extra": 5 is kept as
        // the name extra with the text 5.
        if (_frames.back() == Frame::item && _itemKey == ItemKey::other) {
            _keepUnknown(std::move(value));
            return true;
        }
        // A non-empty capture stack means this scalar lies somewhere inside a kept object or
        // array.
        if (_frames.back() == Frame::skipped && !_capture.empty()) {
            _place(std::move(value));
            return true;
        }
        return false;
    }
    // Opens the outermost container of an unknown value. For "extra": {"a": [1, 2]}, the root
    // becomes {}, the key a is noted, an empty array is placed under it, 1 and 2 are appended, and
    // the two end events lead to the text {"a":[1,2]}. Without a place to keep unknown keys the
    // stack stays empty and the content is just passed over.
    bool _startCapture(OrderedJson container)
    {
        if (unknownKeys) {
            _captureRoot = std::move(container);
            _capture.push_back({ &_captureRoot, {} });
        }
        return true;
    }
    bool _nestCapture(OrderedJson container)
    {
        // The new level must refer to the container as stored inside its parent, which is the
        // address _place returns.
        if (!_capture.empty())
            _capture.push_back({ _place(std::move(container)), {} });
        return true;
    }
    void _endCapture()
    {
        if (_capture.empty())
            return;
        _capture.pop_back();
        // Only closing the outermost container completes the value; inner ones are already in
        // place within it.
        if (_capture.empty())
            _keepUnknown(std::move(_captureRoot));
    }
    // Adds a value to the innermost open container, at the end of an array or under the noted key
    // of an object, and returns where it now lives so that a nested container can be filled
    // further.
    OrderedJson* _place(OrderedJson value)
    {
        OrderedJson& container = *_capture.back().value;
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        // A key repeated within the object reuses its member, so the later value replaces the
        // earlier one.
        OrderedJson& member = container[_capture.back().key];
        member = std::move(value);
        return &member;
    }
    void _keepUnknown(OrderedJson value)
    {
        // Compact text without indentation; invalid UTF-8 is replaced because the strict mode
        // would throw in the middle of parsing.
        const std::string text = value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
        _itemUnknown.append({ QByteArray::fromStdString(_unknownKey),
            QByteArray(text.data(), static_cast<qsizetype>(text.size())) });
    }
    // The list element being read broke a rule: its remaining values are passed over.
    bool _spoilItem()
    {
        _itemBad = true;
        // Called only when a container starts, so the frame pushed here is the one its end event
        // pops. Scalars that break a rule set the flag without pushing.
        return _push(Frame::skipped);
    }
    // The size test limits the flag to content inside a list element; at the level of the list
    // itself the next element is always read afresh.
    bool _itemSpoiled() const { return _itemBad && _frames.size() > 1; }

    bool _push(Frame frame)
    {
        // Counts every open container, skipped ones included. Going over the limit stops the
        // parse, so the whole document is refused rather than one item.
        if (_frames.size() >= static_cast<std::size_t>(PlaylistJsonCodec::maxNestingDepth))
            return false;
        _frames.push_back(frame);
        return true;
    }

    static bool takeText(const Scalar& value, QString& field)
    {
        // Null is refused too, which suits the required texts; the field keeps its value on
        // refusal.
        if (value.kind != Scalar::string)
            return false;
        field = QString::fromStdString(*value.stringValue);
        return true;
    }

    static bool takeOptionalText(const Scalar& value, std::optional<QString>& field)
    {
        // Null is a valid way to say that there is no value, and it is what encode writes for an
        // empty optional.
        if (value.kind == Scalar::null) {
            field.reset();
            return true;
        }
        if (value.kind != Scalar::string)
            return false;
        field = QString::fromStdString(*value.stringValue);
        return true;
    }

    static bool takeOptionalInt(const Scalar& value, std::optional<int>& field)
    {
        if (value.kind == Scalar::null) {
            field.reset();
            return true;
        }
        // Out-of-range numbers are refused rather than cut short: 3000000000 fits 64 bits but not
        // a 32-bit int, so the item is dropped.
        if (value.kind != Scalar::integer || !value.intValue
            || *value.intValue < std::numeric_limits<int>::min()
            || *value.intValue > std::numeric_limits<int>::max())
            return false;
        field = static_cast<int>(*value.intValue);
        return true;
    }

    static bool takeBool(const Scalar& value, bool& field)
    {
        // Null counts as false, while 0, 1 or the text "true" are refused.
        if (value.kind == Scalar::null) {
            field = false;
            return true;
        }
        if (value.kind != Scalar::boolean)
            return false;
        field = value.boolValue;
        return true;
    }

    // Routes a scalar by the innermost frame. Only a scalar as the root stops the parse; elsewhere
    // the worst outcome is a marked item or a counted element.
    bool _scalar(const Scalar& value)
    {
        if (_frames.empty())
            return false;
        if (_itemSpoiled())
            return true;
        switch (_frames.back()) {
        case Frame::list:
            // A number, text or null where an item should be.
            ++droppedItems;
            return true;
        case Frame::trackList:
            // A track must be an object, so a plain value in a track list costs the item.
            _itemBad = true;
            return true;
        case Frame::skipped:
            return true;
        case Frame::item:
            if (!_itemField(value))
                _itemBad = true;
            return true;
        case Frame::track:
            if (!_trackField(value))
                _itemBad = true;
            return true;
        }
        return false;
    }

    // Stores the value in the field named by the last key and returns false when its kind or range
    // does not fit, which makes _scalar mark the item.
    bool _itemField(const Scalar& value)
    {
        switch (_itemKey) {
        case ItemKey::id:
            // The assignment is intended: the flag records whether a usable text was taken, and
            // the same result is returned as the verdict.
            return (_itemHas.id = takeText(value, _item.id));
        case ItemKey::filePath:
            return (_itemHas.filePath = takeText(value, _item.filePath));
        case ItemKey::title:
            return (_itemHas.title = takeText(value, _item.title));
        case ItemKey::fileSizeBytes:
            // The size has no empty state in MediaItem, so null becomes 0, whereas a null duration
            // below empties its optional.
            if (value.kind == Scalar::null) {
                _item.fileSizeBytes = 0;
                return true;
            }
            if (value.kind != Scalar::integer || !value.intValue)
                return false;
            _item.fileSizeBytes = *value.intValue;
            return true;
        case ItemKey::durationMs:
            if (value.kind == Scalar::null) {
                _item.duration.reset();
                return true;
            }
            if (value.kind != Scalar::integer || !value.intValue)
                return false;
            _item.duration = std::chrono::milliseconds(*value.intValue);
            return true;
        case ItemKey::width:
            return takeOptionalInt(value, _item.width);
        case ItemKey::height:
            return takeOptionalInt(value, _item.height);
        case ItemKey::videoCodec:
            return takeOptionalText(value, _item.videoCodec);
        case ItemKey::audioCodec:
            return takeOptionalText(value, _item.audioCodec);
        case ItemKey::videoProfile:
            return takeOptionalText(value, _item.videoProfile);
        case ItemKey::videoLevel:
            return takeOptionalInt(value, _item.videoLevel);
        case ItemKey::pixelFormat:
            return takeOptionalText(value, _item.videoPixelFormat);
        case ItemKey::streamingMode: {
            // Null reaches streamingModeFromName as an empty optional; only a value that is
            // neither text nor null spoils the item here.
            std::optional<QString> name;
            if (!takeOptionalText(value, name))
                return false;
            _item.streamingMode = streamingModeFromName(name);
            return true;
        }
        // Real lists arrive through start_array, so only a scalar gets here: null empties the list
        // and anything else is an error.
        case ItemKey::audioTracks:
        case ItemKey::subtitleTracks:
            if (value.kind != Scalar::null)
                return false;
            (_itemKey == ItemKey::audioTracks ? _item.audioTracks : _item.subtitleTracks).clear();
            return true;
        case ItemKey::selectedAudioTrackId:
            return takeOptionalText(value, _item.selectedAudioTrackId);
        case ItemKey::selectedSubtitleTrackId:
            return takeOptionalText(value, _item.selectedSubtitleTrackId);
        case ItemKey::burnInSubtitles:
            return takeBool(value, _item.burnInSubtitles);
        case ItemKey::resumePositionMs:
            if (value.kind == Scalar::null) {
                _item.resumePosition.reset();
                return true;
            }
            if (value.kind != Scalar::integer || !value.intValue)
                return false;
            // A position before the start resumes nothing; it is no reason to lose the item.
            if (*value.intValue > 0)
                _item.resumePosition = std::chrono::milliseconds(*value.intValue);
            else
                _item.resumePosition.reset();
            return true;
        // Reached only when unknown keys are not being kept; otherwise _captured has already taken
        // the value.
        case ItemKey::other:
            return true;
        }
        return false;
    }

    // The track counterpart of _itemField. A false result spoils the item that holds the track,
    // because tracks are not dropped one by one.
    bool _trackField(const Scalar& value)
    {
        switch (_trackKey) {
        case TrackKey::id:
            // A null or non-text id leaves the flag false and spoils the item at once, without
            // waiting for the track to close.
            return (_trackHasId = takeText(value, _track.id));
        case TrackKey::type: {
            std::optional<QString> name;
            if (!takeOptionalText(value, name))
                return false;
            _track.type = mediaTrackTypeFromName(name);
            return true;
        }
        case TrackKey::label:
            // Null brings back the default label, since a label is plain text with no empty state
            // of its own.
            if (value.kind == Scalar::null) {
                _track.label = QStringLiteral("Piste");
                return true;
            }
            return takeText(value, _track.label);
        case TrackKey::language:
            return takeOptionalText(value, _track.language);
        case TrackKey::codec:
            return takeOptionalText(value, _track.codec);
        case TrackKey::streamIndex:
            return takeOptionalInt(value, _track.streamIndex);
        case TrackKey::externalFilePath:
            return takeOptionalText(value, _track.externalFilePath);
        case TrackKey::isDefault:
            return takeBool(value, _track.isDefault);
        case TrackKey::other:
            return true;
        }
        return false;
    }

    // Reset as each item starts, so an id seen in one item cannot vouch for the next.
    struct RequiredItemKeys
    {
        bool id = false;
        bool filePath = false;
        bool title = false;
    };

    // The open containers, innermost last. Empty before the root array opens, and empty again
    // after it closes.
    std::vector<Frame> _frames;
    MediaItem _item;
    RequiredItemKeys _itemHas;
    bool _itemBad = false;
    ItemKey _itemKey = ItemKey::other;
    std::string _unknownKey;
    // The current item's unknown keys with their values as JSON text, in document order; discarded
    // if the item is dropped.
    QList<std::pair<QByteArray, QByteArray>> _itemUnknown;
    OrderedJson _captureRoot;
    // The open containers of the value being captured, outermost first; empty when nothing is
    // being captured.
    std::vector<CaptureLevel> _capture;
    MediaTrack _track;
    bool _trackHasId = false;
    TrackKey _trackKey = TrackKey::other;
    // Set whenever a track list opens, and track frames open only inside one, so it is never null
    // when a track is appended.
    QList<MediaTrack>* _trackTarget = nullptr;
};

// An empty document counts as blank, because the loop finds nothing to object to.
bool isBlank(QByteArrayView document)
{
    for (const char c : document) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
            return false;
    }
    return true;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

OrderedJson optionalText(const std::optional<QString>& value)
{
    // An absent value is written as null rather than left out, so each item carries the same known
    // keys.
    return value ? OrderedJson(utf8(*value)) : OrderedJson(nullptr);
}

OrderedJson optionalInt(const std::optional<int>& value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// The ordered JSON type keeps members in insertion order, so the order of these assignments is the
// order in the file.
OrderedJson encodeTrack(const MediaTrack& track)
{
    OrderedJson object = OrderedJson::object();
    object["id"] = utf8(track.id);
    object["type"] = utf8(mediaTrackTypeName(track.type));
    object["label"] = utf8(track.label);
    object["language"] = optionalText(track.language);
    object["codec"] = optionalText(track.codec);
    object["streamIndex"] = optionalInt(track.streamIndex);
    object["externalFilePath"] = optionalText(track.externalFilePath);
    object["isDefault"] = track.isDefault;
    return object;
}

OrderedJson encodeTracks(const QList<MediaTrack>& tracks)
{
    OrderedJson array = OrderedJson::array();
    for (const MediaTrack& track : tracks)
        array.push_back(encodeTrack(track));
    return array;
}

// Each name must match itemKeyOf and each value must be of a kind that _itemField accepts, or the
// item would not survive being read back.
OrderedJson encodeItem(const MediaItem& item)
{
    OrderedJson object = OrderedJson::object();
    object["id"] = utf8(item.id);
    object["filePath"] = utf8(item.filePath);
    object["title"] = utf8(item.title);
    object["fileSizeBytes"] = static_cast<std::int64_t>(item.fileSizeBytes);
    // Written as a whole number of milliseconds, since the reader refuses fractions.
    object["durationMs"] = item.duration
        ? OrderedJson(static_cast<std::int64_t>(item.duration->count()))
        : OrderedJson(nullptr);
    object["width"] = optionalInt(item.width);
    object["height"] = optionalInt(item.height);
    object["videoCodec"] = optionalText(item.videoCodec);
    object["audioCodec"] = optionalText(item.audioCodec);
    object["videoProfile"] = optionalText(item.videoProfile);
    object["videoLevel"] = optionalInt(item.videoLevel);
    object["pixelFormat"] = optionalText(item.videoPixelFormat);
    object["streamingMode"] = utf8(streamingModeName(item.streamingMode));
    object["audioTracks"] = encodeTracks(item.audioTracks);
    object["subtitleTracks"] = encodeTracks(item.subtitleTracks);
    object["selectedAudioTrackId"] = optionalText(item.selectedAudioTrackId);
    object["selectedSubtitleTrackId"] = optionalText(item.selectedSubtitleTrackId);
    object["burnInSubtitles"] = item.burnInSubtitles;
    object["resumePositionMs"] = item.resumePosition
        ? OrderedJson(static_cast<std::int64_t>(item.resumePosition->count()))
        : OrderedJson(nullptr);
    return object;
}

} // namespace

// There are three outcomes: no value when the document cannot be read as a list, an empty list for
// a blank one, and otherwise the usable items with the number of elements dropped.
std::optional<QList<MediaItem>> PlaylistJsonCodec::decode(
    QByteArrayView document, int* droppedItems, UnknownItemKeys* unknownKeys)
{
    // Both outputs are reset before the first early return, so a failed call leaves no results
    // from an earlier one.
    if (droppedItems)
        *droppedItems = 0;
    if (unknownKeys)
        unknownKeys->clear();
    if (document.size() > maxDocumentBytes)
        return std::nullopt;
    // The parser would report an error for blank text, so it is answered here as an empty
    // playlist.
    if (isBlank(document))
        return QList<MediaItem> {};
    try {
        PlaylistSax sax;
        // Collected apart and handed over only after success, so a document that fails halfway
        // leaves the caller's map empty.
        UnknownItemKeys kept;
        sax.unknownKeys = unknownKeys ? &kept : nullptr;
        const char* begin = document.data();
        // False covers both syntax errors and a handler that stopped the parse. Text following the
        // closing bracket of the list is an error as well.
        if (!Json::sax_parse(begin, begin + document.size(), &sax))
            return std::nullopt;
        if (droppedItems)
            *droppedItems = sax.droppedItems;
        if (unknownKeys)
            *unknownKeys = std::move(kept);
        // The explicit move matters: a member of a local object is not moved on return by itself,
        // so the list would be copied.
        return std::move(sax.items);
    } catch (const std::exception&) {
        // Only exhaustion can get here (the parser reports errors through the handler).
        return std::nullopt;
    }
}

// Writes the items in list order as an indented array. A key kept as extra with the text 5 comes
// out as "extra": 5 after resumePositionMs, provided the caller passes the map that decode filled
// and the item still has the same id.
QByteArray PlaylistJsonCodec::encode(
    const QList<MediaItem>& items, const UnknownItemKeys* unknownKeys)
{
    OrderedJson array = OrderedJson::array();
    for (const MediaItem& item : items) {
        OrderedJson object = encodeItem(item);
        if (unknownKeys && unknownKeys->contains(item.id)) {
            for (const auto& [name, value] : unknownKeys->value(item.id)) {
                const std::string key = name.toStdString();
                // A key this version writes itself always wins over a kept one.
                if (object.contains(key))
                    continue;
                // Parsing with exceptions off yields a discarded value for text that is not valid
                // JSON, and the member is then removed so the rest of the item is still written.
                object[key] = OrderedJson::parse(value.toStdString(), nullptr, false);
                if (object[key].is_discarded())
                    object.erase(key);
            }
        }
        array.push_back(std::move(object));
    }
    // QString has already turned lone surrogates into U+FFFD, so replacing never triggers in
    // practice; it only guarantees that dumping cannot throw.
    const std::string text = array.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace lumivane
