#pragma once
// The band chains of one processor: 5 bands of 8 plug-in slots and the immutable chain sets built
// from them, handed to the audio thread without locks. Owns the slots (and through them shared
// references to the hosted instances) and every chain set. Message thread for slot edits,
// publishing, preparation and the retire timer; audio thread for pickUp and runBand.
//
// Usage:
//   message thread:  prepare (rate, block, channels, nonRealtime);  load / copy / move / toggle /
//                    remove (each publishes);  timerCallback every 50 ms retires used sets.
//   a prepare that cannot reach the message thread: prepareAudio on the host's thread, then
//                    prepareInstances on the message thread once it is free.
//   audio thread:    pickUp() (or pickUpAtOnce() after the host stopped asking for audio);  then,
//                    when current != nullptr, runBand (b, ...) for every b < current->bandCount.
//   any thread:      audioProcessorChanged (hosted plug-ins report latency changes).

#include "hosting/SavedSlots.h"
#include "hosting/SlotInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace osv
{
class Host : public juce::Timer,
             public juce::AudioProcessorListener
{
public:
    static constexpr int kMaxBands = 5;
    static constexpr int kSlotsPerBand = 8;
    static constexpr int kRetiredCapacity = 128;   // ring places; one always stays free
    static constexpr int kRetireIntervalMs = 50;   // timer period: drain the ring, republish on latency reports
    static constexpr size_t kMidiBytes = 3080;     // scratch MIDI space handed to every hosted plug-in
    static constexpr double kMaxLatencySeconds = 10.0; // larger reported latencies count as this
    static constexpr double kFadeSeconds = 0.01;   // a band fades in or out over 10 ms

    //==============================================================================
    // A circular delay line of two channels. Its length is fixed when it is built (message
    // thread); position and contents change only on the audio thread.
    struct Delay
    {
        int length = 0;    // samples; 0 = pass-through
        int position = 0;  // next read/write index
        std::vector<float> buffers[2];  // one per channel, always two, max(length, 1) samples each

        // Message thread: sets the length and allocates zero-filled buffers.
        void allocate (int newLength);

        // Audio thread: delays the first min(numChannels, 2) channels in place by `length` samples.
        void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    };

    // What the audio thread runs for one band. Built by publish and never changed afterwards,
    // except for the positions and contents of its delay lines (audio thread only).
    struct Chain
    {
        struct Entry
        {
            std::shared_ptr<juce::AudioPluginInstance> instance;  // a further reference to the slot's instance
            std::shared_ptr<juce::AudioPluginInstance> twin;      // and to its twin, with plan.twin
            ChannelPlan plan;
            bool on = true;
            int latency = 0;    // reported at build time, clamped to 0 .. 10 s of samples
            Delay bypassDelay;  // length 0 when on, else `latency`: a switched-off plug-in keeps its latency
        };

        std::vector<Entry> entries;  // one per slot holding an instance, in slot order
        Delay dryDelay;              // band latency: lines the dry copy up with the chain's output
        Delay wetAlign;              // largest band latency minus this band's, on the processed signal
        Delay dryAlign;              // same length, on the dry copy
    };

    // One published set. Owned by whichever side holds its pointer; a band's chain object is shared
    // with the previous set when that band did not change, and the pointer identity is what tells
    // the audio thread whether the band changed.
    struct ChainSet
    {
        std::shared_ptr<Chain> chains[kMaxBands];  // null at and above bandCount
        int maxLatency = 0;
        int bandCount = 0;
        bool force = false;
        int preparation = 0;  // the preparation its instances were prepared in (see prepareAudio)
    };

    //==============================================================================
    Host();
    ~Host() override;

    // Message thread. Puts a ready instance into a slot, replacing what was there, and publishes.
    // Its buses are set for the band's channels as ChannelPlan describes; a mono plug-in in a stereo
    // band gets a second instance from `factory` for the right channel. A null instance or one that
    // cannot run in the band is discarded; the slot is then unchanged and `error` holds a text ready
    // to show.
    // `refusal`, when given, gets the SlotInfo code of why it was discarded.
    bool load (int band, int slot, std::unique_ptr<juce::AudioPluginInstance> instance,
               juce::String& error, bool on = true, juce::String* refusal = nullptr);

    // Message thread. Inserts a copy of a non-empty slot at toSlot of toBand, shifting slots
    // towards the nearest empty one. On failure the destination band is left exactly as it was.
    bool copy (int fromBand, int fromSlot, int toBand, int toSlot, juce::String& error);

    // Message thread. Builds a chain set from the slots and hands it to the audio thread. `force`
    // rebuilds every chain and makes the audio thread switch without fading out first.
    void publish (bool force);

    // Message thread slot edits; each publishes.
    void move (int band, int fromSlot, int toSlot);
    void toggle (int band, int slot);
    void remove (int band, int slot);

    // Message thread, while no block runs: prepareAudio and prepareInstances, and makes the set
    // published the running one at once: the first block after it plays every band in full, with no
    // fade in.
    void prepare (double newSampleRate, int newBlockSize, int outputChannels, bool isNonRealtime);

    // Any thread, while no block runs: the audio side of a preparation (the scratch space and the fade
    // for the new block size and rate). It opens a new preparation: no set published before it is
    // run again, so the bands stay silent until prepareInstances has published one.
    void prepareAudio (double newSampleRate, int newBlockSize);

    // Message thread, after prepareAudio: re-prepares every hosted instance (those refusing a new
    // channel count become placeholders, and placeholders are tried again under a new channel
    // count) and publishes with force. The audio thread may run meanwhile: it runs none of them
    // until that set arrives, which it starts at once, as after prepare.
    void prepareInstances (double newSampleRate, int newBlockSize, int outputChannels, bool isNonRealtime);

    // What a Host holds of hosted instances: the slots' references and every chain set. Destroying
    // it destroys the instances nobody else holds.
    struct Leftovers
    {
        std::vector<std::shared_ptr<juce::AudioPluginInstance>> instances;
        std::vector<ChainSet*> sets;  // owned
        ~Leftovers();
    };

    // While no block runs: empties every slot and hands over every chain set, each instance's
    // listener already removed, so that the caller can destroy them on the thread that created
    // them. The Host stays usable.
    std::unique_ptr<Leftovers> takeAll();

    // Message thread, while no block runs: takeAll, destroyed at once.
    void releaseAll() { takeAll().reset(); }

    // Message thread, every 50 ms: destroys retired sets, republishes after latency reports and
    // brings twins in step after program and state changes.
    void timerCallback() override;

    // Any thread: a hosted plug-in reports a change; only atomics (latencyDirty, savedSlots).
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;

    // Message thread: from now on publish and the timer keep savedSlots current (the processor asks
    // for it; the scanner's Host, which saves nothing, does not).
    void keepSavedSlots();

    //==============================================================================
    // Audio thread, once per chunk before any band runs: takes the newest published set and
    // switches to it once the bands it changes have faded out.
    void pickUp() noexcept;

    // Audio thread, at the first block after the host stopped asking for audio (nothing has played
    // since the newest set was published): switches to that set at once, every band at full gain
    // with no hold, as prepare's first set starts. Leaves it to pickUp while the retired ring is full.
    void pickUpAtOnce() noexcept;

    // Audio thread, for every band b below current->bandCount, in band order. band/dry:
    // numChannels (1 or 2) channel pointers of numSamples samples, processed in place. On return
    // `band` is the band run through its chain, MIX-blended with its delayed dry copy towards
    // mixTarget (smoothed from mixSmooth[b] over the chunk), aligned to the largest band latency
    // and multiplied by the band's switch fade; `dry` is the dry band, delayed and faded alike.
    void runBand (int b, float* const* band, float* const* dry, int numChannels, int numSamples,
                  float mixTarget, juce::AudioPlayHead* playHead) noexcept;

    //==============================================================================
    // Installed by the processor (message thread).
    std::function<void (int)> onLatency;  // called by publish with a new largest band latency
    std::function<std::unique_ptr<juce::AudioPluginInstance> (const juce::PluginDescription&)> factory;

    // The slots as a save writes them, kept current once keepSavedSlots was called.
    SavedSlots savedSlots;

    // Message thread only.
    SlotInfo slots[kMaxBands][kSlotsPerBand];
    std::shared_ptr<Chain> chains[kMaxBands];  // chains of the latest published set
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;    // 1 or 2: the layout every hosted plug-in must accept
    int bandCount = 3;   // 2 .. 5, set by the processor

    // Written by publish, read by the processor on whatever thread the DAW asks from.
    std::atomic<int> latency { 0 };
    std::atomic<double> tailSeconds { 0.0 };

    bool nonRealtime = false;
    std::atomic<bool> latencyDirty { false };  // set from any thread, read-and-cleared by the timer

    // Hand-over. pending: written by publish and taken by pickUp, each with one exchange, so the
    // taker owns the set. retired: single-producer (audio) single-consumer (timer) ring; each side
    // publishes its index with release after touching the entry and reads the other's with acquire.
    std::atomic<ChainSet*> pending { nullptr };
    ChainSet* retired[kRetiredCapacity] {};
    std::atomic<int> retiredWrite { 0 };
    std::atomic<int> retiredRead { 0 };

    // The newest preparation (prepareAudio); the audio thread runs and takes only sets of it.
    std::atomic<int> preparation { 0 };

    // Audio thread only (and prepare / the destructor while no block runs).
    ChainSet* current = nullptr;   // the set being run
    ChainSet* incoming = nullptr;  // taken from pending, waiting for its bands to fade out
    bool currentRuns = false;      // current is of the newest preparation; set by pickUp
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> scratch;  // sidechains, dropped outputs, a mono band's second input
    float* scratchChannels[ChannelPlan::kMaxChannels] {};
    float fade[kMaxBands] {};
    float mixSmooth[kMaxBands] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float fadeStep = 0.002f;       // gain change per sample; prepare sets 1 / (kFadeSeconds × rate)
    int hold[kMaxBands] {};

private:
    static constexpr juce::uint32 kChangedStatesMs = 500;  // a plug-in's reported changes are read this often

    static bool validSlot (int band, int slot) noexcept;
    void takeNewest (int wanted, bool atOnce) noexcept;  // audio thread: pickUp and pickUpAtOnce
    std::shared_ptr<Chain> buildChain (int band, const int* entryLatencies, int bandLatency,
                                       int maxLatency) const;
    static bool sameChain (const Chain& a, const Chain& b) noexcept;
    void drainRetired();
    bool retiredHasRoom() const noexcept;
    void retire (ChainSet* set) noexcept;
    // Message thread from here on.
    void prime (juce::AudioPluginInstance& instance) const;  // before publishing
    void startAtOnce();  // while no block runs: the pending set becomes current
    void revive (int band, int slot);  // a placeholder's plug-in, loaded again if it fits now
    // Fits the instance to the band, makes its twin if the plan asks for one and starts hosting both
    // in the slot, whose plug-in (if any) it replaces. Returns a SlotInfo code and leaves the slot
    // unchanged when the instance cannot run in the band.
    juce::String adopt (SlotInfo& slot, std::unique_ptr<juce::AudioPluginInstance> instance);
    // Fits `first` to the band and makes its twin if the plan asks for one; then puts both, the plan
    // and the link into the slot, not yet prepared. Returns a SlotInfo code and leaves the slot
    // unchanged when it cannot run in the band.
    juce::String replan (SlotInfo& slot, const std::shared_ptr<juce::AudioPluginInstance>& first);
    // A second instance for the right channel, its buses set as the first's, not yet prepared; null
    // when none can be made.
    std::shared_ptr<juce::AudioPluginInstance> makeTwin (const SlotInfo& slot, const ChannelPlan& plan) const;
    void startHosting (juce::AudioPluginInstance& instance);  // prepared and primed
    void allocateScratch (int samples);  // while no block runs

    // Message thread.
    int builtPreparation = 0;  // the preparation the slots' instances were last prepared in
    bool savedSlotsKept = false;
    juce::uint32 changedStatesReadMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Host)
};
} // namespace osv
