#pragma once

#include "core/utils/notifier.h"
#include "ui/theme/preference_file.h"

#include <QString>
#include <QTimer>

#include <optional>

namespace lumivane {

// A preference held in memory and saved in a one-line file: the state starts at its default
// so the first frame needs no disk, and the saved choice is read right after creation.
template <class S> class PreferenceNotifier : public Notifier<S>
{
public:
    // Whether the saved choice has been read (or found absent).
    bool isLoaded() const { return _loaded; }

protected:
    // `directory` holds the file; empty means the per-user application data folder.
    PreferenceNotifier(S initial, QString directory, const char* fileName, QObject* parent)
        : Notifier<S>(std::move(initial), parent)
        , _directory(std::move(directory))
        , _fileName(QString::fromLatin1(fileName))
    {
        QTimer::singleShot(0, this, [this] {
            const std::optional<QString> path = _prefsFile();
            const std::optional<QString> text = path ? readPreferenceFile(*path) : std::nullopt;
            _loaded = true;
            // Every failure is silent: the state in memory stays as it is.
            if (text)
                _apply(*text);
        });
    }

    // Takes the saved (trimmed) text.
    virtual void _apply(const QString& text) = 0;

    std::optional<QString> _prefsFile() const { return preferenceFilePath(_directory, _fileName); }

    void _save(const QString& text) const
    {
        if (const std::optional<QString> path = _prefsFile())
            writePreferenceFile(*path, text);
    }

private:
    QString _directory;
    QString _fileName;
    bool _loaded = false;
};

} // namespace lumivane
