#pragma once

#include "features/cast_protocols/domain/cast_media_request.h"
#include "features/cast_protocols/domain/cast_session_state.h"
#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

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
    // The receiver's status is being polled (from a load until the medium ends, fails or is
    // stopped).
    bool isPolling() const { return _pollTimer != nullptr; }

    // Prepares the controller; emits at least one record. By default (a protocol with no
    // connection of its own) the controller is ready at once: idle, any error cleared.
    virtual QCoro::Task<> connect();
    // Emits buffering for the request, loads the medium and starts status polling. Throws
    // when the receiver refuses or cannot be reached.
    virtual QCoro::Task<> loadMedia(CastMediaRequest request) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    // Whether loadMedia(request) makes the receiver begin at request.startPosition itself;
    // by default not (the session then seeks there once the receiver plays).
    virtual bool loadsAtStartPosition(const CastMediaRequest& request) const;
    // Stops playback and polling and emits idle with the medium cleared. Never throws.
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(std::chrono::microseconds position) = 0;
    // Clamps to 0.0..1.0 and emits the new volume.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    // Stops all timers and closes the state stream.
    virtual QCoro::Task<> disconnect() = 0;
    // The medium is about to be replaced by a new load of the same cast (its stream is made
    // again from another position): the polls and a load still under way end now, so that
    // the receiver stopping on the old medium is not taken for the end of the cast.
    void prepareForReload();

Q_SIGNALS:
    void stateChanged(const lumivane::CastSessionState& state);

protected:
    // Stores `state` as the current state, then (unless the stream is closed) schedules its
    // delivery.
    void _emit(CastSessionState state);
    void _closeStateStream();

    // The reports every protocol makes the same way. A load starts buffering the request's
    // medium from its start with no length yet (a live or growing stream must not show the
    // previous medium's), tagged with the request's load id; a stop leaves the receiver idle
    // with no medium; a failure of the medium also ends the polling.
    void _emitLoading(const CastMediaRequest& request);
    void _emitStopped();
    void _failMedium(CastErrorCode code);
    // The volume a controller keeps: 0.0..1.0, NaN as 0.
    static double _clampedVolume(double volume);

    // Loads: each load takes a new generation, and a stop or disconnect supersedes the load
    // under way, which then gives up silently after its next await (a newer request wins).
    unsigned _beginLoad() { return ++_loadGeneration; }
    // The new generation, which no load has: a load begun after it is current again.
    unsigned _supersedeLoad() { return ++_loadGeneration; }
    bool _isCurrentLoad(unsigned generation) const { return generation == _loadGeneration; }

    // Polling: one timer calling _poll every `interval`. Starting restarts it; cancelling
    // (also by the destructor) ends it. A poll still awaiting its answers when its polling
    // ended or restarted is stale: it checks _isCurrentPoll with the ticket it took at its
    // start and reports nothing.
    void _startPolling(std::chrono::milliseconds interval);
    void _cancelPolling();
    unsigned _pollTicket() const { return _pollGeneration; }
    bool _isCurrentPoll(unsigned ticket) const { return ticket == _pollGeneration; }
    // One poll of the receiver's status, on each tick of the polling timer.
    virtual void _poll() = 0;

    // A medium is loaded and not over: buffering, playing or paused (connecting is not: no
    // medium is there yet).
    bool _isMediumActive() const;

    // Ends the controller's part of the session: the load under way, the polling and the
    // state stream.
    void _closeSession();

private:
    TvReceiver _receiver;
    CastSessionState _state;
    bool _stateStreamClosed = false;
    QPointer<QTimer> _pollTimer;
    unsigned _pollGeneration = 0;
    unsigned _loadGeneration = 0;
};

} // namespace lumivane
