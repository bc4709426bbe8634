#pragma once

#include "app/cli/cli_options.h"

#include <QCoroTask>

namespace lumivane {

class ServiceRegistry;

// `lumivane-cli probe [--json] FILE`: checks and probes the file with the media backend and
// prints what was found (size and duration as the window shows them, picture, codecs,
// labelled tracks) and, for each receiver protocol, the streaming plan's mode and reason with
// the detected H.264 encoder. `--json` prints the same as one JSON object with the raw
// numbers, or an error object when the file cannot be used.
QCoro::Task<int> probeCommand(CliArguments arguments, ServiceRegistry* registry);

} // namespace lumivane
