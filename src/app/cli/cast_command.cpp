#include "app/cli/cast_command.h"

#include "app/cli/cli_app.h"
#include "app/cli/cli_key_decoder.h"
#include "app/cli/cli_media_file.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_status_printer.h"
#include "app/cli/cli_terminal.h"
#include "app/cli/cli_terminal_keys.h"
#include "app/lumivane_app_state.h"
#include "core/registry/service_registry.h"
#include "core/utils/completer.h"
#include "core/utils/detached_task.h"
#include "core/utils/formatters.h"
#include "core/utils/logger.h"
#include "core/utils/termination_signal.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/conversion_preference_store.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/discovery/domain/receiver_address.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/playlist/data/playlist_providers.h"
#include "features/playlist/data/playlist_repository.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "l10n/app_localizations.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "CastCommand" };

constexpr auto seekStep = 10s;
constexpr double volumeStep = 0.1;

std::optional<CastProtocolType> protocolFromName(const QString& name)
{
    for (const CastProtocolType type :
        { CastProtocolType::googleCast, CastProtocolType::airPlay, CastProtocolType::dlna }) {
        if (name.compare(castProtocolName(type), Qt::CaseInsensitive) == 0)
            return type;
    }
    return std::nullopt;
}

// Every line the command prints goes through cliPrintable: names and messages come from
// files and from the network.
void castError(const QString& text)
{
    cliPrintError(u"lumivane-cli cast: "_s + cliPrintable(text));
}

// "FILE: not a readable media file" and the like, in the words `probe` uses, for each given
// file that will not be cast: one the playlist did not take (its extension names no video:
// FFprobe tells why), or one it holds but cannot cast. Each file once.
QCoro::Task<QStringList> unusableFileWarnings(
    CastOptions options, PlaylistState playlist, MediaBackend* backend)
{
    QStringList warnings;
    QSet<QString> told;
    for (qsizetype i = 0; i < options.files.size(); ++i) {
        const QString& path = options.files.at(i);
        const QString shown = options.givenFiles.value(i, path);
        if (told.contains(path))
            continue;
        told.insert(path);
        const auto listed = std::find_if(playlist.items.cbegin(), playlist.items.cend(),
            [&path](const MediaItem& item) { return item.filePath == path; });
        if (listed == playlist.items.cend()) {
            const std::optional<ProbeResult> probe = co_await backend->probe(path);
            if (!probe)
                warnings << shown + u": not a readable media file; skipped"_s;
            else if (!probe->videoCodec)
                warnings << shown + u": has no video stream; skipped"_s;
            else
                warnings << u"%1: .%2 files are not among the video types cast; skipped"_s.arg(
                    shown, QFileInfo(path).suffix());
            continue;
        }
        if (!listed->problem)
            continue;
        switch (*listed->problem) {
        case MediaItemProblem::notMediaFile:
            warnings << shown + u": not a readable media file; skipped"_s;
            break;
        case MediaItemProblem::noVideoStream:
            warnings << shown + u": has no video stream; skipped"_s;
            break;
        case MediaItemProblem::fileNotFound:
            warnings << shown + u": no such file; skipped"_s;
            break;
        }
    }
    co_return warnings;
}

// Autoplay has something left to cast after the active item.
bool castableAfterActive(const PlaylistState& playlist)
{
    const int active = playlist.activeIndex();
    return active >= 0
        && std::any_of(playlist.items.cbegin() + active + 1, playlist.items.cend(),
            [](const MediaItem& item) { return item.isCastable(); });
}

QCoro::Task<> runAction(QCoro::Task<> action)
{
    try {
        co_await std::move(action);
    } catch (const std::exception& error) {
        castError(QString::fromUtf8(error.what()));
    }
}

// Why no receiver was chosen: the receivers that were found, or that there is no network
// at all (the server found no LAN address) where none could have been.
QString noMatchMessage(const QString& target, const QList<TvReceiver>& found, bool hasNetwork)
{
    if (!hasNetwork && found.isEmpty())
        return u"no network: this computer has no LAN address, so no receiver can be found "
               "or reached"_s;
    QString message = u"no receiver matches '%1'"_s.arg(target);
    if (found.isEmpty())
        return message + u"; none was found"_s;
    QStringList names;
    for (const TvReceiver& receiver : found)
        names << receiver.name + u" ("_s + castProtocolDisplayName(receiver.protocol) + u')';
    return message + u"; found: "_s + names.join(u", "_s);
}

