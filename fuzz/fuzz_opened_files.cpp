// Feeds arbitrary bytes, as the arguments a second launch forwards, through the forward's line
// splitting and the cleaning of opened files (both path styles). Nothing may crash, every path
// that comes out is non-empty and free of option dashes, and no line yields two paths.
#include "core/lifecycle/external_file_open_service.h"
#include "core/lifecycle/single_instance.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = SingleInstance::forwardedLines(payload);
    for (const FilePathStyle style : { FilePathStyle::posix, FilePathStyle::windows }) {
        const QStringList paths = ExternalFileOpenService::normalizeIncomingFilePaths(lines, style);
        for (const QString& path : paths) {
            if (path.isEmpty() || path.startsWith(u'-'))
                std::abort();
        }
        if (paths.size() > lines.size())
            std::abort();
    }
    return 0;
}
