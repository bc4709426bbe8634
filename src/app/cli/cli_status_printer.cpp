#include "app/cli/cli_status_printer.h"

#include "app/cli/cli_app.h"
#include "core/utils/formatters.h"
#include "l10n/app_localizations.h"

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumivane {

QString castStatusLine(const CastSessionState& state, const QString& receiverName,
    const std::optional<QString>& modeLabel)
{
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
    if (line == _last)
        return;
    _last = line;
    if (_inPlace) {
        const QByteArray bytes = "\r\x1b[2K"_ba + line.toUtf8();
        std::fputs(bytes.constData(), stdout);
        std::fflush(stdout);
        _open = true;
    } else {
        cliPrint(line);
    }
}

void CliStatusPrinter::finish()
{
    if (_open) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    _open = false;
}

} // namespace lumivane
