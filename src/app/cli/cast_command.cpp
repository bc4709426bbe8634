#include "app/cli/cast_command.h"

#include "app/cli/cli_app.h"
#include "app/cli/cli_media_file.h"
#include "app/cli/cli_options.h"
#include "core/registry/service_registry.h"
#include "core/utils/formatters.h"
#include "core/utils/termination_signal.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/playlist/data/playlist_providers.h"
#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"
#include "l10n/app_localizations.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <functional>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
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

// Keys are read one by one, without echo, while Ctrl-C still raises SIGINT; the previous
// settings come back when this object goes, whichever way the command ends.
class TerminalKeys
{
public:
    TerminalKeys()
    {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &_saved) != 0)
            return;
        termios raw = _saved;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_lflag |= ISIG;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        _active = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~TerminalKeys() { restore(); }
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    bool isActive() const { return _active; }
    void restore()
    {
        if (_active)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &_saved);
        _active = false;
    }

private:
    termios _saved {};
    bool _active = false;
};

enum class Key {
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

// Turns the bytes typed into keys; arrows come as ESC [ C / ESC [ D.
class KeyDecoder
{
public:
    std::optional<Key> feed(char byte)
    {
        if (_escape == 1) {
            _escape = byte == '[' ? 2 : 0;
            return std::nullopt;
        }
        if (_escape == 2) {
            _escape = 0;
            if (byte == 'C')
                return Key::seekForward;
            if (byte == 'D')
                return Key::seekBack;
            return std::nullopt;
        }
        switch (byte) {
        case '\x1b':
            _escape = 1;
            return std::nullopt;
        case ' ':
            return Key::playPause;
        case '+':
        case '=':
            return Key::volumeUp;
        case '-':
            return Key::volumeDown;
        case 'm':
        case 'M':
            return Key::mute;
        case 'n':
        case 'N':
            return Key::next;
        case 'p':
        case 'P':
            return Key::previous;
        case 'q':
        case 'Q':
            return Key::quit;
        default:
            return std::nullopt;
        }
    }

private:
    int _escape = 0;
};

QCoro::Task<> runAction(QCoro::Task<> action)
{
    try {
        co_await std::move(action);
    } catch (const std::exception& error) {
        cliPrintError(u"lumivane-cli cast: "_s + QString::fromUtf8(error.what()));
    }
}

// The application's own exit order: the cast, the pipeline, the temporary files, the server.
QCoro::Task<> stopCasting(ServiceRegistry* registry)
{
    co_await registry->read(playbackSessionProvider).stop();
    co_await registry->read(hlsPipelineManagerProvider).stopAndPurge();
    co_await registry->read(tempStorageManagerProvider).purgeAll();
    co_await registry->read(localHttpServerProvider).stop();
}

// Sleeps in short steps until `done` holds, `limit` runs out or `interrupted` is set.
QCoro::Task<> waitUntil(
    std::function<bool()> done, std::chrono::milliseconds limit, const bool* interrupted)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && !*interrupted && elapsed.elapsed() < limit.count())
        co_await QCoro::sleepFor(100ms);
}

// Writes the status: redrawn in place on a terminal, else one line per change.
class StatusPrinter
{
public:
    StatusPrinter()
        : _inPlace(::isatty(STDOUT_FILENO))
    { }
    ~StatusPrinter() { finish(); }
    StatusPrinter(const StatusPrinter&) = delete;
    StatusPrinter& operator=(const StatusPrinter&) = delete;

    void show(const QString& line)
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
    // Ends the line being redrawn, so that what follows starts on a line of its own.
    void finish()
    {
        if (_open) {
            std::fputs("\n", stdout);
            std::fflush(stdout);
        }
        _open = false;
    }

private:
    bool _inPlace;
    bool _open = false;
    QString _last;
};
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
    for (QString& file : options.files) {
        if (const auto problem = cliFileProblem(file))
            return { std::nullopt, problem->message(), 1 };
        file = QFileInfo(file).absoluteFilePath();
    }
    return { options, {}, 0 };
}

std::optional<TvReceiver> findCastTarget(const QList<TvReceiver>& receivers, const QString& target,
    std::optional<CastProtocolType> protocol)
{
    const std::function<bool(const TvReceiver&)> rules[] = {
        [&target](const TvReceiver& r) { return r.id == target; },
        [&target](const TvReceiver& r) { return r.name.compare(target, Qt::CaseInsensitive) == 0; },
        [&target](const TvReceiver& r) { return r.host == target; },
    };
    for (const auto& rule : rules) {
        for (const TvReceiver& receiver : receivers) {
            if ((!protocol || receiver.protocol == *protocol) && rule(receiver))
                return receiver;
        }
    }
    return std::nullopt;
}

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

