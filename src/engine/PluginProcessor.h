#pragma once
// OSKAVERA's audio processor: owns the parameters, both splitters, the band chains (osv::Host) and
// the spectrum feed. processBlock runs on the host's audio thread and never locks or allocates;
// so do the parameter listener and setNonRealtime, which JUCE's VST3 wrapper may call from inside a
// block. prepareToPlay and the state calls may come from any host thread: their work runs on the
// message thread (osv::runOnMessageThread), which owns the slots and every hosted instance.

#include "dsp/LinearSplitter.h"
#include "dsp/Splitter.h"
#include "hosting/Host.h"
#include "library/Library.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace osv
{
struct SessionDocument;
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
    const double* getOrderedCuts() const noexcept { return orderedCuts; }
    int getSwitchState() const noexcept { return switchState; }
    float getSwitchGain() const noexcept { return switchGain; }
    int getMaxBlock() const noexcept { return maxBlock; }
    const osv::LinearSplitter& getLinearSplitter() const noexcept { return linearSplitter; }
    const double* getRememberedCuts (int bands) const noexcept { return rememberedValid[bands - 2] ? rememberedCuts[bands - 2] : nullptr; }
    // For the editor, any thread: the latency last reported to the host and the prepared sample rate
    // (JUCE's own fields are plain values that the host's threads write).
    int getReportedLatency() const noexcept { return shownLatency.load (std::memory_order_relaxed); }
    double getPreparedRate() const noexcept { return shownRate.load (std::memory_order_relaxed); }
    // Kernels designed so far, freed so far, and held now (pending, installed or waiting to be freed);
    // message thread, while no block runs. Designed = freed + held once everything has settled.
    int getKernelsDesigned() const noexcept { return kernelsDesigned.load(); }
    int getKernelsFreed() const noexcept { return kernelsFreed.load(); }
    int getKernelsHeld() const noexcept;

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

    // Audio thread.
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int channels, int requestedBands) noexcept;
    void orderCrossovers (int requestedBands) noexcept;
    void applySwitchOver (juce::AudioBuffer<float>& buffer, int requestedMode, int requestedBands) noexcept;
    void writeFeed (const juce::AudioBuffer<float>& buffer) noexcept;
    void requestAsyncUpdate() noexcept;
    void takeOverKernels() noexcept;
    void handBack (const osv::Spectra* kernel) noexcept;
    bool kernelsReady (int bands) const noexcept;

    // Message thread (prepareToPlay).
    void resetKernelsForNewRate();
    void installKernelsNow();

    // Message thread.
    void prepareOnMessageThread (double sampleRate, int samplesPerBlock);
    void saveOnMessageThread (juce::MemoryBlock& destData);
    int restoreOnMessageThread (const void* data, int sizeInBytes);  // the latency to report, or -1
    void restoreBands (const osv::SessionDocument& session);
    void configureRestored();
    void handKernel (int crossover, double cut, double rate);
    void bandCountStep();
    void latencyStep();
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
    int requestedBandsNow() const noexcept { return choiceIndex (raw.bands, kMaxBands - 2) + 2; }
    int requestedModeNow() const noexcept { return choiceIndex (raw.mode, 1); }

    // Posting a message from the audio thread locks and writes to a pipe on Linux, so the audio
    // thread only raises this flag; a message-thread timer turns it into the async update.
    struct AudioThreadRequests : juce::Timer
    {
        explicit AudioThreadRequests (OskaveraAudioProcessor& p) : owner (p) {}
        void timerCallback() override;
        OskaveraAudioProcessor& owner;
        std::atomic<bool> pending { false };  // lock-free on x86-64; written by the audio thread
    };

    RawParameters raw;
    osv::Splitter splitter;
    osv::LinearSplitter linearSplitter;

    juce::AudioBuffer<float> bandBuffers[kMaxBands];
    juce::AudioBuffer<float> dryBuffers[kMaxBands];
    float* bandChannels[kMaxBands][2] {};
    float* dryChannels[kMaxBands][2] {};

    double preparedRate = 48000.0;
    int maxBlock = 0;
    double rawCuts[4] {};
    double orderedCuts[4] { 200.0, 2500.0, 8000.0, 16000.0 };
    int orderedBands = 0;
    double rememberedCuts[4][4] {};
    bool rememberedValid[4] {};
    float wetGain[kMaxBands] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float outGain = 1.0f;
    float dryGain[kMaxBands] {};
    bool hostBypassed = false;
    std::atomic<int> activeMode { 0 };
    int activeBands = 3;

    // A restored session's mode and band count for the audio thread to take at its next block,
    // without a switch-over: 0 = none, else 1 + mode × 8 + bands. Exchanged on both sides.
    std::atomic<int> restoredConfig { 0 };
    // The offline flag as the host last set it (any thread); the message thread passes it on.
    std::atomic<bool> requestedNonRealtime { false };

    // Switch-over of mode or band count (audio thread; reset by prepareToPlay).
    std::atomic<int> pendingLatency { 0 };
    float switchGain = 1.0f;
    float switchStep = 0.001f;
    int switchState = 0;  // 0 idle, -1 fading out, +1 fading in
    int switchWaited = 0;
    int switchHold = 0;

    // Linear-phase kernels. sharedCuts: the audio thread's ordered crossovers for the builder (-1 =
    // not in use). pendingKernels: the newest kernel per crossover, exchanged by builder and audio
    // thread. returnedKernel: one kernel of a stale rate, handed back for freeing (compare-and-swap
    // by the audio thread, exchange by the builder).
    std::atomic<double> sharedCuts[4] { { -1.0 }, { -1.0 }, { -1.0 }, { -1.0 } };
    std::atomic<double> firRate { 48000.0 };
    std::atomic<int> firGeneration { 0 };
    std::atomic<const osv::Spectra*> pendingKernels[4] {};
    std::atomic<const osv::Spectra*> returnedKernel { nullptr };
    // Per crossover, the cut of the newest kernel handed to the audio thread or installed (-1 none):
    // whoever designs a kernel (builder, prepareToPlay, a restore) skips a cut that is already there.
    std::atomic<double> handedCuts[4] { { -1.0 }, { -1.0 }, { -1.0 }, { -1.0 } };
    std::atomic<int> kernelsDesigned { 0 }, kernelsFreed { 0 };
    // Audio thread: stale kernels that found returnedKernel occupied wait here for the next block.
    static constexpr int kStrandedKernels = 8;
    const osv::Spectra* strandedKernels[kStrandedKernels] {};
    std::atomic<int> linearLatency { 9216 };  // the linear-phase splitter's latency at the prepared rate

    // Held by whatever changes or reads the configuration off the audio thread: prepare, save,
    // restore and the band-count and latency steps. Normally all of them run on the message thread;
    // the lock keeps them in order also while JUCE hands the message thread from one thread to
    // another. The 10 ms poll only tries it, so it never waits on a host's thread.
    juce::CriticalSection configurationLock;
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
    std::atomic<int> shownLatency { 0 };
    std::atomic<double> shownRate { 0.0 };

    AudioThreadRequests audioThreadRequests { *this };
    std::unique_ptr<FirBuilder> firBuilder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OskaveraAudioProcessor)
};
