/*
 * Decodes keys one byte at a time, keeping its place in an arrow sequence in _escape between
 * calls: 0 for plain input, 1 after ESC, 2 after ESC [ or ESC O. An up arrow thus takes three
 * calls, of which only the last returns volumeUp.
 */
#include "app/cli/cli_key_decoder.h"

namespace lumivane {

std::optional<CliCastKey> CliKeyDecoder::feed(char byte)
{
    if (_escape == 1) {
        // CSI, or SS3 for a terminal in application cursor mode (ESC O A).
        _escape = byte == '[' || byte == 'O' ? 2 : 0;
        // The byte after ESC is used up whatever it is: ESC then q does not quit.
        return std::nullopt;
    }
    if (_escape == 2) {
        _escape = 0;
        switch (byte) {
        case 'A':
            return CliCastKey::volumeUp;
        case 'B':
            return CliCastKey::volumeDown;
        case 'C':
            return CliCastKey::seekForward;
        case 'D':
            return CliCastKey::seekBack;
        default:
            return std::nullopt;
        }
    }
    switch (byte) {
    case '\x1b':
        _escape = 1;
        return std::nullopt;
    case ' ':
        return CliCastKey::playPause;
    case '+':
    case '=':
        return CliCastKey::volumeUp;
    case '-':
        return CliCastKey::volumeDown;
    case 'm':
    case 'M':
        return CliCastKey::mute;
    case 'n':
    case 'N':
        return CliCastKey::next;
    case 'p':
    case 'P':
        return CliCastKey::previous;
    case 'q':
    case 'Q':
        return CliCastKey::quit;
    default:
        return std::nullopt;
    }
}

} // namespace lumivane
