/*
 * Delays and scales up to two channels in place and counts the calls made to it, so a test can
 * predict each output sample by arithmetic. The options fix the buses and the reported latency at
 * construction; prepareToPlay turns the latency reported at that moment into the length of a ring
 * per channel, which processBlock then reads and rewrites. A latency set later changes the report
 * at once, but the real delay not before the next prepareToPlay. The counters are atomic because a
 * test may read them while another thread plays.
 */
#pragma once
// An in-process stand-in for a hosted plug-in in the Host tests: configurable latency, tail,
// accepted layouts, side-chain and state. It delays its input by the latency it reported when it
// was prepared and multiplies it by a gain, and records what the Host handed it. Created and
// destroyed by the test (message) thread; processBlock runs on whichever thread plays audio.

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>
#include <vector>

namespace osvtest
{
class FakePlugin : public juce::AudioPluginInstance
{
public:
    // noInput builds the plug-in without a main input and describes it as an instrument; the
    // others require equal main input and output.
    enum class Accepts { monoAndStereo, stereoOnly, monoOnly, noInput };

    struct Options
    {
        juce::String name = "Fake";
        int latency = 0;
        double tail = 0.0;
        Accepts accepts = Accepts::monoAndStereo;
        bool sideChain = false;   // an extra stereo input bus, enabled until the host disables it
        float gain = 1.0f;
        bool emitsMidi = false;   // adds a note-on to the MIDI buffer in every block
        juce::MemoryBlock state;
    };

    // Live instances, and how many were destroyed on a thread marked as the audio thread.
    static inline std::atomic<int> alive { 0 };
    static inline std::atomic<int> destroyedOnAudioThread { 0 };
    // Thread-local, so a test marks a thread by setting it there; the destructor reads the flag of
    // whichever thread runs it.
    static inline thread_local bool onAudioThread = false;

    // The base is built before the member, so busesFor still sees the options before they are
    // moved from.
    explicit FakePlugin (Options o)
        : juce::AudioPluginInstance (busesFor (o)), options (std::move (o))
    {
        setLatencySamples (options.latency);
        ++alive;
    }

    static std::unique_ptr<juce::AudioPluginInstance> make (Options o)
    {
        return std::make_unique<FakePlugin> (std::move (o));
    }

    ~FakePlugin() override
    {
        if (onAudioThread)
            ++destroyedOnAudioThread;
        --alive;
    }

    // What the host did to this instance.
    std::atomic<int> blocks { 0 };
    std::atomic<int> lastChannels { 0 };
    std::atomic<int> midiEventsSeen { 0 };
    std::atomic<int> prepares { 0 };
    std::atomic<int> releases { 0 };
    double preparedRate = 0.0;
    int preparedBlock = 0;

    void setTail (double seconds) { options.tail = seconds; }

    //==============================================================================
    const juce::String getName() const override { return options.name; }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = options.name;
        d.descriptiveName = options.name;
        d.pluginFormatName = "Fake";
        d.manufacturerName = "Tests";
        d.fileOrIdentifier = "fake:" + options.name;
        d.isInstrument = options.accepts == Accepts::noInput;
        // Totals over the enabled buses: stereo with an active side-chain gives 4 inputs.
        d.numInputChannels = getTotalNumInputChannels();
        d.numOutputChannels = getTotalNumOutputChannels();
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        const auto out = layout.getMainOutputChannelSet();
        if (options.accepts == Accepts::noInput)
            return out == juce::AudioChannelSet::stereo();

        if (layout.getMainInputChannelSet() != out)
            return false;
        // Beside a main input, bus 1 is the side-chain; it may be disabled or stereo, nothing
        // else.
        if (layout.inputBuses.size() > 1 && ! layout.inputBuses[1].isDisabled()
            && layout.inputBuses[1] != juce::AudioChannelSet::stereo())
            return false;

        switch (options.accepts)
        {
            case Accepts::stereoOnly: return out == juce::AudioChannelSet::stereo();
            case Accepts::monoOnly:   return out == juce::AudioChannelSet::mono();
            default: return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
        }
    }

    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        ++prepares;
        // A negative report means no delay. The ring keeps at least one element, but lineLength
        // stays 0 then and processBlock just applies the gain. Refilling with zeros makes each
        // prepare start silent: a latency of 64 puts out 64 zeros first.
        const int length = juce::jmax (0, getLatencySamples());
        for (auto& line : lines)
            line.assign ((size_t) juce::jmax (length, 1), 0.0f);
        lineLength = length;
        linePosition = 0;
    }

    void releaseResources() override { ++releases; }

    using juce::AudioPluginInstance::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++blocks;
        lastChannels = buffer.getNumChannels();
        // Counted before the note-on below is added, so it shows what the host passed in.
        midiEventsSeen = midi.getNumEvents();

        const int n = buffer.getNumSamples();
        for (int c = 0; c < juce::jmin (buffer.getNumChannels(), 2); ++c)
        {
            float* x = buffer.getWritePointer (c);
            // Each channel walks the ring on its own copy; moving linePosition in this loop would
            // shift the second channel.
            int p = linePosition;
            for (int i = 0; i < n; ++i)
            {
                float y = x[i];
                if (lineLength > 0)
                {
                    // Reading before overwriting the same element gives a delay of exactly
                    // lineLength samples: with length 3, sample 3 reads what sample 0 stored.
                    y = lines[(size_t) c][(size_t) p];
                    lines[(size_t) c][(size_t) p] = x[i];
                    if (++p == lineLength)
                        p = 0;
                }
                x[i] = y * options.gain;
            }
        }
        // Advances once per block: 7 samples on a ring of 3 move it by 1. The check keeps the
        // modulo away from zero.
        if (lineLength > 0)
            linePosition = (linePosition + n) % lineLength;

        if (options.emitsMidi)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    }

    double getTailLengthSeconds() const override { return options.tail; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return options.emitsMidi; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& dest) override { dest = options.state; }
    void setStateInformation (const void* data, int size) override
    {
        // Keeps its own copy of the bytes, which getStateInformation hands out from then on.
        options.state = juce::MemoryBlock (data, (size_t) size);
    }
    const juce::MemoryBlock& state() const { return options.state; }

private:
    // Static because it runs before the members exist. monoAndStereo starts out stereo.
    static BusesProperties busesFor (const Options& o)
    {
        const auto main = o.accepts == Accepts::monoOnly ? juce::AudioChannelSet::mono()
                                                         : juce::AudioChannelSet::stereo();
        BusesProperties buses;
        if (o.accepts != Accepts::noInput)
            buses = buses.withInput ("Input", main, true);
        if (o.sideChain)
            buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
        return buses.withOutput ("Output", main, true);
    }

    Options options;
    std::vector<float> lines[2];
    int lineLength = 0;
    int linePosition = 0;
};
} // namespace osvtest
