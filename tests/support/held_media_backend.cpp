/*
 * Parks subtitle extractions on a shared completer until the test releases them, then forwards
 * them to the real backend.
 */
#include "support/held_media_backend.h"

using namespace std::chrono_literals;

namespace lumivane::test {

void HeldMediaBackend::holdSubtitleExtraction()
{
    if (!_hold)
        _hold = std::make_shared<Completer<bool>>();
}

void HeldMediaBackend::releaseSubtitleExtraction()
{
    if (const auto hold = std::exchange(_hold, nullptr))
        hold->complete(true);
}

QCoro::Task<bool> HeldMediaBackend::extractEmbeddedSubtitle(
    QString inputPath, QString outputFile, int streamIndex)
{
    // The local copy keeps the completer alive while waiting, because the release empties _hold
    // before completing it.
    if (const auto hold = _hold) {
        ++_waiting;
        co_await hold->wait(60s);
        --_waiting;
    }
    co_return co_await _real.extractEmbeddedSubtitle(
        std::move(inputPath), std::move(outputFile), streamIndex);
}

} // namespace lumivane::test
