/*
 * Prefixes a path that begins with '-' with "./", possible because such a path is relative.
 */
#include "features/streaming_engine/data/media_tool_arguments.h"

using namespace Qt::StringLiterals;

namespace lumivane {

QString positionalPathArgument(const QString& path)
{
    if (path.startsWith(u'-'))
        return u"./"_s + path;
    return path;
}

} // namespace lumivane
