// The processor's block path, on the host's audio thread: a restored configuration taken over, and
// what changed while the host asked for no audio; the kernels handed over; the input split into
// bands in chunks of at most the prepared block size, the bands run through their plug-ins and mixed
// back with their gains; the switch-over's fade, and the spectrum feed. Nothing here locks,
// allocates or calls the system.

#include "engine/PluginProcessor.h"

#include "engine/Parameters.h"

#include <algorithm>

void OskaveraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

void OskaveraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() == 0 || maxBlock == 0)
        return;

    const int requestedMode = requestedModeNow();
    const int requestedBands = requestedBandsNow();

    // Nothing has played since the host stopped asking for audio (or since prepare): what changed
    // meanwhile takes over now, as if the host had prepared with it.
    const bool resumed = playback.blockStarts();

    // A restored session replaces the configuration outright: no fades, no hold, clean splitters, its
    // gains at once. One that keeps the running mode and band count leaves the splitters alone.
    bool restartedClean = false;
    if (const int restored = restoredConfig.exchange (0, std::memory_order_acq_rel); restored != 0)
    {
        const int mode = ((restored - 1) >> 3) & 1, bands = (restored - 1) & 7;
        if (mode != activeMode.load (std::memory_order_relaxed) || bands != activeBands || ! switchOver.isIdle())
        {
            restartWith (mode, bands);
            restartedClean = true;
        }
        orderedBands = 0;  // the restored crossovers are ordered as the restore ordered them
        gainsAtTargets = true;
    }

    kernels.takeOver();

    if (resumed)
    {
        gainsAtTargets = true;
        host.pickUpAtOnce();
        // A new mode or band count whose chains and kernels are not in yet goes through the switch-over.
        const bool changed = requestedMode != activeMode.load (std::memory_order_relaxed)
                             || requestedBands != activeBands || ! switchOver.isIdle();
        if (changed && readyFor (requestedMode, requestedBands))
        {
            restartWith (requestedMode, requestedBands);
            restartedClean = true;
            pendingLatency.store (totalLatency());
            requestAsyncUpdate();
        }
    }

    if (restartedClean)
        linearSplitter.settle();  // a reset splitter plays its kernels at once

    if (switchOver.isIdle() && (requestedMode != activeMode.load (std::memory_order_relaxed) || requestedBands != activeBands))
        switchOver.begin();

    const int channels = std::min (buffer.getNumChannels(), 2);
    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += maxBlock)
        processChunk (buffer, start, std::min (total - start, maxBlock), channels, requestedBands);

    applySwitchOver (buffer, requestedMode, requestedBands);
    writeFeed (buffer);
    playback.blockEnded (total);
}

void OskaveraAudioProcessor::restartWith (int mode, int bands) noexcept
{
    activeMode.store (mode);
    activeBands = bands;
    splitter.reset();
    linearSplitter.reset();
    switchOver.cancel();
    orderedBands = 0;
}

bool OskaveraAudioProcessor::readyFor (int mode, int bands) const noexcept
{
    const auto* set = host.current;
    if (set == nullptr || set->bandCount != bands)
        return false;
    if (mode != 1)
        return true;
    double cuts[4];
    requestedCuts (bands, cuts);
    return kernels.installedFor (cuts, bands - 1);
}

void OskaveraAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n,
                                           int channels, int requestedBands) noexcept
{
    orderCrossovers (requestedBands);

    for (int b = activeBands; b < kMaxBands; ++b)
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (bandChannels[b][c], n);

    const float* inputs[2] = { buffer.getReadPointer (0, start),
                               buffer.getReadPointer (channels - 1, start) };
    float* const* outputs[kMaxBands] = { bandChannels[0], bandChannels[1], bandChannels[2],
                                         bandChannels[3], bandChannels[4] };
    if (activeMode.load (std::memory_order_relaxed) == 1)
        linearSplitter.process (inputs, channels, n, activeBands, outputs);
    else
        splitter.process (inputs, channels, n, outputs);

    // "bypass" is the DAW's own bypass control, so it behaves as the host's bypass does: the
    // aligned input, whatever DELTA switches are on.
    const bool bypassed = hostBypassed || isOn (raw.bypass);
    float mixTarget[kMaxBands];
    bool bandBypassed[kMaxBands], bandDelta[kMaxBands];
    for (int b = 0; b < kMaxBands; ++b)
    {
        mixTarget[b] = finiteOr (raw.mix[b]->load (std::memory_order_relaxed), 100.0f) * 0.01f;
        bandBypassed[b] = bypassed || isOn (raw.bandBypass[b]);
        bandDelta[b] = ! bypassed && isOn (raw.bandDelta[b]);
    }

    host.pickUp();
    const auto* set = host.current;
    const int setBands = set != nullptr ? set->bandCount : 0;
    for (int b = 0; b < setBands; ++b)
    {
        const float mix = bandBypassed[b] ? 0.0f : mixTarget[b];
        if (gainsAtTargets)
            host.mixSmooth[b] = mix;
        host.runBand (b, bandChannels[b], dryChannels[b], channels, n, mix, getPlayHead());
    }

    const int k = std::min (activeBands.load (std::memory_order_relaxed), setBands);
    bool anySolo = false, anyDelta = false;
    for (int b = 0; b < k; ++b)
    {
        anySolo = anySolo || isOn (raw.solo[b]);
        anyDelta = anyDelta || bandDelta[b];
    }
    const bool globalDelta = isOn (raw.delta) && ! bypassed;

    for (int c = 0; c < channels; ++c)
        buffer.clear (c, start, n);

    for (int b = 0; b < k; ++b)
    {
        float w;
        if (anyDelta)
            w = bandDelta[b] ? 1.0f : 0.0f;
        else if (bypassed)
            w = 1.0f;
        else if (isOn (raw.mute[b]) || (anySolo && ! isOn (raw.solo[b])))
            w = 0.0f;
        else
            w = osv::decibelGain (finiteOr (raw.level[b]->load (std::memory_order_relaxed), 0.0f));

        if (gainsAtTargets)
            wetGain[b] = w;
        for (int c = 0; c < channels; ++c)
            buffer.addFromWithRamp (c, start, bandChannels[b][c], n, wetGain[b], w);
        wetGain[b] = w;
    }

    const float o = (anyDelta || bypassed) ? 1.0f : osv::decibelGain (finiteOr (raw.out->load (std::memory_order_relaxed), 0.0f));
    if (gainsAtTargets)
        outGain = o;
    if (! (outGain == 1.0f && o == 1.0f))
        for (int c = 0; c < channels; ++c)
            buffer.applyGainRamp (c, start, n, outGain, o);
    outGain = o;

    for (int b = 0; b < k; ++b)
    {
        const float e = anyDelta ? (bandDelta[b] ? 1.0f : 0.0f) : (globalDelta ? 1.0f : 0.0f);
        if (gainsAtTargets)
            dryGain[b] = e;
        if (! (dryGain[b] == 0.0f && e == 0.0f))
            for (int c = 0; c < channels; ++c)
                buffer.addFromWithRamp (c, start, dryChannels[b][c], n, -dryGain[b], -e);
        dryGain[b] = e;
    }
    gainsAtTargets = false;
}

void OskaveraAudioProcessor::applySwitchOver (juce::AudioBuffer<float>& buffer, int requestedMode,
                                              int requestedBands) noexcept
{
    if (switchOver.isIdle())
        return;

    switchOver.applyGain (buffer);

    if (switchOver.isSilent())
    {
        // The new configuration is ready once the hosted bands and, for linear phase, the kernels are.
        const auto* set = host.current;
        const bool ready = (set != nullptr && set->bandCount == requestedBands
                            && (requestedMode != 1 || kernels.installedFor (orderedCuts, requestedBands - 1)))
                           || switchOver.waitedTooLong (buffer.getNumSamples(), preparedRate);
        if (ready)
        {
            const bool modeChanged = requestedMode != activeMode.load (std::memory_order_relaxed);
            if (modeChanged)
                linearSplitter.reset();
            activeMode.store (requestedMode);
            activeBands = requestedBands;
            splitter.reset();
            splitter.setCuts (orderedCuts, activeBands);
            pendingLatency.store (totalLatency());
            requestAsyncUpdate();
            // Held silent until the new path's output arrives: the new total latency when the mode
            // changed, the bands' own latency otherwise.
            switchOver.fadeIn (modeChanged ? pendingLatency.load() : host.latency.load());
        }
    }
    else
    {
        switchOver.finishIfFadedIn();
    }
}

void OskaveraAudioProcessor::writeFeed (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const bool stereo = buffer.getNumChannels() >= 2;
    const float* left = buffer.getReadPointer (0);
    const float* right = stereo ? buffer.getReadPointer (1) : left;
    const float scale = stereo ? 0.5f : 1.0f;

    int start1, size1, start2, size2;
    feed.prepareToWrite (numSamples, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        feedData[(size_t) (start1 + i)] = stereo ? (left[i] + right[i]) * scale : left[i];
    for (int i = 0; i < size2; ++i)
        feedData[(size_t) (start2 + i)] = stereo ? (left[size1 + i] + right[size1 + i]) * scale : left[size1 + i];
    feed.finishedWrite (size1 + size2);
}
