/*
 * Holds the sub-commands of lumivane-cli as constant tables, with the bodies of the two that
 * ignore the registry, version and help. runCli looks a row up with findCliCommand, passes it to
 * parseCliArguments, which checks options and operands against that row, then calls its `run` on
 * the event loop; the int that comes back becomes the exit code. The same rows feed cliProgramHelp
 * and cliCommandHelp, so the options accepted and the options listed come from one place.
 */
#include "app/cli/cli_commands.h"

#include "app/cli/cast_command.h"
#include "app/cli/cli_app.h"
#include "app/cli/discover_command.h"
#include "app/cli/probe_command.h"
#include "app/cli/serve_command.h"

#include <array>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// A coroutine because `run` has to return a QCoro::Task<int>; nothing is awaited, and co_return
// hands the exit code to runCommand.
QCoro::Task<int> versionCommand(CliArguments, ServiceRegistry*)
{
    // The same line as the --version option, which runCli answers itself before it looks for a
    // command or creates the registry.
    cliPrint(u"lumivane-cli "_s + cliVersion());
    co_return 0;
}

// Declared ahead of its body because the two refer to each other: `commands` holds its address,
// and the body reads `commands`.
QCoro::Task<int> helpCommand(CliArguments arguments, ServiceRegistry*);

// The option tables of every command. The help texts are generated from them; the manual
// page (docs/lumivane-cli.1) and the bash completion (packaging/) are written by hand and
// tests compare both with the help, so a change here fails there until they follow. A new
// command adds its table, a row in `commands` and a function that takes the parsed
// CliArguments (options already checked, defaults filled in).
const std::array serveOptions {
    CliOption { .name = "--port",
        .kind = CliOption::Kind::integer,
        .valueName = "N",
        .defaultValue = "8089",
        .help = "preferred port, 0 for any free one; a free port is taken when it is busy",
        .minimum = 0,
        .maximum = 65535 },
    CliOption { .name = "--hls",
        .kind = CliOption::Kind::text,
        .valueName = "FILE",
        .help = "also serve FILE as an HLS session, prepared as for a Cast receiver",
        .once = true },
};

// --seconds 0 is refused (the minimum is 1), while --discover-seconds in the tables below accepts
// 0. The parser fills in the default, so isSet("--seconds") is true even when the user typed only
// --watch and cannot tell whether a duration was given.
const std::array discoverOptions {
    CliOption { .name = "--seconds",
        .kind = CliOption::Kind::integer,
        .valueName = "N",
        .defaultValue = "8",
        .help = "how long to search, in seconds (not with --watch)",
        .minimum = 1,
        .maximum = 3600 },
    CliOption { .name = "--json",
        .help = "print one JSON array of the receivers found; with --watch, one JSON object "
                "per line with an \"event\" key (added or removed)" },
    CliOption { .name = "--watch",
        .help = "keep searching and print each arrival (+) and removal (-) until interrupted" },
};

// --discover-seconds gets its default without --for too, so its presence does not mean that a plan
// was asked for; --for does. A second --for is an error because of `once`, while a second
// --discover-seconds replaces the first.
const std::array probeOptions {
    CliOption { .name = "--json", .help = "print one JSON object (raw numbers) instead of text" },
    CliOption { .name = "--for",
        .kind = CliOption::Kind::text,
        .valueName = "TARGET",
        .help = "also the plan for that receiver (as cast --to names it), from what it declares",
        .once = true },
    CliOption { .name = "--discover-seconds",
        .kind = CliOption::Kind::integer,
        .valueName = "N",
        .defaultValue = "8",
        .help = "with --for: how long to wait for the receiver to be discovered, in seconds",
        .minimum = 0,
        .maximum = 3600 },
};

// Inside this unnamed namespace the name hides the function castOptions of cast_command.h; the
// bare name used after the namespace closes would be ambiguous. The parser checks a range for
// integers only, so --protocol, --convert and --start arrive as typed, and neither a missing --to
// nor --start together with --from-start stops parseCliArguments: the table has no way to express
// such rules.
const std::array castOptions {
    CliOption { .name = "--to",
        .kind = CliOption::Kind::text,
        .valueName = "TARGET",
        .help = "the receiver: its id, its name (any case) or its address (HOST[:PORT])",
        .once = true },
    CliOption { .name = "--protocol",
        .kind = CliOption::Kind::text,
        .valueName = "PROTOCOL",
        .help = "googleCast, airPlay or dlna: only receivers of that protocol; needed for an "
                "address that discovery did not find",
        .once = true },
    CliOption { .name = "--discover-seconds",
        .kind = CliOption::Kind::integer,
        .valueName = "N",
        .defaultValue = "8",
        .help = "how long to wait for the receiver to be discovered, in seconds",
        .minimum = 0,
        .maximum = 3600 },
    CliOption { .name = "--convert",
        .kind = CliOption::Kind::text,
        .valueName = "WHEN",
        .help = "auto (the plan decides), always (re-encode every file) or never (send files as "
                "they are), for this run; the TV's own choice otherwise",
        .once = true },
    CliOption { .name = "--start",
        .kind = CliOption::Kind::text,
        .valueName = "POSITION",
        .help = "begin the first file at POSITION: seconds (90), M:SS (1:30) or H:MM:SS "
                "(01:02:03)",
        .once = true },
    CliOption { .name = "--from-start",
        .help = "begin every file at its start, not where the window's playlist left it off" },
};

