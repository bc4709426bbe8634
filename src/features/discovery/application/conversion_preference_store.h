#pragma once

#include "domain/conversion_preference.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace lumivane {

// The user's conversion choice per television, kept by receiver id in the preference file
// "receiver_conversion.txt" (one "{id}\t{auto|always|never}" line per receiver that is not on
// "Automatic"), replaced atomically on every change. A receiver that is not in the file is on
// "Automatic".
class ConversionPreferenceStore : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxFileBytes = 64 * 1024;
    static constexpr int maxEntries = 512;
    static inline const QString fileName = QStringLiteral("receiver_conversion.txt");

    // `directory` empty: the per-user application data folder.
    explicit ConversionPreferenceStore(QString directory = {}, QObject* parent = nullptr);

    ConversionPreference preferenceFor(const QString& receiverId) const;
    // Records and saves the choice; false when the file could not be written (the choice
    // still holds for this run).
    bool setPreference(const QString& receiverId, ConversionPreference preference);
    // A choice for this run only (the command line's --convert): wins over the file's and is
    // never written.
    void overrideForThisRun(const QString& receiverId, ConversionPreference preference);

    // The entries a file's text holds; lines that are malformed, name an unknown choice or
    // come past the bounds are ignored.
    static QHash<QString, ConversionPreference> parse(const QString& text);

Q_SIGNALS:
    void changed(const QString& receiverId);

private:
    QString _path;
    QHash<QString, ConversionPreference> _entries;
    QHash<QString, ConversionPreference> _runOverrides;
};

} // namespace lumivane
