/*
 * Holds stream chunks in arrival order between a producer that pushes and a consumer that takes,
 * and relays the consumer's pause, resume and cancel to the producer through callbacks. Closing
 * leaves the queued chunks to be taken, while cancelling and aborting discard them; after any of
 * the three, further pushes are ignored.
 */
#include "core/network/live_stream_source.h"

namespace lumivane {

LiveChunkQueue::LiveChunkQueue(QObject* parent)
    : QObject(parent)
{ }

LiveChunkQueue::~LiveChunkQueue()
{
    // The producer learns of the destruction through onCancel, unless the queue was already
    // cancelled or aborted.
    cancel();
}

QByteArray LiveChunkQueue::takeChunk()
{
    if (_chunks.empty())
        return {};
    QByteArray chunk = std::move(_chunks.front());
    _chunks.pop_front();
    _queuedBytes -= chunk.size();
    return chunk;
}

void LiveChunkQueue::pause()
{
    if (_paused || _cancelled)
        return;
    _paused = true;
    if (onPause)
        onPause();
}

void LiveChunkQueue::resume()
{
    if (!_paused || _cancelled)
        return;
    _paused = false;
    if (onResume)
        onResume();
}

void LiveChunkQueue::cancel()
{
    if (_cancelled)
        return;
    _cancelled = true;
    _closed = true;
    _chunks.clear();
    _queuedBytes = 0;
    // The producer may drop its own bookkeeping in the callback; move it out first.
    auto callback = std::move(onCancel);
    onPause = nullptr;
    onResume = nullptr;
    onCancel = nullptr;
    if (callback)
        callback();
}

void LiveChunkQueue::push(QByteArray chunk)
{
    if (_closed || chunk.isEmpty())
        return;
    _queuedBytes += chunk.size();
    _chunks.push_back(std::move(chunk));
    Q_EMIT readyRead();
}

void LiveChunkQueue::abort()
{
    if (_cancelled || _aborted)
        return;
    _aborted = true;
    // State is settled before the signal, so a directly connected slot already sees isAtEnd()
    // true.
    _closed = true;
    _chunks.clear();
    _queuedBytes = 0;
    onPause = nullptr;
    onResume = nullptr;
    onCancel = nullptr;
    Q_EMIT readyRead();
}

void LiveChunkQueue::close()
{
    if (_closed)
        return;
    _closed = true;
    Q_EMIT readyRead();
}

} // namespace lumivane
