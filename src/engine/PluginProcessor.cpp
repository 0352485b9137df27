#include "engine/PluginProcessor.h"

#include "dsp/Cuts.h"
#include "dsp/FirDesign.h"
#include "engine/FirBuilder.h"
#include "engine/Parameters.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace
{
// How often the message thread looks for requests the audio thread raised.
constexpr int kAudioRequestPollMs = 10;
constexpr double kSwitchFadeSeconds = 0.02;
constexpr double kSwitchMaxWaitSeconds = 0.5;
} // namespace

OskaveraAudioProcessor::OskaveraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "OSKAVERA", osv::layout())
{
    host.factory = [this] (const juce::PluginDescription& description) { return library->create (description); };
    host.onLatency = [this] (int latency) { onHostLatency (latency); };

    for (int i = 0; i < 4; ++i)
        raw.cut[i] = parameters.getRawParameterValue ("cut" + juce::String (i + 1));
    raw.bands = parameters.getRawParameterValue ("bands");
    raw.mode = parameters.getRawParameterValue ("mode");
    for (int b = 0; b < kMaxBands; ++b)
    {
        const auto s = juce::String (b);
        raw.solo[b] = parameters.getRawParameterValue ("solo" + s);
        raw.mute[b] = parameters.getRawParameterValue ("mute" + s);
        raw.bandBypass[b] = parameters.getRawParameterValue ("bypass" + s);
        raw.mix[b] = parameters.getRawParameterValue ("mix" + s);
        raw.level[b] = parameters.getRawParameterValue ("level" + s);
        raw.bandDelta[b] = parameters.getRawParameterValue ("delta" + s);
    }
    raw.out = parameters.getRawParameterValue ("out");
    raw.bypass = parameters.getRawParameterValue ("bypass");
    raw.delta = parameters.getRawParameterValue ("delta");

    firBuilder = std::make_unique<FirBuilder> (*this);
    parameters.addParameterListener ("bands", this);
    audioThreadRequests.startTimer (kAudioRequestPollMs);
    firBuilder->startThread();
}

OskaveraAudioProcessor::~OskaveraAudioProcessor()
{
    audioThreadRequests.stopTimer();
    parameters.removeParameterListener ("bands", this);
    cancelPendingUpdate();
    firBuilder->stopThread (5000);
    // Kernels still on their way; those installed in the convolvers go with the splitter.
    for (auto& slot : pendingKernels)
        delete slot.exchange (nullptr);
    delete returnedKernel.exchange (nullptr);
    for (auto*& kernel : strandedKernels)
        delete std::exchange (kernel, nullptr);
}

juce::AudioProcessorEditor* OskaveraAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool OskaveraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* OskaveraAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

void OskaveraAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    // The VST3 wrapper repeats this before every block; only a real change reaches the slots.
    if (isNonRealtime == this->isNonRealtime() && isNonRealtime == host.nonRealtime)
        return;
    juce::AudioProcessor::setNonRealtime (isNonRealtime);
    host.nonRealtime = isNonRealtime;
    for (auto& band : host.slots)
        for (auto& slot : band)
            if (slot.instance != nullptr)
                slot.instance->setNonRealtime (isNonRealtime);
}

int OskaveraAudioProcessor::totalLatency() const noexcept
{
    return host.latency.load() + (activeMode.load() == 1 ? linearLatency.load() : 0);
}

double OskaveraAudioProcessor::getTailLengthSeconds() const
{
    const double rate = getSampleRate();
    const double latency = (double) totalLatency();
    return host.tailSeconds.load() + (rate > 1.0 ? latency / rate : latency);
}

