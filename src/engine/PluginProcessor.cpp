#include "engine/PluginProcessor.h"

#include "dsp/Cuts.h"
#include "dsp/FirDesign.h"
#include "engine/FirBuilder.h"
#include "engine/Parameters.h"
#include "hosting/MessageThreadCall.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace
{
// How often the message thread looks for requests the audio thread raised.
constexpr int kAudioRequestPollMs = 10;
constexpr double kSwitchFadeSeconds = 0.02;
constexpr double kSwitchMaxWaitSeconds = 0.5;

// Parameters cannot be given non-finite values through their texts or a session, but a host can
// still send anything; the block path reads every continuous value through this.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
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
    // Hosted instances end on the thread that made them, whichever thread the host unloads us from.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread()
        && messageManager->currentThreadHasLockedMessageManager())
    {
        // JUCE's VST3 wrapper destroys the processor holding the message manager's lock, with the
        // message thread parked until it is released: the instances go to it to be destroyed there.
        audioThreadRequests.stopTimer();
        host.stopTimer();
        std::shared_ptr<osv::Host::Leftovers> leftovers = host.takeAll();
        juce::MessageManager::callAsync ([leftovers]() mutable { leftovers.reset(); });
    }
    else
    {
        osv::runOnMessageThread ([this]
        {
            audioThreadRequests.stopTimer();
            host.stopTimer();
            host.releaseAll();
        });
    }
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
    // The VST3 wrapper calls this from inside process() whenever the host's mode changes: only
    // atomics here; the hosted plug-ins hear of it on the message thread.
    juce::AudioProcessor::setNonRealtime (isNonRealtime);
    if (requestedNonRealtime.exchange (isNonRealtime) != isNonRealtime)
        requestAsyncUpdate();
}

void OskaveraAudioProcessor::nonRealtimeStep()
{
    const bool offline = requestedNonRealtime.load();
    if (offline == host.nonRealtime)
        return;
    host.nonRealtime = offline;
    for (auto& band : host.slots)
        for (auto& slot : band)
            if (slot.instance != nullptr)
                slot.instance->setNonRealtime (offline);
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
    osv::runOnMessageThread ([&] { prepareOnMessageThread (sampleRate, samplesPerBlock); });
    // On the host's own thread, so that it knows the latency when prepareToPlay returns.
    reportLatency (pendingLatency.load());
}

void OskaveraAudioProcessor::reportLatency (int latency)
{
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    shownLatency.store (latency);
}

void OskaveraAudioProcessor::prepareOnMessageThread (double sampleRate, int samplesPerBlock)
{
    const PatientLock configuring (configurationLock);
    shownRate.store (sampleRate);

    // A band count the host set just before preparing gets its crossovers first, as the poll would
    // have derived them: the kernels and the splitters below start on those.
    bandCountStep();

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

    activeMode.store (requestedModeNow());
    activeBands = requestedBandsNow();
    restoredConfig.store (0);  // taken from the parameters just now
    if (activeMode.load() == 1)
    {
        installKernelsNow();
        linearSplitter.settle();  // the splitter is clean: the first block runs on these kernels
    }

    requestedNonRealtime.store (isNonRealtime());
    host.prepare (sampleRate, maxBlock, std::min (getTotalNumOutputChannels(), 2), isNonRealtime());

    // The switch-over starts idle: mode and band count were just taken from the parameters.
    switchGain = 1.0f;
    switchState = 0;
    switchHold = 0;
    switchWaited = 0;
    switchStep = (float) (1.0 / (kSwitchFadeSeconds * sampleRate));
    pendingLatency.store (totalLatency());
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

    const int requestedMode = requestedModeNow();
    const int requestedBands = requestedBandsNow();

    // A restored session replaces the configuration outright: no fades, no hold, clean splitters.
    // One that keeps the running mode and band count leaves the running audio alone.
    bool restartedClean = false;
    if (const int restored = restoredConfig.exchange (0, std::memory_order_acq_rel); restored != 0)
    {
        const int mode = ((restored - 1) >> 3) & 1, bands = (restored - 1) & 7;
        if (mode != activeMode.load (std::memory_order_relaxed) || bands != activeBands || switchState != 0)
        {
            restartedClean = true;
            activeMode.store (mode);
            activeBands = bands;
            splitter.reset();
            linearSplitter.reset();
            switchState = 0;
            switchGain = 1.0f;
            switchHold = 0;
            switchWaited = 0;
        }
        orderedBands = 0;  // the restored crossovers are ordered as the restore ordered them
    }

    takeOverKernels();
    if (restartedClean)
        linearSplitter.settle();  // a restore that reset the splitter plays its kernels at once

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
        host.runBand (b, bandChannels[b], dryChannels[b], channels, n,
                      bandBypassed[b] ? 0.0f : mixTarget[b], getPlayHead());

    const int k = std::min (activeBands, setBands);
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

        for (int c = 0; c < channels; ++c)
            buffer.addFromWithRamp (c, start, bandChannels[b][c], n, wetGain[b], w);
        wetGain[b] = w;
    }

    const float o = (anyDelta || bypassed) ? 1.0f : osv::decibelGain (finiteOr (raw.out->load (std::memory_order_relaxed), 0.0f));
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

