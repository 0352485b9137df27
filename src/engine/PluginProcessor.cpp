#include "engine/PluginProcessor.h"

#include "dsp/Cuts.h"
#include "engine/FirBuilder.h"
#include "engine/Parameters.h"
#include "hosting/MessageThreadCall.h"
#include "session/SessionDocument.h"

#include <algorithm>

namespace
{
// How often the message thread looks for requests the audio thread raised.
constexpr int kAudioRequestPollMs = 10;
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

    host.keepSavedSlots();
    firBuilder = std::make_unique<FirBuilder> (*this);
    parameters.addParameterListener ("bands", this);
    audioThreadRequests.startTimer (kAudioRequestPollMs);
    firBuilder->startThread();
}

OskaveraAudioProcessor::~OskaveraAudioProcessor()
{
    // Hosted instances end on the thread that made them, whichever thread the host unloads us from.
    // JUCE's VST3 wrapper destroys the processor holding the message manager's lock, and a host may
    // keep its GUI thread (the message thread) parked while another of its threads unloads us: with
    // the message thread parked, the instances go to it to be destroyed there.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool lockedOut = messageManager != nullptr && ! messageManager->isThisTheMessageThread()
                           && messageManager->currentThreadHasLockedMessageManager();
    if (lockedOut || ! osv::callOnMessageThread ([this]
        {
            audioThreadRequests.stopTimer();
            audioThreadRequests.cancelPendingUpdate();
            host.stopTimer();
            host.releaseAll();
        }))
    {
        audioThreadRequests.stopTimer();
        audioThreadRequests.cancelPendingUpdate();
        host.stopTimer();
        std::shared_ptr<osv::Host::Leftovers> leftovers = host.takeAll();
        juce::MessageManager::callAsync ([leftovers]() mutable { leftovers.reset(); });
    }
    parameters.removeParameterListener ("bands", this);
    cancelPendingUpdate();
    // The kernels still on their way go with `kernels` and those installed with the splitter, once
    // the builder has stopped.
    firBuilder->stopThread (5000);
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
    return latencyFor (activeMode.load());
}

int OskaveraAudioProcessor::latencyFor (int mode) const noexcept
{
    return host.latency.load() + (mode == 1 ? linearLatency.load() : 0);
}

int OskaveraAudioProcessor::latencyToReport() const noexcept
{
    // While the audio is stopped the next block starts in the requested mode.
    return latencyFor (playback.isStopped() ? requestedModeNow() : activeMode.load());
}

void OskaveraAudioProcessor::requestedCuts (int bands, double (&cuts)[4]) const noexcept
{
    for (int k = 0; k < 4; ++k)
        cuts[k] = finiteOr (raw.cut[k]->load (std::memory_order_relaxed), (float) osv::kDefaultCuts[k]);
    osv::ordenarCortes (cuts, bands - 1, 0);
}

double OskaveraAudioProcessor::getTailLengthSeconds() const
{
    const double rate = getSampleRate();
    const double latency = (double) latencyToReport();
    return host.tailSeconds.load() + (rate > 1.0 ? latency / rate : latency);
}

//==============================================================================
void OskaveraAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (! osv::callOnMessageThread ([&] { prepareOnMessageThread (sampleRate, samplesPerBlock); }))
        prepareWithoutMessageThread (sampleRate, samplesPerBlock);
    // On the host's own thread, so that it knows the latency when prepareToPlay returns.
    reportLatency (pendingLatency.load());
}

void OskaveraAudioProcessor::reportLatency (int latency)
{
    // The host's thread (prepare, restore) and the message thread (latencyStep) both report, and JUCE's
    // latency field is a plain value: one report at a time. Neither side waits for the other, since
    // telling the host may call into it and the host may be waiting for this very thread; the side
    // that finds a report under way leaves its value to the message thread's next step.
    const juce::SpinLock::ScopedTryLockType reporting (latencyReportLock);
    if (! reporting.isLocked())
    {
        requestAsyncUpdate();
        return;
    }
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    shownLatency.store (latency);
}

void OskaveraAudioProcessor::prepareOnMessageThread (double sampleRate, int samplesPerBlock)
{
    const PatientLock configuring (configurationLock);
    deferredPreparation.reset();  // this preparation replaces one left unfinished
    runDeferredSteps();

    // A band count the host set just before preparing gets its crossovers first, as the poll would
    // have derived them: the kernels and the splitters below start on those.
    bandCountStep();

    prepareBlockPath (sampleRate, samplesPerBlock);
    host.prepare (sampleRate, maxBlock, std::min (getTotalNumOutputChannels(), 2), isNonRealtime());
    finishPreparing (sampleRate);
}

