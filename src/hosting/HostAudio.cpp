// Audio-thread side of osv::Host: picking up published chain sets, switching bands with fades and
// a latency-long hold, and running one band's chain. Nothing here locks, allocates or frees.

#include "hosting/Host.h"

#include <algorithm>

namespace osv
{
void Host::Delay::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (length <= 0 || numSamples <= 0)
        return;

    const int k = juce::jmin (numChannels, 2);
    for (int c = 0; c < k; ++c)
    {
        float* line = buffers[c].data();
        float* samples = channelData[c];
        int p = position;
        for (int i = 0; i < numSamples; ++i)
        {
            const float delayed = line[p];
            line[p] = samples[i];
            samples[i] = delayed;
            if (++p == length)
                p = 0;
        }
    }

    position = (int) ((position + (long long) numSamples) % length);
}

//==============================================================================
bool Host::retiredHasRoom() const noexcept
{
    const int w = retiredWrite.load (std::memory_order_relaxed);
    return (w + 1) % kRetiredCapacity != retiredRead.load (std::memory_order_acquire);
}

void Host::retire (ChainSet* set) noexcept
{
    const int w = retiredWrite.load (std::memory_order_relaxed);
    retired[w] = set;
    retiredWrite.store ((w + 1) % kRetiredCapacity, std::memory_order_release);
}

void Host::pickUp() noexcept
{
    const int wanted = preparation.load (std::memory_order_acquire);
    takeNewest (wanted, false);
    currentRuns = current != nullptr && current->preparation == wanted;
}

void Host::pickUpAtOnce() noexcept
{
    const int wanted = preparation.load (std::memory_order_acquire);
    takeNewest (wanted, true);
    currentRuns = current != nullptr && current->preparation == wanted;
}

void Host::takeNewest (int wanted, bool atOnce) noexcept
{
    if (incoming == nullptr)
        incoming = pending.exchange (nullptr, std::memory_order_acq_rel);

    // A set built before the newest preparation holds plug-ins that were prepared for another rate
    // or block size, or are being prepared again right now: it is never run.
    while (incoming != nullptr && incoming->preparation != wanted)
    {
        if (! retiredHasRoom())
            return;
        retire (incoming);
        incoming = pending.exchange (nullptr, std::memory_order_acq_rel);
    }
    if (incoming == nullptr)
        return;

    // The outgoing set must never be freed here: while the ring is full the switch waits, the new
    // set stays parked and the changed bands stay faded out until the timer has made room.
    if (current != nullptr && ! retiredHasRoom())
        return;

    // Since the newest preparation nothing has run (the bands waited for this set in silence): its
    // plug-ins were just prepared and none of its chains has run, so it starts at once, as prepare
    // starts its set. (Before any preparation, a first set fades in.) So does a set taken after the
    // host stopped asking for audio: its changed bands have new, silent delay lines and their new
    // plug-ins were primed with silence, so there is nothing to fade out and nothing stale to hold.
    const bool waitedInSilence = atOnce || (current == nullptr ? wanted > 0 : current->preparation != wanted);
    if (waitedInSilence)
    {
        for (int b = 0; b < kMaxBands; ++b)
        {
            fade[b] = 1.0f;
            hold[b] = 0;
        }
    }
    else if (current == nullptr || incoming->force)
    {
        for (int b = 0; b < kMaxBands; ++b)
        {
            fade[b] = 0.0f;
            hold[b] = incoming->maxLatency;
        }
    }
    else
    {
        for (int b = 0; b < current->bandCount; ++b)
            if (incoming->chains[b] != current->chains[b] && fade[b] > 0.0f)
                return;  // still fading out

        for (int b = 0; b < kMaxBands; ++b)
            if (incoming->chains[b] != current->chains[b])
            {
                fade[b] = 0.0f;
                hold[b] = incoming->maxLatency;
            }
    }

    if (current != nullptr)
        retire (current);
    current = incoming;
    incoming = nullptr;
}

void Host::runBand (int b, float* const* band, float* const* dry, int numChannels, int numSamples,
                    float mixTarget, juce::AudioPlayHead* playHead) noexcept
{
    const int k = juce::jmin (numChannels, 2);
    const int n = numSamples;
    Chain* c = (currentRuns && current != nullptr && b >= 0 && b < kMaxBands) ? current->chains[b].get() : nullptr;
    if (c == nullptr || k <= 0 || n <= 0)
    {
        for (int ch = 0; ch < k; ++ch)
        {
            juce::FloatVectorOperations::clear (band[ch], juce::jmax (n, 0));
            juce::FloatVectorOperations::clear (dry[ch], juce::jmax (n, 0));
        }
        return;
    }

    for (int ch = 0; ch < k; ++ch)
        juce::FloatVectorOperations::copy (dry[ch], band[ch], n);
    c->dryDelay.process (dry, k, n);

    for (auto& entry : c->entries)
    {
        if (! entry.on)
        {
            entry.bypassDelay.process (band, k, n);
            continue;
        }

        // The plan was made for the Host's channels, which the processor hands over; a narrower
        // buffer never reaches a plug-in.
        if (entry.plan.band > k)
            continue;

        for (auto* instance : { entry.instance.get(), entry.twin.get() })
            if (instance != nullptr && instance->getPlayHead() != playHead)
                instance->setPlayHead (playHead);

        // In pieces no longer than the scratch channels (the processor's chunks always fit).
        const int room = juce::jmax (1, scratch.getNumSamples());
        for (int start = 0; start < n; start += room)
        {
            float* piece[2] = { band[0] + start, band[k - 1] + start };
            runPlanned (*entry.instance, entry.twin.get(), entry.plan, piece, juce::jmin (room, n - start),
                        scratchChannels, midi);
        }
    }

    // MIX: blend the chain's output with the dry copy while both are lined up to the band latency.
    const float s = mixSmooth[b];
    if (! (s == 1.0f && mixTarget == 1.0f))
    {
        const float step = (mixTarget - s) / (float) n;
        for (int ch = 0; ch < k; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float g = s + step * (float) (i + 1);
                band[ch][i] = g * band[ch][i] + (1.0f - g) * dry[ch][i];
            }
    }
    mixSmooth[b] = mixTarget;

    c->wetAlign.process (band, k, n);
    c->dryAlign.process (dry, k, n);

    const float g0 = fade[b];
    float g1;
    if (incoming != nullptr && incoming->chains[b].get() != c)
    {
        g1 = juce::jmax (g0 - (float) n * fadeStep, 0.0f);  // about to change: fade out
    }
    else if (hold[b] > 0)
    {
        hold[b] = juce::jmax (hold[b] - n, 0);  // stale delay contents may still come out
        g1 = 0.0f;
    }
    else
    {
        g1 = juce::jmin (g0 + (float) n * fadeStep, 1.0f);
    }

    if (! (g0 == 1.0f && g1 == 1.0f))
    {
        const float step = (g1 - g0) / (float) n;
        for (int ch = 0; ch < k; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float g = g0 + step * (float) (i + 1);
                band[ch][i] *= g;
                dry[ch][i] *= g;
            }
    }
    fade[b] = g1;
}
} // namespace osv
