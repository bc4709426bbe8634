/*
 * Reads the process's open-file limits, lifts the soft one to the hard one when it is lower, and
 * logs the outcome.
 */
#include "core/utils/open_file_limit.h"

#include "core/utils/logger.h"

#include <QString>

#include <sys/resource.h>

namespace lumivane {

namespace {
const Logger logger { "OpenFileLimit" };
}

long raiseOpenFileLimit()
{
    rlimit limit {};
    // -1 means the limit could not even be read.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t previous = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            logger.warning(QStringLiteral("Limite de fichiers ouverts non relevée (%1)")
                               .arg(qulonglong(previous)));
            // The struct already holds the value that was refused, so the saved one is returned.
            return long(previous);
        }
        logger.info(QStringLiteral("Limite de fichiers ouverts relevée de %1 à %2")
                        .arg(qulonglong(previous))
                        .arg(qulonglong(limit.rlim_cur)));
    }
    return long(limit.rlim_cur);
}

} // namespace lumivane
