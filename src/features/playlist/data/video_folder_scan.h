#pragma once

#include <QString>
#include <QStringList>

namespace lumivane {

// How far a folder import looks: folders below the chosen one, and files kept.
struct VideoFolderLimits
{
    int maxDepth = 6;
    int maxFiles = 1000;
};

// The videos under `folder`: regular files whose extension (compared in lower case, without
// the dot) is one of `extensions`, in the chosen folder and its sub-folders down to
// `limits.maxDepth` levels, at most `limits.maxFiles` of them. Each folder's entries are
// taken in name order with numbers in natural order ("2" before "10", case ignored),
// sub-folders where their names fall. Hidden entries are left out, and so is any link whose
// target lies outside the chosen folder (a link inside it counts once, under its first
// name). Blocking: reads the file system.
QStringList scanVideoFolder(
    const QString& folder, const QStringList& extensions, const VideoFolderLimits& limits = {});

} // namespace lumivane
