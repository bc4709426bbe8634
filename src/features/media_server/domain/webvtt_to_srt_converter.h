#pragma once

#include <QString>

namespace lumivane {

// Turns the WebVTT text the local server holds for a subtitle track into SubRip, for the
// DLNA renderers that read only SRT. Stateless: a pure function of its input.
//
// Every block with a timing line becomes one numbered SRT cue (numbered from 1 in file
// order, the WebVTT identifiers dropped, cue settings dropped); NOTE, STYLE and REGION
// blocks, the header and blocks without a timing line are left out. Italic, bold and
// underline tags stay (without their classes), every other tag goes, and the WebVTT
// character references (&amp; &lt; &gt; &nbsp; &lrm; &rlm;) are written as characters.
// Cues without text are left out. Lines end in CR LF.
class WebVttToSrtConverter
{
public:
    static QString convert(const QString& webVtt);
};

} // namespace lumivane
