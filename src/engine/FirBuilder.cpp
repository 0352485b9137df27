/*
 * Polls the shared crossovers about every 10 ms on its own thread, frees returned kernels in
 * either mode and, in linear phase, designs and offers a kernel for each settled cut that differs
 * from the one last handed over.
 */
#include "engine/FirBuilder.h"

OskaveraAudioProcessor::FirBuilder::FirBuilder (OskaveraAudioProcessor& owner)
    : juce::Thread ("constructor de FIR"), kernels (owner.kernels), mode (*owner.raw.mode)
{
}

void OskaveraAudioProcessor::FirBuilder::run()
{
    while (! threadShouldExit())
    {
        wait (kPollMs);
        if (threadShouldExit())
            break;
        kernelsFreed += kernels.freeReturned();

        // Read before the cuts and the rate, so the number passed to offer is never newer than the
        // values designed from.
        generationSeen = kernels.getGeneration();
        if (mode.load() >= 0.5f)
            designMoved();
    }
}

void OskaveraAudioProcessor::FirBuilder::designMoved()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    for (int k = 0; k < osv::KernelHandOver::kCrossovers && ! threadShouldExit(); ++k)
    {
        // orderCrossovers stores -1 for crossovers beyond the band count.
        const double cut = kernels.sharedCuts[k].load();
        if (cut < 0.0)
            continue;
        if (cut != lastSeen[k])
        {
            lastSeen[k] = cut;
            firstSeenMs[k] = now;
        }
        // A kernel for this cut is already on its way or installed (by prepareToPlay or a restore too).
        const double handed = kernels.getHandedCut (k);
        const bool firstKernel = handed < 0.0;
        // A cut that moves at 0 ms and again at 30 ms is designed at the first poll from 80 ms on.
        if (cut == handed || ! (firstKernel || now - firstSeenMs[k] >= kRestMs))
            continue;

        auto kernel = kernels.design (cut, kernels.getRate());
        ++kernelsDesigned;
        kernelsFreed += kernels.offer (k, std::move (kernel), cut, handed, generationSeen);
    }
}
