#include "app/cli/cli_key_decoder.h"

namespace lumivane {

std::optional<CliCastKey> CliKeyDecoder::feed(char byte)
{
    if (_escape == 1) {
        _escape = byte == '[' ? 2 : 0;
        return std::nullopt;
    }
    if (_escape == 2) {
        _escape = 0;
        if (byte == 'C')
            return CliCastKey::seekForward;
        if (byte == 'D')
            return CliCastKey::seekBack;
        return std::nullopt;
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