//==============================================================================
void OskaveraAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const bool rateChanged = maxBlock == 0 || sampleRate != preparedRate;
    maxBlock = std::max (samplesPerBlock, 1);
    preparedRate = sampleRate;

    for (int b = 0; b < kMaxBands; ++b)
    {
        if (bandBuffers[b].getNumChannels() != 2 || bandBuffers[b].getNumSamples() != maxBlock)
            bandBuffers[b].setSize (2, maxBlock);
        if (dryBuffers[b].getNumChannels() != 2 || dryBuffers[b].getNumSamples() != maxBlock)
            dryBuffers[b].setSize (2, maxBlock);
        bandBuffers[b].clear();
        dryBuffers[b].clear();
        for (int c = 0; c < 2; ++c)
        {
            bandChannels[b][c] = bandBuffers[b].getWritePointer (c);
            dryChannels[b][c] = dryBuffers[b].getWritePointer (c);
        }
    }

    if (rateChanged)
        resetKernelsForNewRate();

    splitter.prepare (sampleRate, maxBlock);
    linearSplitter.prepare (sampleRate, maxBlock);
    linearLatency.store (linearSplitter.getLatency());

    activeMode.store (choiceIndex (raw.mode));
    activeBands = choiceIndex (raw.bands) + 2;
    if (activeMode.load() == 1)
        installKernelsNow();

    const int hostBands = std::clamp (activeBands, 2, 5);
    if (hostBands != host.bandCount)
    {
        host.bandCount = hostBands;
        host.publish (false);
    }

    host.prepare (sampleRate, maxBlock, std::min (getTotalNumOutputChannels(), 2), isNonRealtime());

    // The switch-over starts idle: mode and band count were just taken from the parameters.
    switchGain = 1.0f;
    switchState = 0;
    switchHold = 0;
    switchWaited = 0;
    switchStep = (float) (1.0 / (kSwitchFadeSeconds * sampleRate));
    pendingLatency.store (totalLatency());
    if (pendingLatency.load() != getLatencySamples())
        setLatencySamples (pendingLatency.load());
    orderedBands = 0;
}

//==============================================================================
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

    const int requestedMode = choiceIndex (raw.mode);
    const int requestedBands = choiceIndex (raw.bands) + 2;

    takeOverKernels();

    if (switchState == 0 && (requestedMode != activeMode.load (std::memory_order_relaxed) || requestedBands != activeBands))
    {
        switchState = -1;
        switchWaited = 0;
    }

    const int channels = std::min (buffer.getNumChannels(), 2);
    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += maxBlock)
        processChunk (buffer, start, std::min (total - start, maxBlock), channels, requestedBands);

    applySwitchOver (buffer, requestedMode, requestedBands);
    writeFeed (buffer);
}

void OskaveraAudioProcessor::orderCrossovers (int requestedBands) noexcept
{
    double working[4];
    int anchor = -1;
    for (int i = 0; i < 4; ++i)
    {
        const double value = raw.cut[i]->load (std::memory_order_relaxed);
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
            sharedCuts[k].store (k < requestedBands - 1 ? orderedCuts[k] : -1.0);
        splitter.setCuts (orderedCuts, activeBands);
    }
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

    const bool bypassed = hostBypassed || isOn (raw.bypass);
    float mixTarget[kMaxBands];
    bool bandBypassed[kMaxBands], bandDelta[kMaxBands];
    for (int b = 0; b < kMaxBands; ++b)
    {
        mixTarget[b] = raw.mix[b]->load (std::memory_order_relaxed) * 0.01f;
        bandBypassed[b] = bypassed || isOn (raw.bandBypass[b]);
        bandDelta[b] = ! hostBypassed && isOn (raw.bandDelta[b]);
    }

    host.pickUp();
    const auto* set = host.current;
    const int setBands = set != nullptr ? set->bandCount : 0;
    for (int b = 0; b < setBands; ++b)
        host.runBand (b, bandChannels[b], dryChannels[b], channels, n,
                      bandBypassed[b] ? 0.0f : mixTarget[b], getPlayHead());

    const int k = std::min (activeBands, setBands);
    bool anySolo = false, anyDelta = false;
    for (int b = 0; b < k; ++b)
    {
        anySolo = anySolo || isOn (raw.solo[b]);
        anyDelta = anyDelta || bandDelta[b];
    }
    const bool globalDelta = isOn (raw.delta) && ! hostBypassed;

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
            w = osv::decibelGain (raw.level[b]->load (std::memory_order_relaxed));

        for (int c = 0; c < channels; ++c)
            buffer.addFromWithRamp (c, start, bandChannels[b][c], n, wetGain[b], w);
        wetGain[b] = w;
    }

    const float o = (anyDelta || bypassed) ? 1.0f : osv::decibelGain (raw.out->load (std::memory_order_relaxed));
    if (! (outGain == 1.0f && o == 1.0f))
        for (int c = 0; c < channels; ++c)
            buffer.applyGainRamp (c, start, n, outGain, o);
    outGain = o;

    for (int b = 0; b < k; ++b)
    {
        const float e = anyDelta ? (bandDelta[b] ? 1.0f : 0.0f) : (globalDelta ? 1.0f : 0.0f);
        if (! (dryGain[b] == 0.0f && e == 0.0f))
            for (int c = 0; c < channels; ++c)
                buffer.addFromWithRamp (c, start, dryChannels[b][c], n, -dryGain[b], -e);
        dryGain[b] = e;
    }
}

