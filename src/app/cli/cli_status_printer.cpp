/*
 * Builds the cast status line from the session state and puts it on standard output.
 * castStatusLine only composes text; CliStatusPrinter remembers the last printable text and either
 * redraws it in place or prints it as a new line. Text given to show() while the process is in the
 * background is kept, and a later redraw() brings it out. finish() closes a drawn line, and the
 * destructor calls it too.
 */
#include "app/cli/cli_status_printer.h"

#include "app/cli/cli_app.h"
#include "app/cli/cli_terminal.h"
#include "core/utils/formatters.h"
#include "l10n/app_localizations.h"

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumivane {

QString castStatusLine(const CastSessionState& state, const QString& receiverName,
    const std::optional<QString>& modeLabel, bool showVolume)
{
    // Loaded once, on the first call, and fixed to English whatever the user's locale is.
    static const AppLocalizations english = AppLocalizations::load(u"en");
    QString status;
    switch (state.status) {
    case CastPlaybackStatus::idle:
        status = u"—"_s;
        break;
    case CastPlaybackStatus::connecting:
    case CastPlaybackStatus::buffering:
        status = state.isConvertingFormat ? english.convertingVideoBanner()
                                          : english.connectingToTv(receiverName);
        break;
    case CastPlaybackStatus::playing:
        status = english.playingOnTv(receiverName);
        break;
    case CastPlaybackStatus::paused:
        status = english.pausedOnTv(receiverName);
        break;
    case CastPlaybackStatus::finished:
        status = english.playbackFinished();
        break;
    case CastPlaybackStatus::error:
        status = english.errorMessage(
            state.errorCode.value_or(CastErrorCode::unknownPlaybackError), state.errorArg);
        break;
    }
    QString line = status;
    if (state.activeMediaTitle)
        line += u" — "_s + *state.activeMediaTitle;
    line += u"  "_s + Formatters::duration(state.position) + u" / "_s
        + Formatters::duration(state.duration);
    if (modeLabel)
        line += u"  ["_s + *modeLabel + u']';
    if (state.isCompatibilityFallback)
        line += u"  "_s + english.compatibilityModeBadge();
    // Muting sets the volume to zero (the session keeps the level to come back to).
    if (showVolume)
        line += state.volume > 0.001 ? u"  volume %1%"_s.arg(qRound(state.volume * 100))
                                     : u"  muted"_s;
    return line;
}

CliStatusPrinter::CliStatusPrinter()
    : _inPlace(::isatty(STDOUT_FILENO))
{ }

CliStatusPrinter::~CliStatusPrinter()
{
    finish();
}

void CliStatusPrinter::show(const QString& line)
{
    // Compared after cleaning, so two lines that differ only in what cliPrintable changes count as
    // one.
    const QString printable = cliPrintable(line);
    if (printable == _last)
        return;
    _last = printable;
    if (_inPlace)
        _draw();
    else
        cliPrint(printable);
}

void CliStatusPrinter::redraw()
{
    if (_inPlace && !_last.isEmpty())
        _draw();
}

void CliStatusPrinter::_draw()
{
    // From the background, the line waits for the move to the foreground.
    if (!cliIsForeground(STDOUT_FILENO))
        return;
    // One column left free: a character in the last one makes some terminals wrap.
    const int columns = cliTerminalColumns(STDOUT_FILENO);
    const QString fitted = columns > 1 ? cliFitToColumns(_last, columns - 1) : _last;
    // Back to the first column and erase the whole line, or the tail of a longer earlier text
    // would stay visible.
    const QByteArray bytes = "\r\x1b[2K"_ba + fitted.toUtf8();
    std::fputs(bytes.constData(), stdout);
    // There is no line feed here, so a line-buffered stdout would hold the text back.
    std::fflush(stdout);
    _open = true;
}

void CliStatusPrinter::finish()
{
    // _open is set only by a real draw, so a second call, or one with nothing drawn, adds no empty
    // line.
    if (_open && cliIsForeground(STDOUT_FILENO)) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    _open = false;
}

} // namespace lumivane
