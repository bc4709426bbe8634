/*
 * Computes the segment boundaries of a whole HLS stream and derives its playlist, file names and
 * encoder runs from them. A plan comes from fixed() or fromKeyframes(), which reject unusable
 * input and leave a sorted list of distinct starts, the first at 0. A segment's end is the next
 * start, or the duration for the last, so the segments cover the file without gaps. The other
 * methods only read that list.
 */
#include "features/streaming_engine/domain/hls_segment_plan.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
using Time = HlsSegmentPlan::Time;

QByteArray secondsBytes(Time time)
{
    return secondsText(time).toLatin1();
}
} // namespace

QString secondsText(std::chrono::microseconds time)
{
    const qint64 us = time.count();
    const qint64 whole = us / 1000000;
    const qint64 fraction = (us < 0 ? -us : us) % 1000000;
    // Integer division drops the sign below one second: -500000 gives whole 0, so the minus is
    // added here for "-0.500000".
    const QString sign = us < 0 && whole == 0 ? u"-"_s : QString();
    return sign + QString::number(whole) + u'.' + u"%1"_s.arg(fraction, 6, 10, QChar(u'0'));
}

HlsSegmentPlan::HlsSegmentPlan(std::vector<Time> starts, Time duration)
    : _starts(std::move(starts))
    , _duration(duration)
{ }

std::optional<HlsSegmentPlan> HlsSegmentPlan::fixed(Time duration, Time target)
{
    if (duration <= Time::zero() || target <= Time::zero())
        return std::nullopt;
    std::vector<Time> starts { Time::zero() };
    // With a target of 4 s, 10 s gives starts 0, 4 and 8; 8.3 s gives only 0 and 4, since 8 is
    // past 7.8, and the last segment lasts 4.3 s.
    for (Time next = target; next < duration - minimumTail; next += target)
        starts.push_back(next);
    return HlsSegmentPlan(std::move(starts), duration);
}

std::optional<HlsSegmentPlan> HlsSegmentPlan::fromKeyframes(
    std::vector<Time> keyframes, Time duration, Time target)
{
    // No index: where a copy could cut is unknown.
    if (keyframes.empty() || duration <= Time::zero() || target <= Time::zero())
        return std::nullopt;
    std::sort(keyframes.begin(), keyframes.end());
    // The first picture opens the first segment, wherever it is: segment 0 is measured from
    // it, though it starts at 0 in the playlist.
    const Time origin = std::max(keyframes.front(), Time::zero());
    // Leaves only keyframes that can open a later segment. Dropping those at or before the origin,
    // and then duplicates, keeps a segment from having no length.
    std::erase_if(keyframes, [&](Time k) { return k <= origin || k >= duration - minimumTail; });
    keyframes.erase(std::unique(keyframes.begin(), keyframes.end()), keyframes.end());

    std::vector<Time> starts { Time::zero() };
    auto next = keyframes.cbegin();
    while (true) {
        const Time start = starts.size() == 1 ? origin : starts.back();
        // Starts only grow and the list is sorted, so the search resumes from the last position;
        // each cut lies strictly after its start, which ends the loop.
        next = std::upper_bound(next, keyframes.cend(), start);
        if (next == keyframes.cend())
            break;
        // The last keyframe within the target, and the first one past it.
        const auto past = std::upper_bound(next, keyframes.cend(), start + target);
        const std::optional<Time> within
            = past == next ? std::nullopt : std::optional<Time>(*std::prev(past));
        const std::optional<Time> beyond
            = past == keyframes.cend() ? std::nullopt : std::optional<Time>(*past);
        // With a 4 s target and keyframes at 0, 3, 5 and 12 s, the cuts are 3 (at least half the
        // target), 5 (exactly half), then 12: nothing lies within the target, and 7 s exceeds the
        // 6 s limit, so the last case applies.
        Time cut;
        if (within && *within - start >= target / 2)
            cut = *within;
        else if (beyond && *beyond - start <= target + target / 2)
            cut = *beyond;
        else if (within)
            cut = *within; // a short segment, then the long group of pictures on its own
        else
            cut = *beyond; // one group of pictures longer than the target
        starts.push_back(cut);
    }
    return HlsSegmentPlan(std::move(starts), duration);
}

Time HlsSegmentPlan::end(int index) const
{
    return index + 1 < count() ? _starts.at(std::size_t(index) + 1) : _duration;
}

int HlsSegmentPlan::indexAt(Time time) const
{
    // A time equal to a start belongs to the segment it opens: with starts 0, 4 and 8, time 4
    // gives index 1.
    const auto after = std::upper_bound(_starts.cbegin(), _starts.cend(), time);
    if (after == _starts.cbegin())
        return 0;
    return int(std::distance(_starts.cbegin(), after)) - 1;
}

int HlsSegmentPlan::targetDurationSeconds() const
{
    Time longest {};
    for (int i = 0; i < count(); ++i)
        longest = std::max(longest, length(i));
    // Players allow a segment to exceed the target by half a second at most when rounding;
    // rounding up keeps every length within it.
    return int((longest.count() + 999999) / 1000000);
}

// Out-of-range arguments are clamped, so a run has at least one segment. With starts 0, 4, 8 and
// 12, run(1, 2) starts at 4, cuts at 8 and ends at 12.
HlsSegmentRun HlsSegmentPlan::run(int first, int maxSegments) const
{
    HlsSegmentRun run;
    run.firstIndex = std::clamp(first, 0, count() - 1);
    run.endIndex = std::min(count(), run.firstIndex + std::max(1, maxSegments));
    run.start = start(run.firstIndex);
    for (int i = run.firstIndex + 1; i < run.endIndex; ++i)
        run.cuts.push_back(start(i));
    // Left unset when the run reaches the last segment, which means reading to the end of the
    // file.
    if (run.endIndex < count())
        run.end = start(run.endIndex);
    return run;
}

QString HlsSegmentPlan::segmentName(int index)
{
    return u"seg_%1.ts"_s.arg(index, 5, 10, QChar(u'0'));
}

std::optional<int> HlsSegmentPlan::indexOfSegmentName(const QString& name) const
{
    if (!name.startsWith(u"seg_"_s) || !name.endsWith(u".ts"_s))
        return std::nullopt;
    const QStringView digits = QStringView(name).mid(4, name.size() - 7);
    // Five digits is the least segmentName() writes; nine is the most that surely fits an int.
    if (digits.size() < 5 || digits.size() > 9)
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int index = digits.toInt();
    // One spelling per segment: "seg_000012.ts" is not segment 12.
    if (index >= count() || segmentName(index) != name)
        return std::nullopt;
    return index;
}

QByteArray HlsSegmentPlan::playlist() const
{
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                      "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-TARGETDURATION:"
        + QByteArray::number(targetDurationSeconds()) + "\n#EXT-X-MEDIA-SEQUENCE:0\n";
    // An entry with a one-digit length and a five-digit index takes 31 bytes, so 40 leaves some
    // room.
    text.reserve(text.size() + count() * 40);
    for (int i = 0; i < count(); ++i) {
        text += "#EXTINF:";
        text += secondsBytes(length(i));
        text += ",\n";
        text += segmentName(i).toLatin1();
        text += '\n';
    }
    text += "#EXT-X-ENDLIST\n";
    return text;
}

} // namespace lumivane