QCoro::Task<int> castCommand(CliArguments arguments, ServiceRegistry* registry)
{
    const CastArguments parsed = castOptions(arguments);
    if (!parsed.options) {
        cliPrintError(u"lumivane-cli cast: "_s + parsed.error);
        if (parsed.exitCode == 2)
            cliPrintError(u"Try 'lumivane-cli cast --help'."_s);
        co_return parsed.exitCode;
    }
    const CastOptions options = *parsed.options;

    // Installed first, so that a signal during start-up is not lost.
    TerminationSignal termination;
    std::optional<int> outcome;
    bool interrupted = false;
    QObject::connect(&termination, &TerminationSignal::received, &termination,
        [&outcome, &interrupted](int signalNumber) {
            interrupted = true;
            if (!outcome)
                outcome = 128 + signalNumber;
        });

    // The files are a playlist of this run only: the user's playlist.json stays as it is.
    QTemporaryDir playlistDirectory;
    if (!playlistDirectory.isValid()) {
        cliPrintError(u"lumivane-cli cast: cannot create a temporary directory"_s);
        co_return 1;
    }
    const QString playlistPath = playlistDirectory.path();
    registry->overrideWith(playlistRepositoryProvider, [playlistPath](ServiceRegistry&) {
        return std::make_unique<PlaylistRepository>(playlistPath);
    });

    LocalHttpServer& server = registry->read(localHttpServerProvider);
    const LocalServerStatus status = co_await registry->read(localServerStatusProvider).get();
    if (!status.isRunning) {
        cliPrintError(u"lumivane-cli cast: the server could not start: "_s
            + status.error.value_or(QString()));
        co_return 1;
    }

    const auto orderlyStop = [registry] { return stopCasting(registry); };

    PlaylistNotifier& playlist = registry->read(playlistProvider);
    DiscoveryNotifier& discovery = registry->read(discoveryProvider);
    co_await playlist.addFilesFromPaths(options.files);
    co_await waitUntil(
        [&playlist] {
            return playlist.isRestoreCompleted() && playlist.runningProbeCount() == 0
                && playlist.queuedProbeCount() == 0;
        },
        60s, &interrupted);
    if (playlist.state().items.isEmpty() && !interrupted) {
        cliPrintError(u"lumivane-cli cast: none of the files is a video the playlist accepts"_s);
        co_await server.stop();
        co_return 1;
    }

    std::optional<TvReceiver> receiver;
    co_await waitUntil(
        [&] {
            receiver
                = findCastTarget(discovery.state().receivers, options.target, options.protocol);
            return receiver.has_value();
        },
        std::chrono::seconds(options.discoverSeconds), &interrupted);
    if (!receiver && !interrupted) {
        if (QHostAddress(options.target).isNull()) {
            cliPrintError(u"lumivane-cli cast: no receiver matches '%1'"_s.arg(options.target));
            co_await orderlyStop();
            co_return 1;
        }
        if (!options.protocol) {
            cliPrintError(u"lumivane-cli cast: no receiver was discovered at %1; give its "
                          "--protocol (googleCast, airPlay or dlna) to add it by address"_s.arg(
                              options.target));
            co_await orderlyStop();
            co_return 2;
        }
        co_await discovery.addManualReceiver(options.target, options.target, *options.protocol);
        receiver = findCastTarget(discovery.state().receivers, options.target, options.protocol);
    }
    if (interrupted) {
        co_await orderlyStop();
        co_return *outcome;
    }
    if (!receiver) {
        cliPrintError(u"lumivane-cli cast: no receiver matches '%1'"_s.arg(options.target));
        co_await orderlyStop();
        co_return 1;
    }
    discovery.selectReceiver(receiver->id);

    PlaybackSessionNotifier& session = registry->read(playbackSessionProvider);
    StatusPrinter printer;
    std::optional<CastSessionState> failed;
    const QString receiverName = receiver->name;
    const auto onChange = [&] {
        const CastSessionState& current = session.state();
        const std::optional<QString> mode = session.currentPlan()
            ? std::optional(streamingPlanModeLabel(session.currentPlan()->mode))
            : std::nullopt;
        if (outcome)
            return;
        if (current.status != CastPlaybackStatus::idle)
            printer.show(castStatusLine(current, receiverName, mode));
        if (current.status == CastPlaybackStatus::error) {
            failed = current;
            outcome = 1;
        } else if (current.status == CastPlaybackStatus::finished) {
            const PlaylistState items = playlist.state();
            if (!items.autoplay || items.activeIndex() >= items.items.size() - 1)
                outcome = 0;
        }
    };
    QObject::connect(&session, &NotifierBase::changed, &termination, onChange);

    TerminalKeys terminal;
    KeyDecoder decoder;
    std::unique_ptr<QSocketNotifier> keys;
    if (terminal.isActive()) {
        keys = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(keys.get(), &QSocketNotifier::activated, keys.get(), [&] {
            char buffer[64];
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) {
                keys->setEnabled(false);
                return;
            }
            for (ssize_t i = 0; i < count; ++i) {
                const std::optional<Key> key = decoder.feed(buffer[i]);
                if (!key)
                    continue;
                const CastSessionState& current = session.state();
                switch (*key) {
                case Key::playPause:
                    runAction(session.togglePlayPause());
                    break;
                case Key::seekBack:
                    runAction(session.seek(
                        std::max(current.position - seekStep, std::chrono::microseconds(0))));
                    break;
                case Key::seekForward: {
                    auto target = current.position + seekStep;
                    if (current.duration > 0us)
                        target = std::min(target, current.duration);
                    runAction(session.seek(target));
                    break;
                }
                case Key::volumeUp:
                    runAction(session.setVolume(current.volume + volumeStep));
                    break;
                case Key::volumeDown:
                    runAction(session.setVolume(current.volume - volumeStep));
                    break;
                case Key::mute:
                    runAction(session.toggleMute());
                    break;
                case Key::next:
                    runAction(session.playNext());
                    break;
                case Key::previous:
                    runAction(session.playPrevious());
                    break;
                case Key::quit:
                    if (!outcome)
                        outcome = 0;
                    break;
                }
            }
        });
    }

    runAction(session.castItem());
    while (!outcome)
        co_await QCoro::sleepFor(50ms);

    keys.reset();
    terminal.restore();
    printer.finish();
    const int exitCode = *outcome;
    if (failed) {
        static const AppLocalizations english = AppLocalizations::load(u"en");
        cliPrintError(u"lumivane-cli cast: "_s
            + english.errorMessage(
                failed->errorCode.value_or(CastErrorCode::unknownPlaybackError), failed->errorArg));
    }
    co_await orderlyStop();
    co_return exitCode;
}

} // namespace lumivane
