#include "engine/FirBuilder.h"

#include "dsp/FirDesign.h"

OskaveraAudioProcessor::FirBuilder::FirBuilder (OskaveraAudioProcessor& owner)
    : juce::Thread ("constructor de FIR"), processor (owner)
{
}

void OskaveraAudioProcessor::FirBuilder::run()
{
    while (! threadShouldExit())
    {
        wait (kPollMs);
        if (threadShouldExit())
            break;
        freeReturned();

        generationSeen = processor.firGeneration.load();
        if (processor.raw.mode->load() >= 0.5f)
            designMoved();
    }
}

void OskaveraAudioProcessor::FirBuilder::freeReturned()
{
    for (int k = 0; k < osv::LinearSplitter::kCrossovers; ++k)
        while (const auto* kernel = processor.linearSplitter.getCrossover (k).takeRetired())
        {
            delete kernel;
            ++kernelsFreed;
            ++processor.kernelsFreed;
        }
    if (const auto* kernel = processor.returnedKernel.exchange (nullptr))
    {
        delete kernel;
        ++kernelsFreed;
        ++processor.kernelsFreed;
    }
}

void OskaveraAudioProcessor::FirBuilder::designMoved()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    for (int k = 0; k < osv::LinearSplitter::kCrossovers && ! threadShouldExit(); ++k)
    {
        const double cut = processor.sharedCuts[k].load();
        if (cut < 0.0)
            continue;
        if (cut != lastSeen[k])
        {
            lastSeen[k] = cut;
            firstSeenMs[k] = now;
        }
        // A kernel for this cut is already on its way or installed (by prepareToPlay or a restore too).
        const double handed = processor.handedCuts[k].load();
        const bool firstKernel = handed < 0.0;
        if (cut == handed || ! (firstKernel || now - firstSeenMs[k] >= kRestMs))
            continue;

        auto kernel = osv::makeLowpass (cut, processor.firRate.load());
        ++kernelsDesigned;
        ++processor.kernelsDesigned;
        // Designed for a rate that is gone, or overtaken by a restore meanwhile.
        if (processor.firGeneration.load() != generationSeen || processor.sharedCuts[k].load() != cut
            || processor.handedCuts[k].load() != handed)
        {
            ++kernelsFreed;
            ++processor.kernelsFreed;
            continue;
        }
        if (const auto* replaced = processor.pendingKernels[k].exchange (kernel.release()))
        {
            delete replaced;  // the audio thread never took it
            ++kernelsFreed;
            ++processor.kernelsFreed;
        }
        processor.handedCuts[k].store (cut);
    }
}
