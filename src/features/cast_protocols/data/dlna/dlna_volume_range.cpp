/*
 * Turns a renderer's XML service description into a volume range, and converts between that
 * range's levels and a 0 to 1 volume. parseScpd walks the document once, gathering the texts of
 * one stateVariable at a time, and at its end tag hands them to rangeOf, which checks the numbers
 * through levelText. The two conversions divide by the step and by the width of the range, both of
 * which rangeOf keeps above zero.
 */
#include "features/cast_protocols/data/dlna/dlna_volume_range.h"

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
std::optional<int> levelText(const QString& text)
{
    bool ok = false;
    // The bounds are checked on the 64-bit value, so the narrowing to int below cannot change it.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0 || value > DlnaVolumeRange::maxLevel)
        return std::nullopt;
    return int(value);
}

// One stateVariable as read: its name and its allowedValueRange's three texts.
struct StateVariable
{
    QString name;
    std::optional<QString> minimum;
    std::optional<QString> maximum;
    std::optional<QString> step;
};

std::optional<DlnaVolumeRange> rangeOf(const StateVariable& variable)
{
    if (variable.name.trimmed() != u"Volume"_s || !variable.minimum || !variable.maximum)
        return std::nullopt;
    const std::optional<int> minimum = levelText(*variable.minimum);
    const std::optional<int> maximum = levelText(*variable.maximum);
    if (!minimum || !maximum || *minimum >= *maximum)
        return std::nullopt;
    // An unusable step falls back to 1 instead of rejecting the range: with 0 to 30, a step of 31
    // becomes 1 and the limits stay.
    const std::optional<int> step = variable.step ? levelText(*variable.step) : std::nullopt;
    const int span = *maximum - *minimum;
    return DlnaVolumeRange { .minimum = *minimum,
        .maximum = *maximum,
        .step = step && *step >= 1 && *step <= span ? *step : 1 };
}
} // namespace

std::optional<DlnaVolumeRange> DlnaVolumeRange::parseScpd(QByteArrayView document)
{
    if (document.size() > maxDescriptionBytes)
        return std::nullopt;
    QXmlStreamReader reader(document.toByteArray());
    reader.setNamespaceProcessing(false);
    // The local names of the open elements, outermost first.
    QStringList open;
    int elements = 0;
    std::optional<StateVariable> variable;
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // A service description has no DTD; refusing one rules out entity expansion.
            return std::nullopt;
        case QXmlStreamReader::StartElement: {
            // The depth is tested before the append, so maxDepth elements may be open at once and
            // one more ends the read.
            if (open.size() >= maxDepth || ++elements > maxElements)
                return std::nullopt;
            const QString name = reader.name().toString().section(u':', -1);
            open.append(name);
            // Dropping the text here keeps whitespace that precedes a child element out of that
            // child's own text.
            text.clear();
            if (name == u"stateVariable")
                variable = StateVariable {};
            break;
        }
        case QXmlStreamReader::Characters:
            // Only the short texts of leaf elements are kept, and never beyond a bound.
            if (variable && text.size() < 64)
                text += reader.text().left(64);
            break;
        case QXmlStreamReader::EndElement: {
            const QString name = open.isEmpty() ? QString() : open.takeLast();
            if (!variable)
                break;
            const QString parent = open.isEmpty() ? QString() : open.last();
            if (name == u"name" && parent == u"stateVariable")
                variable->name = text;
            else if (parent == u"allowedValueRange" && name == u"minimum")
                variable->minimum = text;
            else if (parent == u"allowedValueRange" && name == u"maximum")
                variable->maximum = text;
            else if (parent == u"allowedValueRange" && name == u"step")
                variable->step = text;
            else if (name == u"stateVariable") {
                // No range means either some other variable or an unusable Volume; the name check
                // below tells the two apart.
                if (const auto range = rangeOf(*variable))
                    return range;
                // Only the first Volume counts.
                if (variable->name.trimmed() == u"Volume"_s)
                    return std::nullopt;
                variable.reset();
            }
            text.clear();
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

int DlnaVolumeRange::levelFor(double volume) const
{
    // NaN would pass through std::clamp and make the int conversion below undefined, so any
    // non-finite volume, infinity included, becomes the minimum level.
    const double clamped = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    // With 0 to 30 in steps of 4, 0.5 gives round(3.75) = 4, so level 16; 1.0 gives round(7.5) =
    // 8, so 32, which the clamp brings back to 30.
    const double steps = std::round(clamped * double(maximum - minimum) / double(step));
    return std::clamp(minimum + int(steps) * step, minimum, maximum);
}

double DlnaVolumeRange::volumeOf(int level) const
{
    return double(std::clamp(level, minimum, maximum) - minimum) / double(maximum - minimum);
}

} // namespace lumivane
