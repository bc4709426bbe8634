#pragma once

#include <QString>

namespace lumivane {

// The MIME type sent for a file, from its extension.
class MimeTypes
{
public:
    static QString fromPath(const QString& path);
};

} // namespace lumivane
