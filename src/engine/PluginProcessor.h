#pragma once
// OSKAVERA's audio processor: owns the parameters, both splitters, the band chains (osv::Host) and
// the spectrum feed. processBlock runs on the host's audio thread and never locks or allocates;
// so do the parameter listener and setNonRealtime, which JUCE's VST3 wrapper may call from inside a
// block. prepareToPlay and the state calls may come from any host thread: their work runs on the
// message thread (osv::callOnMessageThread), which owns the slots and every hosted instance. When the
// host keeps the message thread parked meanwhile, they do without it what needs no hosted plug-in
// and leave the rest for the message thread's first free moment: a save writes the slots as the
// message thread last read them (osv::SavedSlots), a restore applies the parameters at once and
// queues the bands, a prepare readies the block path and keeps the bands silent until the hosted
// plug-ins are prepared on their own thread.
//
// Where its parts live:
//   PluginProcessor.cpp   construction, prepareToPlay, the requests for the message thread and its steps
//   BlockPath.cpp         the audio thread's block: splitting, the bands, the gains, switch-over, feed
//   CrossoverControl.cpp  ordering the crossovers, the remembered lists, installing kernels at prepare
//   HostCrossoverEdits.h  which crossovers the host set since its last band-count change
//   SessionState.cpp      saving and restoring the session
//   SwitchOver.h          the fade around a change of mode or band count (osv::SwitchOver)
//   PlaybackWatch.h       whether the host has stopped asking for audio (osv::PlaybackWatch)
//   KernelHandOver.h      kernels between their designers and the audio thread (osv::KernelHandOver)
//   FirBuilder.h          the thread that designs kernels and frees the ones that come back

#include "dsp/LinearSplitter.h"
#include "dsp/Splitter.h"
#include "engine/HostCrossoverEdits.h"
#include "engine/KernelHandOver.h"
#include "engine/PlaybackWatch.h"
#include "engine/SwitchOver.h"
#include "hosting/Host.h"
#include "library/Library.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace osv
{
struct SessionDocument;
struct SlotEntry;
}

class OskaveraAudioProcessor : public juce::AudioProcessor,
                               public juce::AsyncUpdater,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int kMaxBands = 5;
    static constexpr int kFeedSize = 8192;

    OskaveraAudioProcessor();
    ~OskaveraAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "OSKAVERA"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;  // in plugin/, above the editor
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts and validators list programs by name; the one program is the plug-in itself.
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}
    double getTailLengthSeconds() const override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    // Audio thread.
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Any thread, the audio thread included: only raises a request for the message thread.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    // Message thread.
    void handleAsyncUpdate() override;

    // Total latency: the slowest band plus the crossover mode's own (activeMode at the moment).
    int totalLatency() const noexcept;

    class FirBuilder;
    FirBuilder& getFirBuilder() noexcept { return *firBuilder; }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    juce::SharedResourcePointer<osv::Library> library;  // the one library of the process, shared
    osv::Host host;

    // Spectrum feed: written by the audio thread, drained by the editor.
    juce::AbstractFifo feed { kFeedSize };
    std::array<float, kFeedSize> feedData {};

    // Last editor size, written by the editor.
    std::atomic<int> uiW { 0 }, uiH { 0 };
    juce::Point<int> windowPos[kMaxBands][8];

    // Read-only views for tests and the editor.
    int getActiveBands() const noexcept { return activeBands; }
    int getActiveMode() const noexcept { return activeMode.load(); }
    const double* getOrderedCuts() const noexcept { return orderedCuts; }  // audio thread's own
    // Any thread, for the editor: the crossovers the splitters use for `bands` bands (the requested
    // count), lowest first: as the audio thread last ordered them, followed through every parameter
    // change since in the way the next block will follow it. So before any block the parameters'
    // ordering for that block.
    void crossoversInUse (int bands, double (&cuts)[4]) const noexcept;
    int getSwitchState() const noexcept { return switchOver.getState(); }
    float getSwitchGain() const noexcept { return switchOver.getGain(); }
    int getMaxBlock() const noexcept { return maxBlock; }
    // Any thread: the host has asked for no audio for a while (or since prepare), as the message
    // thread last saw it; the next block then takes over every change at once.
    bool isAudioStopped() const noexcept { return playback.isStopped(); }
    const osv::LinearSplitter& getLinearSplitter() const noexcept { return linearSplitter; }
    const double* getRememberedCuts (int bands) const noexcept { return rememberedValid[bands - 2] ? rememberedCuts[bands - 2] : nullptr; }
    // For the editor, any thread: the latency last reported to the host and the prepared sample rate
    // (JUCE's own fields are plain values that the host's threads write).
    int getReportedLatency() const noexcept { return shownLatency.load (std::memory_order_relaxed); }
    double getPreparedRate() const noexcept { return shownRate.load (std::memory_order_relaxed); }
    // Kernels designed so far, freed so far, and held now (pending, installed or waiting to be freed);
    // message thread, while no block runs. Designed = freed + held once everything has settled.
    int getKernelsDesigned() const noexcept { return kernels.getDesigned(); }
    int getKernelsFreed() const noexcept { return kernels.getFreed(); }
    int getKernelsHeld() const noexcept { return kernels.countHeld(); }