// Does what a key asks of the session; `q` decides the outcome (0) unless it is known.
void onCastKey(CliCastKey key, PlaybackSessionNotifier& session, Completer<int>& outcome)
{
    const CastSessionState& current = session.state();
    switch (key) {
    case CliCastKey::playPause:
        runAction(session.togglePlayPause());
        break;
    case CliCastKey::seekBack:
        runAction(
            session.seek(std::max(current.position - seekStep, std::chrono::microseconds(0))));
        break;
    case CliCastKey::seekForward: {
        auto target = current.position + seekStep;
        if (current.duration > 0us)
            target = std::min(target, current.duration);
        runAction(session.seek(target));
        break;
    }
    case CliCastKey::volumeUp:
        runAction(session.setVolume(current.volume + volumeStep));
        break;
    case CliCastKey::volumeDown:
        runAction(session.setVolume(current.volume - volumeStep));
        break;
    case CliCastKey::mute:
        runAction(session.toggleMute());
        break;
    case CliCastKey::next:
        runAction(session.playNext());
        break;
    case CliCastKey::previous:
        runAction(session.playPrevious());
        break;
    case CliCastKey::quit:
        outcome.complete(0);
        break;
    }
}

// The same file, however each list spells its path.
bool isSameFile(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// Where each file of this run begins: --start for the first, --from-start for none, else
// where the window's playlist left it off (its file is only read). The error when --start
// is past the end of the first file.
std::optional<QString> applyStartPositions(const CastOptions& options, PlaylistNotifier& playlist)
{
    const QList<MediaItem> items = playlist.state().items;
    const QList<MediaItem> windowItems
        = options.fromStart ? QList<MediaItem> {} : PlaylistRepository::peek();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const MediaItem& item = items[i];
        std::optional<std::chrono::milliseconds> start;
        if (options.start && i == 0) {
            if (item.duration && *options.start >= *item.duration)
                return u"--start %1 is past the end of %2 (%3 long)"_s.arg(
                    Formatters::duration(std::chrono::microseconds(*options.start)),
                    QFileInfo(item.filePath).fileName(),
                    Formatters::duration(std::chrono::microseconds(*item.duration)));
            start = *options.start;
        } else if (!options.fromStart) {
            for (const MediaItem& known : windowItems) {
                if (known.resumePosition && isSameFile(known.filePath, item.filePath)) {
                    start = known.resumePosition;
                    cliPrint(cliPrintable(u"%1: resuming at %2 (--from-start starts over)"_s.arg(
                        QFileInfo(item.filePath).fileName(),
                        Formatters::duration(std::chrono::microseconds(*start)))));
                    break;
                }
            }
        }
        if (start && *start <= 0ms)
            start.reset();
        if (start != item.resumePosition)
            runDetachedTask(
                playlist.setResumePosition(item.id, start), u"Position de départ"_s, logger);
    }
    return std::nullopt;
}

// The application's own exit order: the cast, the pipeline, the temporary files, the server.
QCoro::Task<> stopCasting(ServiceRegistry* registry)
{
    const LumivaneAppState::ExitSteps steps = LumivaneAppState::exitStepsOf(*registry);
    co_await steps.stopSession();
    co_await steps.stopAndPurgePipeline();
    co_await steps.purgeTemporaryStorage();
    co_await steps.stopServer();
}

