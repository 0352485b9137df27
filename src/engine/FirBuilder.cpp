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

        const int generation = processor.firGeneration.load();
        if (generation != generationSeen)
        {
            std::fill (std::begin (handedOver), std::end (handedOver), -1.0);
            generationSeen = generation;
        }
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
        }
    if (const auto* kernel = processor.returnedKernel.exchange (nullptr))
    {
        delete kernel;
        ++kernelsFreed;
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
        const bool firstKernel = handedOver[k] < 0.0;
        if (cut == handedOver[k] || ! (firstKernel || now - firstSeenMs[k] >= kRestMs))
            continue;

        auto kernel = osv::makeLowpass (cut, processor.firRate.load());
        ++kernelsDesigned;
        if (processor.firGeneration.load() != generationSeen)
        {
            ++kernelsFreed;  // designed for a rate that is gone
            continue;
        }
        if (const auto* replaced = processor.pendingKernels[k].exchange (kernel.release()))
        {
            delete replaced;  // the audio thread never took it
            ++kernelsFreed;
        }
        handedOver[k] = cut;
    }
}