void OskaveraAudioProcessor::prepareWithoutMessageThread (double sampleRate, int samplesPerBlock)
{
    const PatientLock configuring (configurationLock);
    prepareBlockPath (sampleRate, samplesPerBlock);

    // The hosted plug-ins can only be prepared on the message thread, which the host keeps parked
    // (they would wait for it, as it waits for this call): the bands stay silent until it has done so
    // at its first free moment. The band count's crossovers are derived there too.
    host.prepareAudio (sampleRate, maxBlock);
    deferredPreparation = DeferredPreparation { sampleRate, maxBlock, std::min (getTotalNumOutputChannels(), 2) };
    deferredSteps.store (true, std::memory_order_release);
    finishPreparing (sampleRate);
}

void OskaveraAudioProcessor::prepareBlockPath (double sampleRate, int samplesPerBlock)
{
    shownRate.store (sampleRate);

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
        kernels.resetForRate (preparedRate);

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
}

void OskaveraAudioProcessor::finishPreparing (double sampleRate)
{
    // The switch-over starts idle: mode and band count were just taken from the parameters. Nothing
    // has played yet, so the first block starts every gain at its target and takes over at once
    // whatever changes before it.
    switchOver.prepare (sampleRate);
    gainsAtTargets = true;
    playback.markStopped (sampleRate, maxBlock);
    pendingLatency.store (totalLatency());
    forgetCrossoverOrder();
}

void OskaveraAudioProcessor::runDeferredSteps()
{
    if (! deferredSteps.exchange (false, std::memory_order_acq_rel))
        return;

    // The restore first: a band count it brings is not derived anew by the preparation below.
    if (auto session = std::move (queuedRestore))
        restoreConfiguration (*session);

    if (const auto preparation = std::exchange (deferredPreparation, std::nullopt))
    {
        bandCountStep();
        host.prepareInstances (preparation->sampleRate, preparation->blockSize, preparation->channels,
                               requestedNonRealtime.load());
        pendingLatency.store (totalLatency());
    }
    latencyStep();
}

//==============================================================================
// Requests for the message thread, and its steps

void OskaveraAudioProcessor::parameterChanged (const juce::String&, float)
{
    // JUCE's VST3 wrapper delivers host automation from inside process(): no posting there, only on
    // the message thread.
    hostCrossoverEdits.bandCountChanged();
    requestAsyncUpdate();
    if (osv::onNotedMessageThread())
        audioThreadRequests.triggerAsyncUpdate();
}

void OskaveraAudioProcessor::requestAsyncUpdate() noexcept
{
    audioThreadRequests.pending.store (true, std::memory_order_release);
}

void OskaveraAudioProcessor::AudioThreadRequests::timerCallback()
{
    osv::noteMessageThread();

    const bool deferred = owner.deferredSteps.load (std::memory_order_acquire);
    const bool stopped = owner.playback.poll (juce::Time::getMillisecondCounterHiRes());
    const bool requested = pending.exchange (false, std::memory_order_acquire);
    if (! deferred && ! requested && ! stopped)
        return;
    // A restore or prepare running on a host thread (JUCE may hand the message thread over while it
    // does) finishes first; the request is looked at again at the next tick.
    const juce::ScopedTryLock configuring (owner.configurationLock);
    if (! configuring.isLocked())
    {
        if (requested)
            pending.store (true, std::memory_order_release);
        return;
    }
    owner.runDeferredSteps();
    if (requested)
        owner.handleAsyncUpdate();
    if (stopped)
        owner.stoppedStep();
}

void OskaveraAudioProcessor::stoppedStep()
{
    // The host asks for no audio: the next block takes a new mode or band count over at once, so its
    // kernels are made now (as that block will order the crossovers), and the host and the editor
    // learn its latency now.
    const int mode = requestedModeNow(), bands = requestedBandsNow();
    if (mode == 1 && maxBlock > 0 && (mode != activeMode.load() || bands != activeBands.load()))
        handKernelsFor (bands);
    pendingLatency.store (latencyToReport());
    latencyStep();
}

void OskaveraAudioProcessor::handKernelsFor (int bands)
{
    double cuts[4];
    requestedCuts (bands, cuts);
    for (int k = 0; k < bands - 1; ++k)
    {
        kernels.sharedCuts[k].store (cuts[k]);
        handKernel (k, cuts[k], preparedRate);
    }
}

void OskaveraAudioProcessor::onHostLatency (int)
{
    pendingLatency.store (latencyToReport());
    requestAsyncUpdate();
}

void OskaveraAudioProcessor::handleAsyncUpdate()
{
    const PatientLock configuring (configurationLock);
    runDeferredSteps();
    bandCountStep();
    nonRealtimeStep();
    latencyStep();
}

void OskaveraAudioProcessor::latencyStep()
{
    reportLatency (pendingLatency.load());
}

//==============================================================================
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
