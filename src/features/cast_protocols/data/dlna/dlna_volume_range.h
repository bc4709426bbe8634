#pragma once

#include <QByteArrayView>

#include <optional>

namespace lumivane {

// The levels a renderer's RenderingControl Volume takes, as its service description (SCPD)
// declares them in the Volume state variable's allowedValueRange; 0 to 100 in steps of 1 when
// it declares none. The 0 to 1 volume the user sees spans the whole range.
struct DlnaVolumeRange
{
    int minimum = 0;
    int maximum = 100;
    int step = 1;

    // Bounds on the description that is read; a larger or deeper one declares nothing.
    static constexpr qsizetype maxDescriptionBytes = 256 * 1024;
    static constexpr int maxDepth = 16;
    static constexpr int maxElements = 8192;
    // Volume is a ui2: no level lies outside 0..65535.
    static constexpr int maxLevel = 65535;

    // The Volume range of a RenderingControl SCPD: the first stateVariable named "Volume"
    // (names matched by local name, any prefix) with a minimum below its maximum, both within
    // 0..maxLevel; a step missing, zero, negative, unreadable or wider than the range is 1.
    // Nothing when the document declares no usable range, is not XML, carries a DTD, or is
    // past the bounds above.
    static std::optional<DlnaVolumeRange> parseScpd(QByteArrayView document);

    // The renderer's level for a 0 to 1 volume: the nearest step from the minimum.
    int levelFor(double volume) const;
    // The 0 to 1 volume of a level the renderer reported (clamped into the range first).
    double volumeOf(int level) const;

    friend bool operator==(const DlnaVolumeRange&, const DlnaVolumeRange&) = default;
};

} // namespace lumivane