void OskaveraAudioProcessor::applySwitchOver (juce::AudioBuffer<float>& buffer, int requestedMode,
                                              int requestedBands) noexcept
{
    if (switchState == 0)
        return;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    for (int i = 0; i < numSamples; ++i)
    {
        if (switchHold > 0)
            --switchHold;
        else
            switchGain = std::clamp (switchGain + switchStep * (float) switchState, 0.0f, 1.0f);
        for (int c = 0; c < numChannels; ++c)
            buffer.getWritePointer (c)[i] *= switchGain;
    }

    if (switchState == -1 && switchGain <= 0.0f)
    {
        const auto* set = host.current;
        bool ready = set != nullptr && set->bandCount == requestedBands
                     && (requestedMode != 1 || kernelsReady (requestedBands));
        if (! ready)
        {
            switchWaited += numSamples;
            ready = switchWaited > (int) (kSwitchMaxWaitSeconds * preparedRate);
        }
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
            switchHold = modeChanged ? pendingLatency.load() : host.latency.load();
            switchState = 1;
        }
    }
    else if (switchState == 1 && switchGain >= 1.0f)
    {
        switchState = 0;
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

bool OskaveraAudioProcessor::kernelsReady (int bands) const noexcept
{
    for (int k = 0; k < bands - 1; ++k)
        if (linearSplitter.getKernelCut (k) != orderedCuts[k])
            return false;
    return true;
}

void OskaveraAudioProcessor::takeOverKernels() noexcept
{
    for (auto*& kernel : strandedKernels)
        if (kernel != nullptr)
            handBack (std::exchange (kernel, nullptr));

    for (int k = 0; k < osv::LinearSplitter::kCrossovers; ++k)
        if (const auto* kernel = pendingKernels[k].exchange (nullptr))
            if (! linearSplitter.install (k, kernel))
                handBack (kernel);  // designed for another rate
}

void OskaveraAudioProcessor::handBack (const osv::Spectra* kernel) noexcept
{
    const osv::Spectra* expected = nullptr;
    if (returnedKernel.compare_exchange_strong (expected, kernel))
        return;
    // The builder has not emptied the slot yet: keep it for the next block. Freeing it here is
    // not an option; if even this store is full (a builder stalled for long), it is let go.
    for (auto*& slot : strandedKernels)
        if (slot == nullptr)
        {
            slot = kernel;
            return;
        }
}

void OskaveraAudioProcessor::requestAsyncUpdate() noexcept
{
    audioThreadRequests.pending.store (true, std::memory_order_release);
}

void OskaveraAudioProcessor::AudioThreadRequests::timerCallback()
{
    if (pending.exchange (false, std::memory_order_acquire))
        owner.handleAsyncUpdate();
}

//==============================================================================
void OskaveraAudioProcessor::resetKernelsForNewRate()
{
    linearSplitter.clearKernels();
    firRate.store (preparedRate);
    ++firGeneration;
    for (auto& slot : pendingKernels)
        delete slot.exchange (nullptr);
}

void OskaveraAudioProcessor::installKernelsNow()
{
    const int bands = choiceIndex (raw.bands) + 2;
    double cuts[4];
    for (int k = 0; k < 4; ++k)
        cuts[k] = raw.cut[k]->load();
    osv::ordenarCortes (cuts, bands - 1, 0);
    for (int k = 0; k < bands - 1; ++k)
    {
        if (linearSplitter.getKernelCut (k) == cuts[k])
            continue;
        auto kernel = osv::makeLowpass (cuts[k], preparedRate);
        if (linearSplitter.install (k, kernel.get()))
            kernel.release();
    }
}

void OskaveraAudioProcessor::parameterChanged (const juce::String&, float)
{
    triggerAsyncUpdate();
}

void OskaveraAudioProcessor::onHostLatency (int)
{
    pendingLatency.store (totalLatency());
    triggerAsyncUpdate();
}

void OskaveraAudioProcessor::handleAsyncUpdate()
{
    bandCountStep();
    latencyStep();
}

void OskaveraAudioProcessor::bandCountStep()
{
    const int oldBands = host.bandCount;
    const int newBands = choiceIndex (raw.bands) + 2;
    if (oldBands == newBands)
        return;

    double list[4];
    for (int i = 0; i < 4; ++i)
        list[i] = raw.cut[i]->load();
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

void OskaveraAudioProcessor::latencyStep()
{
    const int latency = pendingLatency.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}
