// The processor's crossover control: the audio thread orders the four cut parameters into the
// crossovers it plays, shares them with the kernel builder and publishes them for the editor;
// prepareToPlay installs the linear-phase kernels at once (osv::KernelHandOver carries kernels
// between threads); and a change of band count, on the message thread, remembers the old list and
// derives the new one.

#include "engine/PluginProcessor.h"

#include "dsp/Cuts.h"
#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
// One block's ordering of the crossovers. A crossover whose parameter value differs from the one
// last seen (`seen`), or every one when nothing was ordered yet (orderedBands = 0), takes its new
// value and the first of them is the anchor; the others keep their place in `ordered`. True when the
// crossovers were ordered anew, for `bands` bands.
bool followCrossovers (const float (&values)[4], double (&seen)[4], double (&ordered)[4], int& orderedBands,
                       int bands) noexcept
{
    double working[4];
    int anchor = -1;
    for (int i = 0; i < 4; ++i)
    {
        const double value = std::isfinite (values[i]) ? values[i] : (float) ordered[i];
        const bool changed = orderedBands == 0 || value != seen[i];
        working[i] = changed ? value : ordered[i];
        if (changed && anchor < 0)
            anchor = i;
        seen[i] = value;
    }
    if (anchor < 0 && bands == orderedBands)
        return false;
    orderedBands = bands;
    osv::ordenarCortes (working, bands - 1, anchor);
    std::copy (working, working + 4, ordered);
    return true;
}
} // namespace

//==============================================================================
// Audio thread

void OskaveraAudioProcessor::orderCrossovers (int requestedBands) noexcept
{
    float values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = raw.cut[i]->load (std::memory_order_relaxed);

    if (followCrossovers (values, rawCuts, orderedCuts, orderedBands, requestedBands))
    {
        for (int k = 0; k < 4; ++k)
            kernels.sharedCuts[k].store (k < requestedBands - 1 ? orderedCuts[k] : -1.0);
        splitter.setCuts (orderedCuts, activeBands);
        publishOrder();
    }
}

void OskaveraAudioProcessor::publishOrder() noexcept
{
    // One writer at a time: the audio thread, or prepare while no block runs.
    const unsigned sequence = publishedOrder.sequence.load (std::memory_order_relaxed);
    publishedOrder.sequence.store (sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (int i = 0; i < 4; ++i)
    {
        publishedOrder.seen[i].store (rawCuts[i], std::memory_order_relaxed);
        publishedOrder.ordered[i].store (orderedCuts[i], std::memory_order_relaxed);
    }
    publishedOrder.bands.store (orderedBands, std::memory_order_relaxed);
    publishedOrder.sequence.store (sequence + 2, std::memory_order_release);
}

//==============================================================================
// Any thread

void OskaveraAudioProcessor::crossoversInUse (int bands, double (&cuts)[4]) const noexcept
{
    double seen[4], ordered[4];
    int orderedFor = 0;
    for (int attempt = 0;; ++attempt)
    {
        const unsigned before = publishedOrder.sequence.load (std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            for (int i = 0; i < 4; ++i)
            {
                seen[i] = publishedOrder.seen[i].load (std::memory_order_relaxed);
                ordered[i] = publishedOrder.ordered[i].load (std::memory_order_relaxed);
            }
            orderedFor = publishedOrder.bands.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (publishedOrder.sequence.load (std::memory_order_relaxed) == before)
                break;
        }
        if (attempt > 16)
            std::this_thread::yield();  // the writer was interrupted halfway: let it finish
    }

    // A restore waiting for the next block has that block order everything anew.
    if (restoredConfig.load (std::memory_order_acquire) != 0)
        orderedFor = 0;
    float values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = raw.cut[i]->load (std::memory_order_relaxed);
    followCrossovers (values, seen, ordered, orderedFor, std::clamp (bands, 2, kMaxBands));
    std::copy (ordered, ordered + 4, cuts);
}

void OskaveraAudioProcessor::forgetCrossoverOrder() noexcept
{
    orderedBands = 0;
    publishOrder();
}

//==============================================================================
// Message thread

void OskaveraAudioProcessor::installKernelsNow()
{
    const int bands = requestedBandsNow();
    double cuts[4];
    for (int k = 0; k < 4; ++k)
        cuts[k] = finiteOr (raw.cut[k]->load(), (float) osv::kDefaultCuts[k]);
    osv::ordenarCortes (cuts, bands - 1, 0);
    kernels.installNow (cuts, bands - 1, preparedRate);
}

void OskaveraAudioProcessor::bandCountStep()
{
    // First what the host has set since it changed the band count, so that a change arriving
    // meanwhile finds its own stamp pending at the next step.
    const unsigned setByHost = hostCrossoverEdits.take();
    const int oldBands = host.bandCount;
    const int newBands = requestedBandsNow();
    if (oldBands == newBands)
        return;

    double current[4], list[4];
    for (int i = 0; i < 4; ++i)
    {
        current[i] = raw.cut[i]->load();
        list[i] = finiteOr ((float) current[i], (float) osv::kDefaultCuts[i]);
    }
    osv::ordenarCortes (list, oldBands - 1, 0);

    const int oldIndex = std::clamp (oldBands, 2, 5) - 2;
    std::copy (list, list + 4, rememberedCuts[oldIndex]);
    rememberedValid[oldIndex] = true;

    const int newIndex = std::clamp (newBands, 2, 5) - 2;
    double derived[4];
    std::copy (list, list + 4, derived);
    osv::derivarCortes (list, oldBands, newBands, rememberedValid[newIndex] ? rememberedCuts[newIndex] : nullptr, derived);

    // Only what the derivation changed goes back to the host, and never over a crossover the host has
    // set since its band change: every write races with the host's own newer values on their way in.
    for (int i = 0; i < newBands - 1; ++i)
    {
        if ((setByHost & (1u << i)) != 0 || derived[i] == current[i])
            continue;
        if (auto* p = parameters.getParameter ("cut" + juce::String (i + 1)))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) derived[i]));
    }

    const int clamped = std::clamp (newBands, 2, 5);
    if (clamped != host.bandCount)
    {
        host.bandCount = clamped;
        host.publish (false);
    }
}
