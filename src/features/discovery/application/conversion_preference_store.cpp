/*
 * Keeps conversion choices in two maps: one loaded from and saved to a tab-separated file, the
 * other for overrides of this run. The constructor reads the file once through parse, and lookups
 * then use memory alone, overrides first. setPreference changes the saved map, emits changed and
 * rewrites the whole file.
 */
#include "features/discovery/application/conversion_preference_store.h"

#include "core/utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "ConversionPreferenceStore" };
} // namespace

ConversionPreferenceStore::ConversionPreferenceStore(QString directory, QObject* parent)
    : QObject(parent)
{
    const QString folder = directory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : directory;
    // Without a folder _path stays empty, which setPreference later takes as the sign that there
    // is nowhere to save.
    if (folder.isEmpty())
        return;
    _path = QDir(folder).filePath(fileName);
    QFile file(_path);
    if (!QFileInfo(_path).isFile() || !file.open(QIODevice::ReadOnly))
        return;
    // Asking for one byte past the limit tells a file of exactly 65536 bytes, which is accepted,
    // from a longer one, which is ignored whole.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes)
        return;
    _entries = parse(QString::fromUtf8(bytes));
}

QHash<QString, ConversionPreference> ConversionPreferenceStore::parse(const QString& text)
{
    QHash<QString, ConversionPreference> entries;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (entries.size() >= maxEntries)
            break;
        const qsizetype tab = line.indexOf(u'\t');
        if (tab <= 0)
            continue;
        const QString id = line.left(tab).trimmed().toString();
        const auto preference
            = conversionPreferenceFromName(line.mid(tab + 1).trimmed().toString());
        if (id.isEmpty() || id.size() > 512 || !preference)
            continue;
        // The last valid line for an id wins, and automatic is stored as absence, so it removes an
        // earlier entry.
        if (*preference == ConversionPreference::automatic)
            entries.remove(id);
        else
            entries.insert(id, *preference);
    }
    return entries;
}

void ConversionPreferenceStore::overrideForThisRun(
    const QString& receiverId, ConversionPreference preference)
{
    _runOverrides.insert(receiverId, preference);
    Q_EMIT changed(receiverId);
}

ConversionPreference ConversionPreferenceStore::preferenceFor(const QString& receiverId) const
{
    if (const auto run = _runOverrides.constFind(receiverId); run != _runOverrides.cend())
        return *run;
    return _entries.value(receiverId, ConversionPreference::automatic);
}

bool ConversionPreferenceStore::setPreference(
    const QString& receiverId, ConversionPreference preference)
{
    // Tab and newline separate the file's fields and lines, so an id holding either could not be
    // read back.
    if (receiverId.isEmpty() || receiverId.contains(u'\t') || receiverId.contains(u'\n'))
        return false;
    if (preference == ConversionPreference::automatic)
        _entries.remove(receiverId);
    else if (_entries.size() < maxEntries || _entries.contains(receiverId))
        _entries.insert(receiverId, preference);
    // Emitted before saving, so listeners are told whatever becomes of the file.
    Q_EMIT changed(receiverId);
    if (_path.isEmpty())
        return false;
    // QHash has no stable order; sorting makes equal choices give identical text.
    QStringList ids = _entries.keys();
    std::sort(ids.begin(), ids.end());
    QString text;
    for (const QString& id : std::as_const(ids))
        text += id + u'\t' + conversionPreferenceName(_entries.value(id)) + u'\n';
    if (!QDir().mkpath(QFileInfo(_path).absolutePath())) {
        logger.warning(u"Préférence de conversion non enregistrée : "_s + _path);
        return false;
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves the previous file in
    // place.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        logger.warning(u"Préférence de conversion non enregistrée : "_s + _path);
        return false;
    }
    return true;
}

} // namespace lumivane
