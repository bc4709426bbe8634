#pragma once

#include <QString>
#include <QStringList>

namespace lumivane::test {

// The files the program left under its temporary root in `temporaryDirectory` (what TMPDIR
// pointed to), relative to the root. The lock files that mark an instance's own directory are
// not session data and are left out, so an empty list means nothing of a cast remains.
QStringList temporaryStorageFiles(const QString& temporaryDirectory);

} // namespace lumivane::test
