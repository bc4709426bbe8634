#pragma once

#include <QCoroTask>
#include <QStringList>

namespace lumivane {

class ServiceRegistry;

// `lumivane-cli probe [--json] FILE`: probes the file with the media backend and prints what
// was found (duration, size, codecs, labelled tracks) and, for each receiver protocol, the
// streaming plan's mode and reason with the detected H.264 encoder. `--json` prints the same
// as one JSON object.
QCoro::Task<int> probeCommand(QStringList arguments, ServiceRegistry* registry);

} // namespace lumivane
