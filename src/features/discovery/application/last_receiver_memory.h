#pragma once

#include <QObject>
#include <QString>

namespace lumivane {

class DiscoveryNotifier;
class PlaybackSessionNotifier;

// The window's memory of the receiver it last cast to: at start the remembered receiver is
// handed to discovery (listed and selected before any source has found it), and each cast
// that reaches playing on another receiver replaces it in the file.
class LastReceiverMemory : public QObject
{
    Q_OBJECT
public:
    // In the per-user application data folder, beside the preference files.
    static constexpr const char* fileName = "last_receiver.json";

    LastReceiverMemory(QString filePath, DiscoveryNotifier& discovery,
        PlaybackSessionNotifier& session, QObject* parent = nullptr);

private:
    QString _filePath;
    QString _rememberedId;
};

} // namespace lumivane
