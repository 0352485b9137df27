// The convolver's set-up and its kernels: construction, prepare and reset, and the hand-over of
// kernels (install, settle, clearKernels and the retired ring that carries them off the audio
// thread). The running convolution is in ConvolverProcess.cpp.

#include "dsp/Convolver.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace osv
{
namespace
{
void zero (std::vector<double>& values) noexcept { std::fill (values.begin(), values.end(), 0.0); }
} // namespace

Convolver::~Convolver()
{
    // One kernel can sit in two of these fields, for example when the one fading out is installed
    // again, so each distinct pointer is deleted at its first appearance only.
    const Spectra* held[] = { current, previous, next.load() };
    for (int i = 0; i < 3; ++i)
    {
        bool seen = false;
        for (int j = 0; j < i; ++j)
            seen = seen || held[j] == held[i];
        if (! seen)
            delete held[i];
    }
    while (auto* kernel = takeRetired())
        delete kernel;
    for (int i = 0; i < heldBackCount; ++i)
        delete heldBack[i];
}

void Convolver::prepare (int kernelLength, int newPartition, double newSampleRate)
{
    assert (kernelLength >= 1 && newPartition >= 1 && (newPartition & (newPartition - 1)) == 0);

    // A crossfade does not survive a new configuration; kernels built for it do.
    auto fits = [&] (const Spectra* kernel)
    { return kernel != nullptr && kernel->partition == newPartition && kernel->sampleRate == newSampleRate; };
    const Spectra* waiting = next.load();
    // A field gives its kernel up only when no other field still holds it, because a second entry
    // in the ring would be deleted twice.
    if (previous != nullptr && previous != current && previous != waiting)
        retire (previous);
    previous = nullptr;
    crossfading = false;
    crossfadePosition = 0;
    if (current != nullptr && ! fits (current))
    {
        if (current != waiting)
            retire (current);
        current = nullptr;
    }
    if (waiting != nullptr && ! fits (waiting))
    {
        // A kernel that was both current and waiting is retired here: current has just been set to
        // null, so the test passes.
        if (waiting != current)
            retire (waiting);
        next.store (nullptr);
    }

    partition = newPartition;
    // Rounds up so that a partly filled last partition counts: with partitions of 1024, 16384 taps
    // give 16 slots and 16385 give 17. The latency for 16384 taps is 1024 + 8192 = 9216.
    slots = (kernelLength + partition - 1) / partition;
    latency = partition + kernelLength / 2;
    sampleRate = newSampleRate;
    // 960 samples at 48 kHz; the floor of one keeps the fade ratio in renderPiece from dividing by
    // zero.
    crossfadeLength = std::max (1, (int) std::lround (kCrossfadeSeconds * sampleRate));

    const int size = 2 * partition;
    const size_t block = (size_t) size + 2;
    fft.prepare (size);
    workRe.assign ((size_t) size, 0.0);
    workIm.assign ((size_t) size, 0.0);
    for (auto& channel : channels)
    {
        channel.currentHalf.assign ((size_t) partition, 0.0);
        channel.previousHalf.assign ((size_t) partition, 0.0);
        channel.spectra.assign ((size_t) slots * block, 0.0);
        channel.outCurrent.assign ((size_t) partition, 0.0);
        channel.outPrevious.assign ((size_t) partition, 0.0);
        channel.plainDelay.assign ((size_t) latency, 0.0);
        channel.delayed.assign ((size_t) partition, 0.0);
    }
    for (auto& slot : accumulation)
    {
        slot.kernel = nullptr;
        slot.progress = 0;
        for (auto& sums : slot.sums)
            sums.assign (block, 0.0);
    }
    // The buffers are zero already, but the positions may lie beyond the new sizes and the fresh
    // flags still need setting.
    reset();
}

void Convolver::reset() noexcept
{
    for (auto& channel : channels)
    {
        zero (channel.currentHalf);
        zero (channel.previousHalf);
        zero (channel.spectra);
        zero (channel.outCurrent);
        zero (channel.outPrevious);
        zero (channel.plainDelay);
        zero (channel.delayed);
        channel.currentHalfNonFinite = channel.previousHalfNonFinite = false;
        channel.spectraSinceNonFinite = slots;
    }
    for (auto& slot : accumulation)
    {
        slot.progress = 0;
        slot.fresh[0] = slot.fresh[1] = true;
        for (auto& sums : slot.sums)
            zero (sums);
    }
    fill = 0;
    spectrumIndex = 0;
    delayPosition = 0;
}

//==============================================================================
// Kernel hand-over

bool Convolver::install (const Spectra* kernel) noexcept
{
    if (kernel == nullptr || ! isPrepared() || kernel->partition != partition)
        return false;

    const Spectra* waiting = next.load (std::memory_order_acquire);
    if (kernel == waiting || (kernel == current && waiting == nullptr))
        return true;

    // Installing the kernel already in use cancels the change that was waiting.
    next.store (kernel == current ? nullptr : kernel, std::memory_order_release);
    // During a fade from A to B, A may be installed again and then replaced by C; it then stays as
    // previous, and advanceCrossfade retires it when the fade ends.
    if (waiting != nullptr && waiting != current && waiting != previous)
    {
        // Without this, a later kernel allocated at the same address would match the slot in
        // takeSlot and continue from stale sums.
        releaseSlot (waiting);
        retire (waiting);
    }
    return true;
}

void Convolver::settle() noexcept
{
    const Spectra* waiting = next.exchange (nullptr, std::memory_order_acq_rel);
    if (waiting == nullptr)
        return;

    // Previous drops out when it equals current, so nothing is retired twice; the waiting kernel
    // is skipped below because it becomes current.
    const Spectra* held[] = { current, previous != current ? previous : nullptr };
    for (const Spectra* old : held)
        if (old != nullptr && old != waiting)
        {
            releaseSlot (old);
            retire (old);
        }
    previous = nullptr;
    current = waiting;
    crossfading = false;
    crossfadePosition = 0;
}

void Convolver::clearKernels() noexcept
{
    const Spectra* waiting = next.exchange (nullptr, std::memory_order_acq_rel);
    const Spectra* held[] = { current, previous, waiting };
    for (int i = 0; i < 3; ++i)
    {
        bool seen = false;
        for (int j = 0; j < i; ++j)
            seen = seen || held[j] == held[i];
        if (held[i] != nullptr && ! seen)
            retire (held[i]);
    }
    current = previous = nullptr;
    crossfading = false;
    crossfadePosition = 0;
    for (auto& slot : accumulation)
        slot.kernel = nullptr;
}

void Convolver::flushHeldBack() noexcept
{
    // Oldest first, stopping at the first refusal; with three held and one pushed, the remaining
    // two move down a place.
    while (heldBackCount > 0 && pushRetired (heldBack[0]))
    {
        --heldBackCount;
        std::memmove (heldBack, heldBack + 1, sizeof (heldBack[0]) * (size_t) heldBackCount);
    }
}

void Convolver::retire (const Spectra* kernel) noexcept
{
    flushHeldBack();
    // A new kernel enters the ring directly only when none is held back, which keeps takeRetired's
    // oldest-first order.
    if (heldBackCount == 0 && pushRetired (kernel))
        return;
    if (heldBackCount < kHeldBackSize)
        heldBack[heldBackCount++] = kernel;
}

bool Convolver::pushRetired (const Spectra* kernel) noexcept
{
    const int write = retiredWrite.load (std::memory_order_relaxed);
    // Index 127 wraps to 0. Refusing to catch up with the reader means that equal indices can only
    // stand for an empty ring.
    const int following = (write + 1) % kRetiredRingSize;
    if (following == retiredRead.load (std::memory_order_acquire))
        return false;
    retiredRing[write] = kernel;
    retiredWrite.store (following, std::memory_order_release);
    return true;
}

const Spectra* Convolver::takeRetired() noexcept
{
    const int read = retiredRead.load (std::memory_order_relaxed);
    if (read == retiredWrite.load (std::memory_order_acquire))
        return nullptr;
    const Spectra* kernel = retiredRing[read];
    // Published after the entry is read, since pushRetired may overwrite it as soon as it sees the
    // new index.
    retiredRead.store ((read + 1) % kRetiredRingSize, std::memory_order_release);
    return kernel;
}
} // namespace osv
