#include "engine/PlaybackWatch.h"

#include <algorithm>

namespace osv
{
void PlaybackWatch::markStopped (double sampleRate, int blockSize) noexcept
{
    longestBlock.store (blockSize, std::memory_order_relaxed);
    rate.store (sampleRate, std::memory_order_relaxed);
    stoppedAfter.store (ended.load (std::memory_order_relaxed), std::memory_order_release);
}

bool PlaybackWatch::poll (double nowMs) noexcept
{
    const double sampleRate = rate.load (std::memory_order_relaxed);
    if (sampleRate <= 0.0)
        return false;

    // Seen at nowMs, a count has stood still at least since then: the audio has stopped once it is
    // seen again, unchanged, the stopped time later.
    const uint64_t count = ended.load (std::memory_order_acquire);
    if (count != lastCount)
    {
        lastCount = count;
        lastCountSinceMs = nowMs;
    }
    else if (stoppedAfter.load (std::memory_order_relaxed) != count && ! inBlock.load (std::memory_order_acquire))
    {
        const double stoppedMs = 1000.0 * std::max (kStoppedSeconds, 2.0 * longestBlock.load (std::memory_order_relaxed) / sampleRate);
        if (nowMs - lastCountSinceMs >= stoppedMs)
            stoppedAfter.store (count, std::memory_order_release);
    }
    return isStopped();
}
} // namespace osv
