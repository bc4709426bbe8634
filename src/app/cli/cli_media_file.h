#pragma once

#include "features/streaming_engine/domain/probe_result.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace lumivane {

class ServiceRegistry;

// Why a file given on the command line cannot be used, worded the same in every command.
struct CliFileError
{
    enum class Kind { notFound, notRegularFile, permissionDenied, notMediaFile, toolsMissing };

    Kind kind;
    QString path; // as the user wrote it
    QString detail; // FFprobe's first error line, for notMediaFile

    // "FILE: not a regular file", "FILE: not a readable media file (ffprobe: …)".
    QString message() const;
    // "notFound", "notRegularFile", … for JSON output.
    QString code() const;
};

// Thrown by the steps below; the command prints the message and exits with 1.
class CliFileException : public std::runtime_error
{
public:
    explicit CliFileException(CliFileError error);
    const CliFileError& error() const { return _error; }

private:
    CliFileError _error;
};

// What is wrong with `path` as a file to read: missing, not a regular file (a directory, a
// FIFO, a device), or not readable by this user; none when it can be opened. Never blocks on
// a FIFO.
std::optional<CliFileError> cliFileProblem(const QString& path);

// Checks the file (as above) and probes it with the registry's media backend; throws
// CliFileException when it cannot be used, with FFprobe's own reason when it could not read it.
QCoro::Task<ProbeResult> cliProbeMediaFile(QString path, ServiceRegistry* registry);

} // namespace lumivane