// Waits until `done` holds, checked now and at every change one of `sources` reports, or
// until `limit` runs out or the run's outcome is decided; true when `done` held.
QCoro::Task<bool> waitUntil(QList<NotifierBase*> sources, std::function<bool()> done,
    std::chrono::milliseconds limit, const Completer<int>& outcome)
{
    if (done())
        co_return true;
    if (outcome.isCompleted())
        co_return false;
    Completer<bool> reached;
    for (NotifierBase* source : sources) {
        QObject::connect(source, &NotifierBase::changed, &reached, [&reached, &done] {
            if (done())
                reached.complete(true);
        });
    }
    QObject::connect(
        &outcome, &CompleterBase::completed, &reached, [&reached] { reached.complete(false); });
    const std::optional<bool> result = co_await reached.wait(limit);
    co_return result.value_or(false);
}
} // namespace

CastArguments castOptions(const CliArguments& arguments)
{
    CastOptions options;
    options.files = arguments.operands;
    const std::optional<QString> target = arguments.value("--to");
    if (!target || target->isEmpty())
        return { std::nullopt, u"--to is required: the receiver's id, name or address"_s, 2 };
    options.target = *target;
    if (const std::optional<QString> protocol = arguments.value("--protocol")) {
        options.protocol = protocolFromName(*protocol);
        if (!options.protocol)
            return { std::nullopt,
                u"unknown protocol '%1' (googleCast, airPlay or dlna)"_s.arg(*protocol), 2 };
    }
    options.discoverSeconds = int(arguments.integer("--discover-seconds"));
    if (const std::optional<QString> convert = arguments.value("--convert")) {
        options.conversion = conversionPreferenceFromName(*convert);
        if (!options.conversion)
            return { std::nullopt,
                u"unknown --convert '%1' (auto, always or never)"_s.arg(*convert), 2 };
    }
    if (const std::optional<QString> start = arguments.value("--start")) {
        options.start = parseCastStart(*start);
        if (!options.start)
            return { std::nullopt,
                u"invalid value '%1' for --start (expected seconds, M:SS or H:MM:SS, such as 90, "
                "1:30 or 01:02:03)"_s.arg(*start),
                2 };
    }
    options.fromStart = arguments.isSet("--from-start");
    if (options.start && options.fromStart)
        return { std::nullopt, u"--start and --from-start cannot be given together"_s, 2 };
    QSet<QString> given;
    for (QString& file : options.files) {
        if (const auto problem = cliFileProblem(file))
            return { std::nullopt, problem->message(), 1 };
        const QString absolute = QFileInfo(file).absoluteFilePath();
        // The playlist holds a file once: a repeat is said, and cast once.
        if (given.contains(absolute))
            options.warnings << u"%1: given more than once; cast once"_s.arg(file);
        given.insert(absolute);
        options.givenFiles.append(file);
        file = absolute;
    }
    return { options, {}, 0 };
}

std::optional<std::chrono::milliseconds> parseCastStart(const QString& text)
{
    static const QRegularExpression form(
        uR"(^(?:(?:(\d{1,2}):)?(\d{1,2}):)?(\d{1,6})(?:\.(\d{1,3}))?$)"_s);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool hasMinutes = match.hasCaptured(2);
    const bool hasHours = match.hasCaptured(1);
    const qint64 hours = hasHours ? match.captured(1).toLongLong() : 0;
    const qint64 minutes = hasMinutes ? match.captured(2).toLongLong() : 0;
    const qint64 seconds = match.captured(3).toLongLong();
    // After a larger unit, a unit counts up to 59 only.
    if ((hasMinutes && (seconds > 59 || match.capturedLength(3) > 2)) || (hasHours && minutes > 59))
        return std::nullopt;
    const qint64 fraction
        = match.hasCaptured(4) ? match.captured(4).leftJustified(3, u'0').toLongLong() : 0;
    const qint64 total = (hours * 3600 + minutes * 60 + seconds) * 1000 + fraction;
    constexpr qint64 limit = (99 * 3600 + 59 * 60 + 59) * 1000 + 999;
    if (total > limit)
        return std::nullopt;
    return std::chrono::milliseconds(total);
}

