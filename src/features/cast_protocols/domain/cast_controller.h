#pragma once

#include "features/cast_protocols/domain/cast_media_request.h"
#include "features/cast_protocols/domain/cast_session_state.h"
#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace lumivane {

// The contract every receiver protocol controller (DLNA, Cast v2, AirPlay) fulfils for the
// playback session: one instance per receiver, owning its transport, reporting the receiver's
// playback as a stream of CastSessionState records.
//
// The state stream is the stateChanged signal. Each record is stored as the current state by
// the operation that emits it and delivered on a later turn of the event loop, in emission
// order; a listener therefore must not assume that state() still equals the record it gets.
// Once the stream is closed (disconnect), nothing more is delivered, not even records emitted
// just before.
//
// connect() and disconnect() hide QObject's functions of the same names: inside this class
// and its subclasses, write QObject::connect / QObject::disconnect.
class CastController : public QObject
{
    Q_OBJECT
public:
    explicit CastController(TvReceiver receiver, QObject* parent = nullptr);
    ~CastController() override;

    const TvReceiver& receiver() const { return _receiver; }
    const CastSessionState& state() const { return _state; }
    bool isStateStreamClosed() const { return _stateStreamClosed; }

    // Prepares the controller; emits at least one record.
    virtual QCoro::Task<> connect() = 0;
    // Emits buffering for the request, loads the medium and starts status polling. Throws
    // when the receiver refuses or cannot be reached.
    virtual QCoro::Task<> loadMedia(CastMediaRequest request) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    // Stops playback and polling and emits idle with the medium cleared. Never throws.
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(std::chrono::microseconds position) = 0;
    // Clamps to 0.0..1.0 and emits the new volume.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    // Stops all timers and closes the state stream.
    virtual QCoro::Task<> disconnect() = 0;

Q_SIGNALS:
    void stateChanged(const lumivane::CastSessionState& state);

protected:
    // Stores `state` as the current state, then (unless the stream is closed) schedules its
    // delivery.
    void _emit(CastSessionState state);
    void _closeStateStream();

private:
    TvReceiver _receiver;
    CastSessionState _state;
    bool _stateStreamClosed = false;
};

} // namespace lumivane
