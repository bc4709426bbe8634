#pragma once

#include "core/utils/completer.h"
#include "features/cast_protocols/data/dlna/dlna_volume_range.h"
#include "features/cast_protocols/domain/cast_controller.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace lumivane {

class UpnpSoapClient;

// The CastController of UPnP/DLNA media renderers: SOAP calls on the renderer's AVTransport
// service (load, play, pause, stop, seek, status polling) and, when it has one, its
// RenderingControl service (volume). The renderer fetches the medium itself from the URL it
// is given.
class DlnaCastController : public CastController
{
    Q_OBJECT
public:
    // A SOAP answer larger than this is a failed call.
    static constexpr qint64 maxSoapAnswerBytes = 1024 * 1024;

    // The time limits of the controller; tests shorten them.
    struct Timing
    {
        // For one SOAP call, from connecting to the last byte of the answer.
        std::chrono::milliseconds soapTimeout { 6000 };
        std::chrono::milliseconds pollInterval { 2000 };
        // A renderer that answered a poll since the load and then stays silent this long,
        // over at least `unreachablePolls` failed polls in a row, is reported unreachable.
        std::chrono::milliseconds unreachableAfter { 10000 };
        int unreachablePolls = 3;
    };

    explicit DlnaCastController(TvReceiver receiver, QObject* parent = nullptr);
    DlnaCastController(TvReceiver receiver, Timing timing, QObject* parent = nullptr);
    ~DlnaCastController() override;

    QCoro::Task<> loadMedia(CastMediaRequest request) override;
    // Idle, and the renderer's own volume read in the background.
    QCoro::Task<> connect() override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::chrono::microseconds position) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> disconnect() override;

    // Pure helpers of the protocol, public so that they can be checked on their own.
    // The SOAP 1.1 envelope of one action, as UTF-8.
    static QByteArray _buildEnvelope(
        const QString& action, const QString& serviceType, const QString& arguments);
    // "H:MM:SS[.fff]" to a duration rounded to the millisecond; none for absent, empty,
    // NOT_IMPLEMENTED or malformed text.
    static std::optional<std::chrono::microseconds> _parseDlnaTime(
        const std::optional<QString>& text);
    // Whole seconds as "HH:MM:SS", clamped to 00:00:00..99:59:59.
    static QString _formatDlnaTime(std::chrono::microseconds duration);
    // The levels the renderer's Volume takes (0 to 100 until its description has been read).
    const DlnaVolumeRange& volumeRange() const { return _volumeRange; }

    static const QString avTransportServiceType;
    static const QString renderingControlServiceType;

private:
    QString _avControlUrl() const;
    QCoro::Task<QString> _sendSoap(
        QString action, QString arguments, QString serviceType, QString controlUrl);
    void _poll() override;
    QCoro::Task<> _pollTick();
    void _onPollAnswered();
    void _onPollUnanswered();
    // GetVolume and GetMute on RenderingControl, emitted as the volume; failures absorbed.
    QCoro::Task<> _readVolume();
    // Reads, once per controller, the volume range the renderer's RenderingControl SCPD
    // declares; 0 to 100 when it declares none or cannot be read. Later callers wait for the
    // first read.
    QCoro::Task<> _ensureVolumeRange();
    // The renderer's side ended the cast (its remote, another control point).
    void _endedOnTheRenderer(CastEndReason reason);

    Timing _timing;
    UpnpSoapClient* _soapClient;
    bool _stopRequested = false;
    bool _hasStarted = false;
    int _stoppedCount = 0;
    // Bumped by setVolume, so that a volume read under way does not undo the user's change.
    unsigned _volumeGeneration = 0;
    // The first poll after a load reads the renderer's volume.
    bool _volumeReadAfterLoad = false;
    // The renderer's Volume levels, and the one read of its description.
    DlnaVolumeRange _volumeRange;
    std::shared_ptr<Completer<bool>> _volumeRangeRead;
    // What the current load put on the renderer, and its probed length when known.
    QString _loadedUrl;
    std::optional<std::chrono::microseconds> _probedDuration;
    // Whether the renderer has answered a poll since the load, when it last did, and how
    // many polls in a row have found nobody there since.
    bool _answeredSinceLoad = false;
    QElapsedTimer _lastAnswer;
    int _unansweredPolls = 0;
};

} // namespace lumivane