CastTargetMatch findCastTargets(const QList<TvReceiver>& receivers, const QString& target,
    std::optional<CastProtocolType> protocol)
{
    struct Rule
    {
        std::function<bool(const TvReceiver&)> matches;
        bool exact;
    };
    const Rule rules[] = {
        { [&target](const TvReceiver& r) { return r.id == target; }, true },
        { [&target](
              const TvReceiver& r) { return r.name.compare(target, Qt::CaseInsensitive) == 0; },
            false },
        { [&target](const TvReceiver& r) { return r.endpoint() == target; }, true },
        { [&target](const TvReceiver& r) { return r.host == target; }, false },
    };
    for (const Rule& rule : rules) {
        CastTargetMatch match;
        match.exact = rule.exact;
        for (const TvReceiver& receiver : receivers) {
            if ((!protocol || receiver.protocol == *protocol) && rule.matches(receiver))
                match.candidates.append(receiver);
        }
        if (match.candidates.isEmpty())
            continue;
        // One name for several receivers (a media centre announces itself over DLNA and
        // AirPlay): the protocols in their order, Cast first.
        std::stable_sort(match.candidates.begin(), match.candidates.end(),
            [](const TvReceiver& a, const TvReceiver& b) {
                return static_cast<int>(a.protocol) < static_cast<int>(b.protocol);
            });
        return match;
    }
    return {};
}

std::optional<TvReceiver> findCastTarget(const QList<TvReceiver>& receivers, const QString& target,
    std::optional<CastProtocolType> protocol)
{
    const CastTargetMatch match = findCastTargets(receivers, target, protocol);
    if (match.candidates.isEmpty())
        return std::nullopt;
    return match.candidates.first();
}