private:
    struct RawParameters
    {
        std::atomic<float>* cut[4] {};
        std::atomic<float>* bands = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* solo[kMaxBands] {};
        std::atomic<float>* mute[kMaxBands] {};
        std::atomic<float>* bandBypass[kMaxBands] {};
        std::atomic<float>* mix[kMaxBands] {};
        std::atomic<float>* level[kMaxBands] {};
        std::atomic<float>* bandDelta[kMaxBands] {};
        std::atomic<float>* out = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* delta = nullptr;
    };

    //==============================================================================
    // Block path (BlockPath.cpp): audio thread.
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int channels, int requestedBands) noexcept;
    void applySwitchOver (juce::AudioBuffer<float>& buffer, int requestedMode, int requestedBands) noexcept;
    // Takes a mode and band count over outright: clean splitters, no switch-over.
    void restartWith (int mode, int bands) noexcept;
    // The chain set has the band count and, in linear phase, the kernels for the crossovers are in.
    bool readyFor (int mode, int bands) const noexcept;
    void writeFeed (const juce::AudioBuffer<float>& buffer) noexcept;

    // Crossover control (CrossoverControl.cpp).
    void orderCrossovers (int requestedBands) noexcept;  // audio thread
    void publishOrder() noexcept;           // the audio thread, or prepare while no block runs
    void forgetCrossoverOrder() noexcept;   // prepare: the next block orders them all anew
    void installKernelsNow();                            // message thread, prepareToPlay
    void bandCountStep();                                // message thread
    // Message thread: a restore, or a new configuration while the audio is stopped.
    void handKernel (int crossover, double cut, double rate) { kernels.hand (crossover, cut, rate); }

    // Any thread, the audio thread included: raises audioThreadRequests' flag.
    void requestAsyncUpdate() noexcept;

    // Message thread (PluginProcessor.cpp; SessionState.cpp for save and restore).
    void prepareOnMessageThread (double sampleRate, int samplesPerBlock);
    void saveOnMessageThread (juce::MemoryBlock& destData);
    int restoreOnMessageThread (const void* data, int sizeInBytes);  // the latency to report, or -1
    void restoreBands (const osv::SessionDocument& session);
    void restoreConfiguration (const osv::SessionDocument& session);  // channels, bands, band count, mode
    void configureRestored();
    // Holding configurationLock: what a host's thread left for the message thread, a queued restore
    // first, then the hosted plug-ins' preparation.
    void runDeferredSteps();

    // The host's thread, when the message thread is parked (holding configurationLock for the rest).
    void prepareWithoutMessageThread (double sampleRate, int samplesPerBlock);
    void saveWithoutMessageThread (juce::MemoryBlock& destData);
    void restoreWithoutMessageThread (const void* data, int sizeInBytes);

    // Any thread, holding configurationLock (and, for prepareBlockPath, while no block runs).
    void prepareBlockPath (double sampleRate, int samplesPerBlock);  // buffers, splitters, kernels, modes
    void finishPreparing (double sampleRate);  // switch-over, latency, crossover ordering
    void restoreValues (osv::SessionDocument& session);  // editor size, remembered lists, parameters
    void writeSession (juce::MemoryBlock& destData, const std::vector<osv::SlotEntry>& slots);
    void latencyStep();
    void stoppedStep();
    // The kernels of the crossovers as the parameters stand for `bands` bands, designed now where the
    // audio thread has none for them yet (a restore, and while the audio is stopped).
    void handKernelsFor (int bands);
    void nonRealtimeStep();
    void onHostLatency (int);
    void reportLatency (int latency);  // the host's thread or the message thread

    static bool isOn (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed) > 0.5f; }
    // A choice index within 0 .. last; anything else (NaN included) counts as 0.
    static int choiceIndex (const std::atomic<float>* p, int last) noexcept
    {
        const float v = p->load (std::memory_order_relaxed);
        return v >= 0.0f && v <= (float) last ? (int) std::lround (v) : 0;
    }
    // Parameters cannot be given non-finite values through their texts or a session, but a host can
    // still send anything; the block path reads every continuous value through this.
    static float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
    int requestedBandsNow() const noexcept { return choiceIndex (raw.bands, kMaxBands - 2) + 2; }
    int requestedModeNow() const noexcept { return choiceIndex (raw.mode, 1); }
    // The crossover parameters for `bands` bands, ordered as a block that orders them all anew does.
    void requestedCuts (int bands, double (&cuts)[4]) const noexcept;
    // Total latency in the given mode; and in the mode the host is to hear of: the running one, or,
    // while the audio is stopped, the one the next block starts in.
    int latencyFor (int mode) const noexcept;
    int latencyToReport() const noexcept;

    // Posting a message from the audio thread locks and writes to a pipe on Linux, so the audio
    // thread only raises this flag; a message-thread timer turns it into the async update. A request
    // raised on the message thread itself (a host's controller, the editor) is also posted, so that it
    // is looked at as soon as the call that raised it returns: a band count that a host sets there
    // gets its crossovers before the host's next values arrive, not up to a tick later.
    struct AudioThreadRequests : juce::Timer,
                                 juce::AsyncUpdater
    {
        explicit AudioThreadRequests (OskaveraAudioProcessor& p) : owner (p) {}
        void timerCallback() override;
        void handleAsyncUpdate() override { timerCallback(); }
        OskaveraAudioProcessor& owner;
        std::atomic<bool> pending { false };  // lock-free on x86-64; written by the audio thread
    };

    //==============================================================================
    RawParameters raw;
    osv::Splitter splitter;
    osv::LinearSplitter linearSplitter;

    // Block path: sized by prepareToPlay, used by the audio thread.
    juce::AudioBuffer<float> bandBuffers[kMaxBands];
    juce::AudioBuffer<float> dryBuffers[kMaxBands];
    float* bandChannels[kMaxBands][2] {};
    float* dryChannels[kMaxBands][2] {};
    double preparedRate = 48000.0;
    int maxBlock = 0;
    // The gains at the end of the last chunk, ramped from there to their targets over the next one;
    // gainsAtTargets makes the next chunk start them at their targets (after prepare, a restore and a
    // stop: nothing played with the old ones).
    float wetGain[kMaxBands] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float outGain = 1.0f;
    float dryGain[kMaxBands] {};
    bool gainsAtTargets = false;
    bool hostBypassed = false;
    // The crossover mode and band count the audio thread plays; atomic because the message thread
    // reads them (latency, and what the next block after a stop takes over).
    std::atomic<int> activeMode { 0 };
    std::atomic<int> activeBands { 3 };
    osv::SwitchOver switchOver;  // reset by prepareToPlay
    osv::PlaybackWatch playback;  // marked stopped by prepareToPlay, polled by audioThreadRequests

    // A restored session's mode and band count for the audio thread to take at its next block,
    // without a switch-over: 0 = none, else 1 + mode × 8 + bands. Exchanged on both sides.
    std::atomic<int> restoredConfig { 0 };
    // The offline flag as the host last set it (any thread); the message thread passes it on.
    std::atomic<bool> requestedNonRealtime { false };
    // The latency to report next (latencyStep): set by prepareToPlay, a switch-over, a restore and a
    // change of the bands' own latency.
    std::atomic<int> pendingLatency { 0 };

    // Crossover control. The audio thread orders the cut parameters (rawCuts, as last read) into
    // orderedCuts for orderedBands bands; orderedBands = 0 orders them all anew at the next block.
    // The remembered lists, per band count 2 ... 5, belong to the message thread (the band-count
    // step, save and restore).
    double rawCuts[4] {};
    double orderedCuts[4] { 200.0, 2500.0, 8000.0, 16000.0 };
    int orderedBands = 0;
    // The three above as last ordered, for crossoversInUse on other threads: `sequence` is odd while
    // publishOrder writes; a reader retries until it reads the same even number before and after.
    struct PublishedOrder
    {
        std::atomic<unsigned> sequence { 0 };
        std::atomic<double> seen[4] {};
        std::atomic<double> ordered[4] { { 200.0 }, { 2500.0 }, { 8000.0 }, { 16000.0 } };
        std::atomic<int> bands { 0 };
    } publishedOrder;
    // Stamps of the host's crossover and band-count changes, for the band-count step.
    osv::HostCrossoverEdits hostCrossoverEdits { parameters };
    double rememberedCuts[4][4] {};
    bool rememberedValid[4] {};
    osv::KernelHandOver kernels { linearSplitter };
    std::atomic<int> linearLatency { 9216 };  // the linear-phase splitter's latency at the prepared rate

    // Held by whatever changes or reads the configuration off the audio thread: prepare, save,
    // restore and the band-count, latency and deferred steps. Normally all of them run on the message
    // thread; the lock keeps them in order also while JUCE hands the message thread from one thread to
    // another, and against a host's thread doing what it can while the message thread is parked. The
    // 10 ms poll only tries it, so it never waits on a host's thread.
    juce::CriticalSection configurationLock;
    // What a host's thread left for the message thread because it was parked, under
    // configurationLock: the hosted plug-ins' preparation and a restore of the bands (its parameters
    // are in place already). deferredSteps tells the poll that there is some.
    struct DeferredPreparation
    {
        double sampleRate = 48000.0;
        int blockSize = 1;
        int channels = 2;
    };
    std::optional<DeferredPreparation> deferredPreparation;
    std::unique_ptr<osv::SessionDocument> queuedRestore;
    std::atomic<bool> deferredSteps { false };

    // Holds configurationLock for prepare, save and restore, waiting for it at most as long as a call
    // waits for the message thread (osv::kMaxMessageThreadWaitMs): should a host ever make the poll's
    // work wait on the very thread that is preparing or restoring, the work goes on rather than hang.
    class PatientLock
    {
    public:
        explicit PatientLock (juce::CriticalSection& lockToTake);
        ~PatientLock();

    private:
        juce::CriticalSection& lock;
        bool held = false;
        JUCE_DECLARE_NON_COPYABLE (PatientLock)
    };
    // Held by reportLatency, only ever tried: see there.
    juce::SpinLock latencyReportLock;
    std::atomic<int> shownLatency { 0 };
    std::atomic<double> shownRate { 0.0 };

    AudioThreadRequests audioThreadRequests { *this };
    std::unique_ptr<FirBuilder> firBuilder;  // stopped by the destructor, before `kernels` goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OskaveraAudioProcessor)
};
