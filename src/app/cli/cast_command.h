#pragma once

#include "domain/conversion_preference.h"
#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lumivane {

class ServiceRegistry;
struct CliArguments;

// What `lumivane-cli cast` was asked to do.
struct CastOptions
{
    // Absolute paths, in the order given; `givenFiles` as the user wrote them, side by side.
    QStringList files;
    QStringList givenFiles;
    QString target;
    std::optional<CastProtocolType> protocol;
    int discoverSeconds = 8;
    // --convert: the user's conversion choice for this run only.
    std::optional<ConversionPreference> conversion;
    // --start: where the first file begins; --from-start: every file from its start.
    // Neither: each file where the window's playlist left it off, if it did.
    std::optional<std::chrono::milliseconds> start;
    bool fromStart = false;
    // What the command says before it starts (a file given twice).
    QStringList warnings;
};

// The options, or the message to print on standard error with its exit code (2 for a usage
// error, 1 for a file that cannot be used).
struct CastArguments
{
    std::optional<CastOptions> options;
    QString error;
    int exitCode = 2;
};
CastArguments castOptions(const CliArguments& arguments);

// A position as --start takes it: seconds ("90"), M:SS ("1:30") or H:MM:SS ("01:02:03"), the
// seconds with up to three decimals ("1:30.5"); minutes and seconds below 60 after a larger
// unit, at most 99:59:59 in all. Nothing for anything else.
std::optional<std::chrono::milliseconds> parseCastStart(const QString& text);

// The receivers TARGET names, by the first rule that any receiver meets: its id is TARGET,
// else its name equals it ignoring case, else its endpoint ("host:port") is TARGET, else its
// host is; `protocol`, when given, leaves out receivers of the other protocols. Several
// receivers of one rule come in the protocols' order (Cast, AirPlay, DLNA). `exact`: the
// rule (id, endpoint) names one receiver, so no better match can come later.
struct CastTargetMatch
{
    QList<TvReceiver> candidates;
    bool exact = false;
};
CastTargetMatch findCastTargets(const QList<TvReceiver>& receivers, const QString& target,
    std::optional<CastProtocolType> protocol);
// The first of findCastTargets, or nothing when none matches.
std::optional<TvReceiver> findCastTarget(const QList<TvReceiver>& receivers, const QString& target,
    std::optional<CastProtocolType> protocol);

// `lumivane-cli cast FILE... --to TARGET [--protocol googleCast|airPlay|dlna]
// [--discover-seconds N] [--start POSITION | --from-start]`: casts the files in turn to the
// receiver and shows the playback status until the last one ends (exit 0), the cast fails (exit 1,
// with the error's English message), `q` is pressed (exit 0) or SIGINT/SIGTERM arrives (orderly
// stop, then 130/143).
QCoro::Task<int> castCommand(CliArguments arguments, ServiceRegistry* registry);

} // namespace lumivane