// The parser enforces the two operand counts, where a maximum of -1 means no limit. `operands` is
// display text, also used for the error when too few are given: brackets and dots are dropped, so
// cast without a file reports "cast: missing FILE". `options` is a view of a table above, which
// must therefore keep static storage. The fields have to stay in the order the struct declares
// them, as designated initializers require.
const std::array commands {
    CliCommand { .name = "serve",
        .operands = "[FILE...]",
        .summary = "Serve files on the local network and print their URLs",
        .description
        = "Prints one line per file (its name, a tab, its URL), then the playlist URL of the HLS\n"
          "session, then the server's health URL, and serves until SIGINT, SIGTERM or SIGHUP\n"
          "(then exits 128+N after signal N, once stopped in order). Without a LAN address the\n"
          "URLs are loopback-only, and a line on standard error says so.\n"
          "A file's URL is made from the SHA-1 of its absolute path, so it stays the same from\n"
          "one run to the next.",
        .options = serveOptions,
        .minimumOperands = 0,
        .maximumOperands = -1,
        .run = &serveCommand },
    CliCommand { .name = "discover",
        .operands = "",
        .summary = "List the televisions found on the local network",
        .description
        = "Browses mDNS for Google Cast and AirPlay receivers and searches with SSDP for DLNA\n"
          "ones, as the application does, and prints each receiver once (name, protocol,\n"
          "address, id), sorted by name in the JSON list.\n"
          "DLNA televisions need about 5-7 s to answer: a 4 s SSDP window plus the fetch of\n"
          "their descriptions. SSDP searches are repeated every 15 s. With --watch it runs\n"
          "until SIGINT, SIGTERM or SIGHUP, then exits 128+N after signal N.",
        .options = discoverOptions,
        .run = &discoverCommand },
    CliCommand { .name = "probe",
        .operands = "FILE",
        .summary = "Show what a media file holds and how each kind of receiver would get it",
        .description = "",
        .options = probeOptions,
        .minimumOperands = 1,
        .maximumOperands = 1,
        .run = &probeCommand },
    CliCommand { .name = "cast",
        .operands = "FILE...",
        .summary = "Cast files one after the other to a television",
        .description
        = "Waits for the receiver named by --to (its id, then its name in any case, then its\n"
          "address, HOST or HOST:PORT) and starts once it is found: at once for a Google Cast\n"
          "receiver, an id, HOST:PORT or with --protocol, else one second later, since a name\n"
          "that stands for several receivers is cast to over Google Cast, then AirPlay, then\n"
          "DLNA (the choice is said). Casts the files in turn and shows one status line:\n"
          "redrawn in place on a terminal, one line per change otherwise. A file that the\n"
          "window's playlist left off part-way begins there (the playlist file is only read).\n"
          "Keys on a terminal: space pause/resume, left/right seek 10 s, up/down or +/- volume,\n"
          "m mute, n/p next/previous, q stop and quit. Exits 0 after the last file (or q), 1\n"
          "when the cast fails, with the reason, and 128+N after signal N (SIGINT, SIGTERM),\n"
          "once casting has stopped in order.",
        .options = castOptions,
        .minimumOperands = 1,
        .maximumOperands = -1,
        .run = &castCommand },
    CliCommand { .name = "version",
        .operands = "",
        .summary = "Print the version",
        .description = "",
        .options = {},
        .run = &versionCommand },
    CliCommand { .name = "help",
        .operands = "[COMMAND]",
        .summary = "Show the help of the program or of one command",
        .description = "",
        .options = {},
        .minimumOperands = 0,
        .maximumOperands = 1,
        .run = &helpCommand },
};

// Reads the same table as runCli, so `help cast` prints what `cast --help` does; the latter is
// answered during parsing, without running cast.
QCoro::Task<int> helpCommand(CliArguments arguments, ServiceRegistry*)
{
    // Asked for, so the text goes to standard output with exit code 0; runCli prints the same text
    // on standard error and returns 2 when no command is given at all.
    if (arguments.operands.isEmpty()) {
        cliPrint(cliProgramHelp(commands));
        co_return 0;
    }
    // The row for help allows one operand at most, so the parser has already refused a second one
    // and first() is the whole request.
    const CliCommand* command = findCliCommand(arguments.operands.first());
    if (!command) {
        cliPrintError(u"lumivane-cli help: unknown command '%1'\nRun 'lumivane-cli --help' for "
                      "the list of commands."_s.arg(arguments.operands.first()));
        // 2 is the usage-error code, as when runCli itself meets an unknown command.
        co_return 2;
    }
    cliPrint(cliCommandHelp(*command));
    co_return 0;
}
} // namespace

// Returns a view of the static table: the rows, and pointers to them, stay valid until the program
// ends, so runCli can keep one while the command runs.
std::span<const CliCommand> cliCommands()
{
    return commands;
}

const CliCommand* findCliCommand(const QString& name)
{
    // The comparison is exact: "Cast" or a shortened "disc" matches no row and yields nullptr,
    // which callers must test before using the result.
    for (const CliCommand& command : commands) {
        if (name == QString::fromUtf8(command.name))
            return &command;
    }
    return nullptr;
}

} // namespace lumivane
