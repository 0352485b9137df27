#pragma once
// Whether the host has stopped asking for audio. The audio thread counts the blocks it ends; the
// message thread's poll marks that count once it has stood still long enough; and at the start of
// its next block the audio thread finds the mark equal to its own count exactly when no block has
// run since the audio was seen to stop (or since prepare marked it). That block can take over what
// changed meanwhile without fading from what played before. The audio thread decides, from a count
// that only it advances: a block that starts while the message thread is marking is judged by what
// it reads at its start, and a block that has started makes any mark of the count before it stale.
// Owns only its counters.
//
//     watch.markStopped (sampleRate, blockSize);   // prepareToPlay, while no block runs
//     if (watch.blockStarts()) ...                 // audio thread, at the start of a block
//     watch.blockEnded (numSamples);               // audio thread, at its end
//     if (watch.poll (nowMs)) ...                  // message thread, every few milliseconds

#include <atomic>
#include <cstdint>

namespace osv
{
class PlaybackWatch
{
public:
    // A host that plays calls again within a block's length: one that has called for no block for
    // this long, and for two of the longest blocks it prepared for or sent, has stopped.
    static constexpr double kStoppedSeconds = 0.25;

    // While no block runs (prepareToPlay): nothing has played since.
    void markStopped (double sampleRate, int blockSize) noexcept;

    // Audio thread, at the start of a block: true when no block has run since the audio was seen to
    // stop.
    bool blockStarts() noexcept
    {
        inBlock.store (true, std::memory_order_release);
        return stoppedAfter.load (std::memory_order_acquire) == ended.load (std::memory_order_relaxed);
    }
    // Audio thread, at the end of every block that blockStarts began; one without samples is not
    // counted.
    void blockEnded (int numSamples) noexcept
    {
        if (numSamples > 0)
        {
            if (numSamples > longestBlock.load (std::memory_order_relaxed))
                longestBlock.store (numSamples, std::memory_order_relaxed);
            ended.store (ended.load (std::memory_order_relaxed) + 1, std::memory_order_release);
        }
        inBlock.store (false, std::memory_order_release);
    }

    // Message thread, every few milliseconds: marks the count once no block has ended for the
    // stopped time and none is running (a slow offline block is not a stop). True while the audio is
    // stopped as far as this thread can tell; false until the first prepare.
    bool poll (double nowMs) noexcept;
    // Any thread: stopped as the last poll (or prepare) saw it, and no block has run since.
    bool isStopped() const noexcept
    {
        return ! inBlock.load (std::memory_order_acquire)
               && stoppedAfter.load (std::memory_order_acquire) == ended.load (std::memory_order_acquire);
    }

private:
    static constexpr uint64_t kNever = ~(uint64_t) 0;

    std::atomic<uint64_t> ended { 0 };              // blocks ended; advanced by the audio thread only
    std::atomic<uint64_t> stoppedAfter { kNever };  // the count after which the audio was seen to stop
    std::atomic<bool> inBlock { false };            // the audio thread is inside a block
    std::atomic<int> longestBlock { 0 };            // samples: the prepared block, or a longer one sent
    std::atomic<double> rate { 0.0 };               // the prepared rate; 0 before the first prepare

    // The poll's own: the count it last saw and when it first saw it.
    uint64_t lastCount = kNever;
    double lastCountSinceMs = 0.0;
};
} // namespace osv