int OskaveraAudioProcessor::getKernelsHeld() const noexcept
{
    int held = 0;
    for (int k = 0; k < osv::LinearSplitter::kCrossovers; ++k)
    {
        const auto& convolver = linearSplitter.getCrossover (k);
        const osv::Spectra* kernels[] = { convolver.getCurrent(), convolver.getPrevious(), convolver.getNext(),
                                          pendingKernels[k].load() };
        for (size_t i = 0; i < std::size (kernels); ++i)
            if (kernels[i] != nullptr && std::find (kernels, kernels + i, kernels[i]) == kernels + i)
                ++held;
        held += convolver.getRetiredCount();
    }
    held += returnedKernel.load() != nullptr ? 1 : 0;
    for (const auto* kernel : strandedKernels)
        held += kernel != nullptr ? 1 : 0;
    return held;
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

OskaveraAudioProcessor::PatientLock::PatientLock (juce::CriticalSection& lockToTake) : lock (lockToTake)
{
    constexpr int kRetryMs = 1;
    const auto start = juce::Time::getMillisecondCounter();
    while (! (held = lock.tryEnter()))
    {
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) osv::kMaxMessageThreadWaitMs)
            break;
        juce::Thread::sleep (kRetryMs);
    }
}

OskaveraAudioProcessor::PatientLock::~PatientLock()
{
    if (held)
        lock.exit();
}

void OskaveraAudioProcessor::AudioThreadRequests::timerCallback()
{
    if (! pending.exchange (false, std::memory_order_acquire))
        return;
    // A restore or prepare running on a host thread (JUCE may hand the message thread over while it
    // does) finishes first; the request is looked at again at the next tick.
    const juce::ScopedTryLock configuring (owner.configurationLock);
    if (! configuring.isLocked())
    {
        pending.store (true, std::memory_order_release);
        return;
    }
    owner.handleAsyncUpdate();
}

//==============================================================================
void OskaveraAudioProcessor::resetKernelsForNewRate()
{
    // The builder stands still until the first block orders the crossovers again (prepareToPlay
    // installs what that block needs): no design for the old cuts starts while the books are reset.
    for (auto& cut : sharedCuts)
        cut.store (-1.0);
    linearSplitter.clearKernels();
    firRate.store (preparedRate);
    ++firGeneration;
    for (auto& cut : handedCuts)
        cut.store (-1.0);
    for (auto& slot : pendingKernels)
        if (const auto* kernel = slot.exchange (nullptr))
        {
            delete kernel;
            ++kernelsFreed;
        }
}

void OskaveraAudioProcessor::installKernelsNow()
{
    // Kernels a restore designed and no block has taken yet count as installed: none is designed twice.
    takeOverKernels();

    const int bands = requestedBandsNow();
    double cuts[4];
    for (int k = 0; k < 4; ++k)
        cuts[k] = finiteOr (raw.cut[k]->load(), (float) osv::kDefaultCuts[k]);
    osv::ordenarCortes (cuts, bands - 1, 0);
    for (int k = 0; k < bands - 1; ++k)
    {
        if (linearSplitter.getKernelCut (k) != cuts[k])
        {
            auto kernel = osv::makeLowpass (cuts[k], preparedRate);
            ++kernelsDesigned;
            if (! linearSplitter.install (k, kernel.get()))
            {
                ++kernelsFreed;
                continue;
            }
            kernel.release();
        }
        handedCuts[k].store (cuts[k]);
    }
}

void OskaveraAudioProcessor::handKernel (int crossover, double cut, double rate)
{
    if (handedCuts[crossover].load() == cut)
        return;
    auto kernel = osv::makeLowpass (cut, rate);
    ++kernelsDesigned;
    if (const auto* replaced = pendingKernels[crossover].exchange (kernel.release()))
    {
        delete replaced;  // the audio thread never took it
        ++kernelsFreed;
    }
    handedCuts[crossover].store (cut);
}

void OskaveraAudioProcessor::parameterChanged (const juce::String&, float)
{
    // JUCE's VST3 wrapper delivers host automation from inside process(): no posting from here.
    requestAsyncUpdate();
}

void OskaveraAudioProcessor::onHostLatency (int)
{
    pendingLatency.store (totalLatency());
    requestAsyncUpdate();
}

void OskaveraAudioProcessor::handleAsyncUpdate()
{
    const PatientLock configuring (configurationLock);
    bandCountStep();
    nonRealtimeStep();
    latencyStep();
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

void OskaveraAudioProcessor::latencyStep()
{
    reportLatency (pendingLatency.load());
}