QCoro::Task<int> castCommand(CliArguments arguments, ServiceRegistry* registry)
{
    const CastArguments parsed = castOptions(arguments);
    if (!parsed.options) {
        castError(parsed.error);
        if (parsed.exitCode == 2)
            cliPrintError(u"Try 'lumivane-cli cast --help'."_s);
        co_return parsed.exitCode;
    }
    const CastOptions options = *parsed.options;
    for (const QString& warning : options.warnings)
        castError(warning);
    // While the files are probed and the receiver is found: a plan that transcodes then
    // finds the encoder known, and one that does not never waits for it.
    startMediaCapabilityDetection(*registry);

    // Installed first, so that a signal during start-up is not lost. The first of a signal,
    // the session's end or failure and `q` decides the exit code.
    TerminationSignal termination;
    Completer<int> outcome;
    QObject::connect(&termination, &TerminationSignal::received, &outcome,
        [&outcome](int signalNumber) { outcome.complete(128 + signalNumber); });

    // The files are a playlist of this run only: the user's playlist.json stays as it is.
    QTemporaryDir playlistDirectory;
    if (!playlistDirectory.isValid()) {
        castError(u"cannot create a temporary directory"_s);
        co_return 1;
    }
    const QString playlistPath = playlistDirectory.path();
    registry->overrideWith(playlistRepositoryProvider, [playlistPath](ServiceRegistry&) {
        return std::make_unique<PlaylistRepository>(playlistPath);
    });

    LocalHttpServer& server = registry->read(localHttpServerProvider);
    const LocalServerStatus status = co_await registry->read(localServerStatusProvider).get();
    if (!status.isRunning) {
        castError(u"the server could not start: "_s + status.error.value_or(QString()));
        co_return 1;
    }

    const auto orderlyStop = [registry] { return stopCasting(registry); };
    // Without a LAN address the server answers on loopback only.
    const bool hasNetwork = !QHostAddress(status.host.value_or(QString())).isLoopback();

    PlaylistNotifier& playlist = registry->read(playlistProvider);
    DiscoveryNotifier& discovery = registry->read(discoveryProvider);
    // The target's first match is noted while the files are still probed: the one second
    // left for a receiver of a protocol that comes first runs from there, not after probing.
    QElapsedTimer sinceFirstMatch;
    const auto noteMatch = [&] {
        if (!sinceFirstMatch.isValid()
            && !findCastTargets(discovery.state().receivers, options.target, options.protocol)
                    .candidates.isEmpty())
            sinceFirstMatch.start();
    };
    QObject::connect(&discovery, &NotifierBase::changed, &outcome, noteMatch);
    co_await playlist.addFilesFromPaths(options.files);
    // Built before the awaits: GCC 12 cannot keep an initializer list's array across one.
    const QList<NotifierBase*> playlistSources { &playlist, &playlist.probeActivity() };
    const QList<NotifierBase*> discoverySources { &discovery };
    co_await waitUntil(
        playlistSources,
        [&playlist] {
            return playlist.isRestoreCompleted() && playlist.runningProbeCount() == 0
                && playlist.queuedProbeCount() == 0;
        },
        60s, outcome);
    if (!outcome.isCompleted()) {
        const QStringList unusable = co_await unusableFileWarnings(
            options, playlist.state(), &registry->read(mediaBackendProvider));
        for (const QString& warning : unusable)
            castError(warning);
        const QList<MediaItem> listed = playlist.state().items;
        if (std::none_of(listed.cbegin(), listed.cend(),
                [](const MediaItem& item) { return item.isCastable(); })) {
            castError(listed.isEmpty() && unusable.isEmpty()
                    ? u"none of the files is a video the playlist accepts"_s
                    : u"none of the files can be cast"_s);
            co_await server.stop();
            co_return 1;
        }
    }
    if (const std::optional<QString> problem = applyStartPositions(options, playlist)) {
        castError(*problem);
        co_await server.stop();
        co_return 2;
    }

    // The cast starts as soon as its target is known: at once for a receiver of the first
    // protocol in the order Cast, AirPlay, DLNA (or of the protocol asked for, or named by id
    // or address), else once multicast DNS has answered its first queries and listed what
    // it heard (at most one second after the first match), in case the same name also stands
    // for a receiver of a protocol that comes first.
    std::optional<TvReceiver> receiver;
    CastTargetMatch match;
    const auto resolve = [&] {
        match = findCastTargets(discovery.state().receivers, options.target, options.protocol);
        return !match.candidates.isEmpty();
    };
    const auto isFinal = [&] {
        return resolve()
            && (match.exact || options.protocol
                || match.candidates.first().protocol == CastProtocolType::googleCast
                || discovery.state().mdnsAnswered);
    };
    const bool matched = co_await waitUntil(
        discoverySources, resolve, std::chrono::seconds(options.discoverSeconds), outcome);
    if (matched && !outcome.isCompleted()) {
        noteMatch();
        const auto graceLeft
            = std::max(0ms, 1000ms - std::chrono::milliseconds(sinceFirstMatch.elapsed()));
        // What matched first, should the list change meanwhile (a renderer's entry replaced
        // by a later search): a second look that finds nothing must not end on an empty list.
        const CastTargetMatch firstMatch = match;
        if (!isFinal() && graceLeft > 0ms)
            co_await waitUntil(discoverySources, isFinal, graceLeft, outcome);
        if (!resolve())
            match = firstMatch;
        receiver = match.candidates.first();
        if (match.candidates.size() > 1) {
            QStringList protocols;
            for (const TvReceiver& candidate : std::as_const(match.candidates)) {
                const QString name = castProtocolDisplayName(candidate.protocol);
                if (!protocols.contains(name))
                    protocols.append(name);
            }
            if (protocols.size() > 1)
                castError(u"'%1' names receivers over %2; casting over %3 (--protocol chooses "
                          "another)"_s.arg(options.target, protocols.join(u", "_s),
                              castProtocolDisplayName(receiver->protocol)));
        }
    }
    if (!receiver && !outcome.isCompleted()) {
        const ReceiverAddress address = ReceiverAddress::parse(options.target);
        if (address.problem == ReceiverAddress::Problem::ipv6Unsupported) {
            castError(u"IPv6 addresses are not supported; give the receiver's IPv4 address "
                      "(with :PORT when it is not the protocol's)"_s);
            co_await orderlyStop();
            co_return 2;
        }
        if (!address.isValid() || QHostAddress(address.host).isNull()) {
            castError(noMatchMessage(options.target, discovery.state().receivers, hasNetwork));
            co_await orderlyStop();
            co_return 1;
        }
        if (!options.protocol) {
            castError(u"no receiver was discovered at %1; give its --protocol (googleCast, "
                      "airPlay or dlna) to add it by address"_s.arg(options.target));
            co_await orderlyStop();
            co_return 2;
        }
        co_await discovery.addManualReceiver(options.target, options.target, *options.protocol);
        receiver = findCastTarget(discovery.state().receivers, options.target, options.protocol);
    }
    if (outcome.isCompleted()) {
        co_await orderlyStop();
        co_return *outcome.value();
    }
    if (!receiver) {
        castError(noMatchMessage(options.target, discovery.state().receivers, hasNetwork));
        co_await orderlyStop();
        co_return 1;
    }
    logger.info(u"Récepteur choisi : %1 (%2)"_s.arg(receiver->name, receiver->id));
    discovery.selectReceiver(receiver->id);
    if (options.conversion)
        registry->read(conversionPreferenceStoreProvider)
            .overrideForThisRun(receiver->id, *options.conversion);

    PlaybackSessionNotifier& session = registry->read(playbackSessionProvider);
    CliTerminalEvents terminalEvents;
    CliStatusPrinter printer;
    QObject::connect(
        &terminalEvents, &CliTerminalEvents::resized, &outcome, [&printer] { printer.redraw(); });
    // The shell's "Stopped" line after Ctrl-Z starts on a line of its own.
    QObject::connect(&terminalEvents, &CliTerminalEvents::suspending, &outcome,
        [&printer] { printer.finish(); });
    std::optional<CastSessionState> failed;
    std::optional<CastSessionState> ended;
    const QString receiverName = receiver->name;
    // The volume joins the line once it differs from the one the receiver played at first.
    std::optional<double> playedVolume;
    bool volumeChanged = false;
    const auto onChange = [&] {
        if (outcome.isCompleted())
            return;
        const CastSessionState& current = session.state();
        const std::optional<QString> mode = session.currentPlan()
            ? std::optional(streamingPlanModeLabel(session.currentPlan()->mode))
            : std::nullopt;
        if (!playedVolume
            && (current.status == CastPlaybackStatus::playing
                || current.status == CastPlaybackStatus::paused))
            playedVolume = current.volume;
        volumeChanged
            = volumeChanged || (playedVolume && qAbs(current.volume - *playedVolume) > 0.001);
        if (current.status != CastPlaybackStatus::idle)
            printer.show(castStatusLine(current, receiverName, mode, volumeChanged));
        if (current.status == CastPlaybackStatus::error) {
            failed = current;
            outcome.complete(1);
        } else if (current.status == CastPlaybackStatus::idle && current.endReason) {
            // Ended on the receiver's side (its own remote, another sender): nothing failed.
            ended = current;
            outcome.complete(0);
        } else if (current.status == CastPlaybackStatus::finished) {
            const PlaylistState items = playlist.state();
            if (!items.autoplay || !castableAfterActive(items))
                outcome.complete(0);
        }
    };
    QObject::connect(&session, &NotifierBase::changed, &outcome, onChange);

    CliTerminalKeys keys(terminalEvents);
    QObject::connect(&keys, &CliTerminalKeys::keyPressed, &outcome,
        [&session, &outcome](CliCastKey key) { onCastKey(key, session, outcome); });
    // Connected after the keys: a job continued in the foreground has its terminal set up
    // again before its status line is drawn again.
    QObject::connect(
        &terminalEvents, &CliTerminalEvents::continued, &outcome, [&printer] { printer.redraw(); });

    runAction(session.castItem());
    const std::optional<int> decided = co_await outcome.wait(std::chrono::milliseconds(-1));

    keys.restore();
    printer.finish();
    const int exitCode = decided.value_or(1);
    if (failed) {
        static const AppLocalizations english = AppLocalizations::load(u"en");
        castError(english.errorMessage(
            failed->errorCode.value_or(CastErrorCode::unknownPlaybackError), failed->errorArg));
    }
    if (ended) {
        static const AppLocalizations english = AppLocalizations::load(u"en");
        cliPrint(cliPrintable(english.endReasonMessage(*ended->endReason, receiverName)));
    }
    co_await orderlyStop();
    co_return exitCode;
}

} // namespace lumivane
