#pragma once

#include <optional>

namespace lumivane {

// What a key typed during `lumivane-cli cast` asks for.
enum class CliCastKey {
    playPause,
    seekBack,
    seekForward,
    volumeUp,
    volumeDown,
    mute,
    next,
    previous,
    quit
};

// Turns the bytes typed into keys: space, + (or =), -, m, n, p, q in either case, and the
// arrows, which come as ESC [ A..D (ESC O A..D in application cursor mode): up and down for
// the volume, right and left to seek. Other bytes and sequences give nothing.
class CliKeyDecoder
{
public:
    std::optional<CliCastKey> feed(char byte);

private:
    int _escape = 0;
};

} // namespace lumivane
