// The processor's crossover control: the audio thread orders the four cut parameters into the
// crossovers it plays and shares them with the kernel builder; prepareToPlay installs the
// linear-phase kernels at once (osv::KernelHandOver carries kernels between threads); and a change
// of band count, on the message thread, remembers the old list and derives the new one.

#include "engine/PluginProcessor.h"

#include "dsp/Cuts.h"
#include "engine/Parameters.h"

#include <algorithm>

//==============================================================================
// Audio thread

void OskaveraAudioProcessor::orderCrossovers (int requestedBands) noexcept
{
    double working[4];
    int anchor = -1;
    for (int i = 0; i < 4; ++i)
    {
        const double value = finiteOr (raw.cut[i]->load (std::memory_order_relaxed), (float) orderedCuts[i]);
        const bool changed = orderedBands == 0 || value != rawCuts[i];
        working[i] = changed ? value : orderedCuts[i];
        if (changed && anchor < 0)
            anchor = i;
        rawCuts[i] = value;
    }

    if (anchor >= 0 || requestedBands != orderedBands)
    {
        orderedBands = requestedBands;
        osv::ordenarCortes (working, requestedBands - 1, anchor);
        std::copy (working, working + 4, orderedCuts);
        for (int k = 0; k < 4; ++k)
            kernels.sharedCuts[k].store (k < requestedBands - 1 ? orderedCuts[k] : -1.0);
        splitter.setCuts (orderedCuts, activeBands);
    }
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
    const int oldBands = host.bandCount;
    const int newBands = requestedBandsNow();
    if (oldBands == newBands)
        return;

    double list[4];
    for (int i = 0; i < 4; ++i)
        list[i] = finiteOr (raw.cut[i]->load(), (float) osv::kDefaultCuts[i]);
    osv::ordenarCortes (list, oldBands - 1, 0);

    const int oldIndex = std::clamp (oldBands, 2, 5) - 2;
    std::copy (list, list + 4, rememberedCuts[oldIndex]);
    rememberedValid[oldIndex] = true;

    const int newIndex = std::clamp (newBands, 2, 5) - 2;
    double derived[4];
    std::copy (list, list + 4, derived);
    osv::derivarCortes (list, oldBands, newBands, rememberedValid[newIndex] ? rememberedCuts[newIndex] : nullptr, derived);

    for (int i = 0; i < newBands - 1; ++i)
        if (auto* p = parameters.getParameter ("cut" + juce::String (i + 1)))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) derived[i]));

    const int clamped = std::clamp (newBands, 2, 5);
    if (clamped != host.bandCount)
    {
        host.bandCount = clamped;
        host.publish (false);
    }
}
